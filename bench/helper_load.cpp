// helper_load: many clients asking the helper for its status at once, while a
// few slow clients hold connections open and never finish their line.
//
//   helper_load [--clients=200] [--slow=8] [--tunnels=2] [--testd=PATH]
//
// Runs the test-only server on a temporary socket and runtime folder with a
// stand-in wg, so every status answer runs wg twice per tunnel. Prints the
// latency from connect to answer (p50, p99, max), the number of answers and
// of errors. Exits 0 only when every fast client got its answer.
#include "HelperResponse.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int clients = 200;
    int slow = 8;
    int tunnels = 2;
    std::string testd = PV_HELPER_TESTD;
};

bool option(const char* arg, const char* name, std::string& value)
{
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = arg + n + 1;
    return true;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string v;
        if (option(argv[i], "--clients", v))
            o.clients = std::atoi(v.c_str());
        else if (option(argv[i], "--slow", v))
            o.slow = std::atoi(v.c_str());
        else if (option(argv[i], "--tunnels", v))
            o.tunnels = std::atoi(v.c_str());
        else if (option(argv[i], "--testd", v))
            o.testd = v;
        else
            return false;
    }
    return o.clients > 0 && o.slow >= 0 && o.tunnels >= 0;
}

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    timeval tv{30, 0};  // a hung helper must not hang the benchmark
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One status exchange; the answer line, or nothing.
std::optional<std::string> askStatus(const std::string& socketPath)
{
    const int fd = connectTo(socketPath);
    if (fd < 0)
        return std::nullopt;
    const std::string request = "{\"command\":\"status\"}\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return std::nullopt;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.find('\n') != std::string::npos)
            break;
    }
    ::close(fd);
    if (answer.find('\n') == std::string::npos)
        return std::nullopt;
    return answer.substr(0, answer.find('\n'));
}

struct Fixture {
    std::string dir;
    std::string socketPath;
    pid_t daemon = -1;
};

bool writeExecutable(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
    return ::chmod(path.c_str(), 0755) == 0;
}

bool startDaemon(const Options& o, Fixture& f)
{
    std::string dir = "/tmp/pv-bench-XXXXXX";
    if (!::mkdtemp(dir.data()))
        return false;
    f.dir = dir;
    f.socketPath = dir + "/s.sock";
    std::filesystem::create_directory(dir + "/wireguard");
    for (int i = 0; i < o.tunnels; ++i)
        std::ofstream(dir + "/wireguard/bench" + std::to_string(i) + ".sock");
    if (!writeExecutable(dir + "/wg", "#!/bin/sh\n[ \"$3\" = transfer ] && printf 'P\\t1000\\t2000\\n' || "
                                      "printf 'P\\t1700000000\\n'\n"))
        return false;
    std::vector<std::string> args = {o.testd, "--socket=" + f.socketPath, "--runtime-dir=" + dir + "/wireguard",
                                     "--wg=" + dir + "/wg"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/daemon.log").c_str(), O_WRONLY | O_CREAT, 0644);
    const int rc = posix_spawn(&f.daemon, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    for (int i = 0; i < 500; ++i) {
        const int fd = connectTo(f.socketPath);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void stopDaemon(Fixture& f)
{
    if (f.daemon > 0) {
        ::kill(f.daemon, SIGTERM);
        ::waitpid(f.daemon, nullptr, 0);
    }
    std::error_code ec;
    if (!f.dir.empty())
        std::filesystem::remove_all(f.dir, ec);
}

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[index];
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: helper_load [--clients=N] [--slow=N] [--tunnels=N] [--testd=PATH]\n");
        return 2;
    }
    Fixture f;
    if (!startDaemon(o, f)) {
        std::fprintf(stderr, "helper_load: cannot start %s\n", o.testd.c_str());
        stopDaemon(f);
        return 1;
    }

    // Slow clients: connected, half a request sent, then silence.
    std::vector<int> slow;
    for (int i = 0; i < o.slow; ++i) {
        const int fd = connectTo(f.socketPath);
        if (fd >= 0)
            ::send(fd, "{\"command\":\"sta", 15, MSG_NOSIGNAL);
        slow.push_back(fd);
    }

    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<int> errors{0};
    std::latch go(o.clients + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < o.clients; ++i) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            const auto start = Clock::now();
            const auto answer = askStatus(f.socketPath);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const auto response = answer ? HelperResponse::decode(*answer) : std::nullopt;
            const bool good = response && response->success && response->activeTunnels
                              && static_cast<int>(response->activeTunnels->size()) == o.tunnels;
            if (!good) {
                ++errors;
                return;
            }
            std::lock_guard lock(mutex);
            latencies.push_back(ms);
        });
    }
    const auto wallStart = Clock::now();
    go.arrive_and_wait();
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wallStart).count();
    for (const int fd : slow)
        if (fd >= 0)
            ::close(fd);
    stopDaemon(f);

    std::sort(latencies.begin(), latencies.end());
    std::printf("helper_load: %d clients, %d slow clients (never send a line feed), %d tunnels\n", o.clients,
                o.slow, o.tunnels);
    std::printf("answers: %zu  errors: %d\n", latencies.size(), errors.load());
    std::printf("latency p50: %.1f ms  p99: %.1f ms  max: %.1f ms  (all %d clients done in %.1f ms)\n",
                percentile(latencies, 0.50), percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back(),
                o.clients, wall);
    return errors.load() == 0 && static_cast<int>(latencies.size()) == o.clients ? 0 : 1;
}
