// helper_load: many clients asking the helper for its status at once, while a
// few slow clients hold connections open and never finish their line.
//
//   helper_load [--clients=200] [--slow=8] [--tunnels=2] [--testd=PATH]
//   helper_load --real [--clients=200] [--slow=8] [--rounds=9] [--testd=PATH]
//
// Runs the test-only server on a temporary socket. Without --real, the runtime
// folder holds stand-in socket nodes (plain files, so the tunnels are listed
// without figures): the server's own cost under load. Prints the latency from connect to answer (p50, p99, max), the
// number of answers and of errors. Exits 0 only when every fast client got its
// answer.
//
// --real (root, /dev/net/tun, wireguard-go, wg, ip, ping): the benchmark moves
// into a network and mount namespace of its own (tmpfs over /run, sysfs of the
// new namespace), brings up real userspace tunnels there, paired over loopback
// so that each has had a handshake and some traffic, and measures one status
// request at a time with 0, 2 and 8 of them live: the answer's p50 and the
// helper's CPU per answer (its own plus that of the children it reaped, from
// /proc). With 8 tunnels live it then holds the helper's CPU per answer
// against its floor, uapi_floor (a C client that asks the 8 tunnels' sockets
// with "get=1", one after the other), in interleaved rounds, and prints the
// medians: neither figure counts the benchmark's own client or the tunnels'
// wireguard-go. Then the concurrent clients ask with 8 tunnels live; every answer
// must equal the one a lone request got just before. Nothing outside the
// namespaces is touched, and every process started is ended by its pid; the
// namespaces go with the last of them.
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
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
    int rounds = 9;
    bool real = false;
    std::string testd = PV_HELPER_TESTD;
    std::string floor = PV_UAPI_FLOOR;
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
        else if (option(argv[i], "--rounds", v))
            o.rounds = std::atoi(v.c_str());
        else if (option(argv[i], "--testd", v))
            o.testd = v;
        else if (std::strcmp(argv[i], "--real") == 0)
            o.real = true;
        else
            return false;
    }
    return o.clients > 0 && o.slow >= 0 && o.tunnels >= 0 && o.rounds > 0;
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

std::vector<char*> pointers(std::vector<std::string>& items)
{
    std::vector<char*> list;
    for (auto& item : items)
        list.push_back(item.data());
    list.push_back(nullptr);
    return list;
}

// Starts a program (a path, or a name looked up on PATH) with standard error
// into logPath; it is killed when the benchmark ends, however it ends.
pid_t startProcess(std::vector<std::string> args, const std::string& logPath)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (log < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(log, 2) < 0)
        ::_exit(127);
    auto argv = pointers(args);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void endProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Runs a tool to its end; its first output line, or nothing when it failed.
std::optional<std::string> runTool(std::vector<std::string> args, const std::string& input = std::string())
{
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    auto argv = pointers(args);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc == 0 && !input.empty()) [[maybe_unused]]
        ssize_t n = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while (rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "helper_load: failed: %s\n", args[0].c_str());
        return std::nullopt;
    }
    return text.substr(0, text.find('\n'));
}

struct Fixture {
    std::string dir;
    std::string socketPath;
    pid_t daemon = -1;
    std::vector<pid_t> others;  // wireguard-go of the real tunnels
};

bool makeFolder(Fixture& f)
{
    std::string dir = "/tmp/pv-bench-XXXXXX";
    if (!::mkdtemp(dir.data()))
        return false;
    f.dir = dir;
    f.socketPath = dir + "/s.sock";
    return true;
}

bool startDaemon(const Options& o, Fixture& f, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {o.testd, "--socket=" + f.socketPath, "--temp-dir=" + f.dir};
    args.insert(args.end(), extra.begin(), extra.end());
    f.daemon = startProcess(args, f.dir + "/daemon.log");
    for (int i = 0; i < 500 && f.daemon > 0; ++i) {
        const int fd = connectTo(f.socketPath);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void stopAll(Fixture& f)
{
    endProcess(f.daemon);
    f.daemon = -1;
    for (const pid_t pid : f.others)
        endProcess(pid);
    f.others.clear();
    std::error_code ec;
    if (!f.dir.empty())
        std::filesystem::remove_all(f.dir, ec);
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[index];
}

// CPU time of a process and of the children it has reaped, in ms.
double cpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;)
        f.push_back(s);
    if (f.size() < 15)
        return 0;
    // From the state (field 3): utime 14, stime 15, cutime 16, cstime 17.
    const double ticks = std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14]);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Processor time of every thread of a process so far, in ms, from the
// scheduler's own nanosecond figures; the thread ids beside it, so that a
// caller can tell when a thread ended in between (its time is then gone from
// the sum, and the clock ticks of cpuMs are the figure to take).
double preciseCpuMs(pid_t pid, std::vector<std::string>& threads)
{
    threads.clear();
    double sum = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(entry.path() / "schedstat");
        double ns = 0;
        if (in >> ns) {
            sum += ns;
            threads.push_back(entry.path().filename());
        }
    }
    std::sort(threads.begin(), threads.end());
    return sum / 1e6;
}

// CPU used by a process while `work` runs, in ms.
template <typename Work>
double cpuDuring(pid_t pid, Work work)
{
    std::vector<std::string> before, after;
    const double ticksBefore = cpuMs(pid);
    const double start = preciseCpuMs(pid, before);
    work();
    const double end = preciseCpuMs(pid, after);
    if (before == after)
        return end - start;
    return cpuMs(pid) - ticksBefore;
}

struct Burst {
    std::vector<double> latencies;  // sorted
    int errors = 0;
    double wallMs = 0;
};

// `clients` status requests at the same moment, while `slow` clients hold
// connections with half a request. `good` judges each answer.
template <typename Judge>
Burst burst(const std::string& socketPath, int clients, int slowClients, Judge good)
{
    std::vector<int> slow;
    for (int i = 0; i < slowClients; ++i) {
        const int fd = connectTo(socketPath);
        if (fd >= 0)
            ::send(fd, "{\"command\":\"sta", 15, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    Burst b;
    std::mutex mutex;
    std::atomic<int> errors{0};
    std::latch go(clients + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            const auto start = Clock::now();
            const auto answer = askStatus(socketPath);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!answer || !good(*answer)) {
                ++errors;
                return;
            }
            std::lock_guard lock(mutex);
            b.latencies.push_back(ms);
        });
    }
    const auto wallStart = Clock::now();
    go.arrive_and_wait();
    for (auto& t : threads)
        t.join();
    b.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wallStart).count();
    for (const int fd : slow)
        if (fd >= 0)
            ::close(fd);
    std::sort(b.latencies.begin(), b.latencies.end());
    b.errors = errors.load();
    return b;
}

int runStandIn(const Options& o)
{
    Fixture f;
    bool ok = makeFolder(f);
    if (ok) {
        std::filesystem::create_directory(f.dir + "/wireguard");
        for (int i = 0; i < o.tunnels; ++i)
            std::ofstream(f.dir + "/wireguard/bench" + std::to_string(i) + ".sock");
        ok = startDaemon(o, f, {"--runtime-dir=" + f.dir + "/wireguard"});
    }
    if (!ok) {
        std::fprintf(stderr, "helper_load: cannot start %s\n", o.testd.c_str());
        stopAll(f);
        return 1;
    }
    const Burst b = burst(f.socketPath, o.clients, o.slow, [&](const std::string& answer) {
        const auto response = HelperResponse::decode(answer);
        return response && response->success && response->activeTunnels
               && static_cast<int>(response->activeTunnels->size()) == o.tunnels;
    });
    stopAll(f);

    std::printf("helper_load: %d clients, %d slow clients (never send a line feed), %d tunnels\n", o.clients, o.slow,
                o.tunnels);
    std::printf("answers: %zu  errors: %d\n", b.latencies.size(), b.errors);
    std::printf("latency p50: %.1f ms  p99: %.1f ms  max: %.1f ms  (all %d clients done in %.1f ms)\n",
                percentile(b.latencies, 0.50), percentile(b.latencies, 0.99),
                b.latencies.empty() ? 0.0 : b.latencies.back(), o.clients, b.wallMs);
    return b.errors == 0 && static_cast<int>(b.latencies.size()) == o.clients ? 0 : 1;
}

// --- real tunnels ---------------------------------------------------------

bool fail(const char* what)
{
    std::fprintf(stderr, "helper_load: %s: %s\n", what, std::strerror(errno));
    return false;
}

// A network and mount namespace of our own: /run is a tmpfs (wireguard-go's
// sockets land in its /run/wireguard), /sys shows this namespace's interfaces.
bool enterPrivateNamespaces()
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return fail("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("making / private");
    if (::mount("pv-bench", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return fail("tmpfs over /run");
    if (::mkdir("/run/wireguard", 0755) != 0)
        return fail("mkdir /run/wireguard");
    if (::umount2("/sys", MNT_DETACH) != 0 || ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return fail("sysfs of the new namespace");
    return runTool({"ip", "link", "set", "lo", "up"}).has_value();
}

bool waitForNode(const std::string& path)
{
    struct stat st {};
    for (int i = 0; i < 500; ++i) {
        if (::lstat(path.c_str(), &st) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Userspace tunnels bench0, bench1, ... in pairs that know each other: bench2k
// and bench2k+1 on 127.0.0.1, ports 52000 + index.
class RealTunnels {
public:
    explicit RealTunnels(Fixture& f)
        : m_f(f)
    {}

    bool growTo(int count)
    {
        while (static_cast<int>(m_public.size()) < count) {
            if (!addPair())
                return false;
        }
        return true;
    }

private:
    static std::string name(int i) { return "bench" + std::to_string(i); }

    bool addPair()
    {
        const int a = static_cast<int>(m_public.size());
        for (int i : {a, a + 1}) {
            if (!addOne(i))
                return false;
        }
        return connect(a, a + 1) && connect(a + 1, a) && greet(a);
    }

    bool addOne(int i)
    {
        const auto key = runTool({"wg", "genkey"});
        const auto pub = key ? runTool({"wg", "pubkey"}, *key + "\n") : std::nullopt;
        if (!pub)
            return false;
        const std::string keyFile = m_f.dir + "/" + name(i) + ".key";
        std::ofstream(keyFile) << *key << "\n";
        m_f.others.push_back(startProcess({"wireguard-go", "-f", name(i)}, m_f.dir + "/" + name(i) + ".log"));
        if (!waitForNode("/run/wireguard/" + name(i) + ".sock"))
            return false;
        m_public.push_back(*pub);
        const std::string subnet = "10.99." + std::to_string(i) + ".1/24";
        return runTool({"wg", "set", name(i), "private-key", keyFile, "listen-port", std::to_string(52000 + i)})
               && runTool({"ip", "addr", "add", subnet, "dev", name(i)})
               && runTool({"ip", "link", "set", name(i), "up"});
    }

    // i sends what is meant for j's subnet (10.99.j.0/24, not a local address) to j.
    bool connect(int i, int j)
    {
        return runTool({"wg", "set", name(i), "peer", m_public[static_cast<std::size_t>(j)], "allowed-ips",
                        "10.99." + std::to_string(j) + ".0/24", "endpoint", "127.0.0.1:" + std::to_string(52000 + j)})
            .has_value();
    }

    // One packet each way makes a handshake and some traffic; the figures stay
    // still afterwards (no keepalive).
    bool greet(int a)
    {
        for (const auto& [from, to] : {std::pair{a, a + 1}, std::pair{a + 1, a}}) {
            const std::string target = "10.99." + std::to_string(to) + ".7";
            std::vector<std::string> ping = {"ping", "-q", "-c", "1", "-W", "2", "-I", name(from), target};
            const pid_t pid = startProcess(ping, m_f.dir + "/ping.log");
            ::waitpid(pid, nullptr, 0);  // nobody answers at .7; only the handshake and the packet count
        }
        return true;
    }

    Fixture& m_f;
    std::vector<std::string> m_public;
};

struct Row {
    int tunnels = 0;
    int answers = 0;
    double p50 = 0;
    double cpuPerAnswer = 0;
};

// One request at a time for at least three seconds.
Row measureSequential(const Fixture& f, int tunnels)
{
    for (int i = 0; i < 3; ++i)
        askStatus(f.socketPath);  // warm caches
    Row row;
    row.tunnels = tunnels;
    std::vector<double> latencies;
    const double cpu = cpuDuring(f.daemon, [&] {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(3) || latencies.size() < 20) {
            const auto t = Clock::now();
            if (!askStatus(f.socketPath))
                continue;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        }
    });
    row.cpuPerAnswer = cpu / static_cast<double>(latencies.size());
    std::sort(latencies.begin(), latencies.end());
    row.p50 = percentile(latencies, 0.5);
    row.answers = static_cast<int>(latencies.size());
    return row;
}

// The helper's CPU per status answer over `answers` answers, in ms.
double helperRound(const Fixture& f, int answers)
{
    int got = 0;
    const double cpu = cpuDuring(f.daemon, [&] {
        for (int i = 0; i < answers; ++i)
            got += askStatus(f.socketPath).has_value();
    });
    return got == answers ? cpu / answers : -1;
}

// uapi_floor's CPU per round of exchanges with every tunnel, in ms.
double floorRound(const Options& o, int tunnels, int rounds)
{
    std::vector<std::string> args = {o.floor, std::to_string(rounds), "/run/wireguard"};
    for (int i = 0; i < tunnels; ++i)
        args.push_back("bench" + std::to_string(i));
    auto argv = pointers(args);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto ms = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return (ms(usage.ru_utime) + ms(usage.ru_stime)) / rounds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int runReal(const Options& o)
{
    if (::geteuid() != 0 || ::access("/dev/net/tun", F_OK) != 0) {
        std::fprintf(stderr, "helper_load --real: needs root and /dev/net/tun\n");
        return 2;
    }
    if (!enterPrivateNamespaces())
        return 1;
    Fixture f;
    RealTunnels tunnels(f);
    if (!makeFolder(f)
        || !startDaemon(o, f, {"--runtime-dir=/run/wireguard", "--wg=/usr/bin/wg", "--sys-class-net=/sys/class/net"})) {
        std::fprintf(stderr, "helper_load: cannot start %s\n", o.testd.c_str());
        stopAll(f);
        return 1;
    }
    std::vector<Row> rows;
    for (const int count : {0, 2, 8}) {
        if (!tunnels.growTo(count)) {
            std::fprintf(stderr, "helper_load: cannot bring up %d tunnels; logs in %s\n", count, f.dir.c_str());
            stopAll(f);
            return 1;
        }
        rows.push_back(measureSequential(f, count));
    }

    // Interleaved: the helper, then its floor, round after round.
    constexpr int perRound = 400;
    std::vector<double> helperCpu, floorCpu;
    for (int round = 0; round < o.rounds; ++round) {
        const double h = helperRound(f, perRound);
        const double c = floorRound(o, 8, perRound);
        if (h < 0 || c < 0) {
            std::fprintf(stderr, "helper_load: a round against the floor failed\n");
            stopAll(f);
            return 1;
        }
        helperCpu.push_back(h);
        floorCpu.push_back(c);
    }

    const auto reference = askStatus(f.socketPath);
    const auto decoded = reference ? HelperResponse::decode(*reference) : std::nullopt;
    const bool referenceGood = decoded && decoded->activeTunnels && decoded->activeTunnels->size() == 8;
    const double cpuBefore = cpuMs(f.daemon);
    const Burst b = burst(f.socketPath, o.clients, o.slow,
                          [&](const std::string& answer) { return referenceGood && answer == *reference; });
    const double burstCpu = cpuMs(f.daemon) - cpuBefore;
    stopAll(f);

    std::printf("helper_load --real: userspace tunnels (wireguard-go), one status request at a time\n");
    std::printf("%8s %8s %12s %22s\n", "tunnels", "answers", "p50 (ms)", "helper CPU/answer (ms)");
    for (const auto& r : rows)
        std::printf("%8d %8d %12.2f %22.2f\n", r.tunnels, r.answers, r.p50, r.cpuPerAnswer);
    std::printf(
        "8 tunnels, CPU per status answer, median of %d interleaved rounds of %d answers:\n"
        "  helper %.3f ms (min %.3f, max %.3f)   floor (uapi_floor, 8 get=1 exchanges) %.3f ms (min %.3f, "
        "max %.3f)   ratio %.2f x\n",
        o.rounds, perRound, median(helperCpu), *std::min_element(helperCpu.begin(), helperCpu.end()),
        *std::max_element(helperCpu.begin(), helperCpu.end()), median(floorCpu),
        *std::min_element(floorCpu.begin(), floorCpu.end()), *std::max_element(floorCpu.begin(), floorCpu.end()),
        median(helperCpu) / median(floorCpu));
    std::printf(
        "8 tunnels, %d concurrent clients (+%d slow): answers equal to a lone request's: %zu, wrong or "
        "missing: %d\n",
        o.clients, o.slow, b.latencies.size(), b.errors);
    std::printf(
        "latency p50: %.1f ms  p99: %.1f ms  max: %.1f ms  all done in %.1f ms  helper CPU: %.1f ms "
        "(%.2f ms per answer)\n",
        percentile(b.latencies, 0.50), percentile(b.latencies, 0.99), b.latencies.empty() ? 0.0 : b.latencies.back(),
        b.wallMs, burstCpu, burstCpu / static_cast<double>(o.clients));
    std::printf("the lone request's answer%s: %s\n", referenceGood ? "" : " (not 8 tunnels)",
                reference.value_or("(none)").c_str());
    return referenceGood && b.errors == 0 && static_cast<int>(b.latencies.size()) == o.clients ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(
            stderr, "usage: helper_load [--real] [--clients=N] [--slow=N] [--tunnels=N] [--rounds=N] [--testd=PATH]\n");
        return 2;
    }
    return o.real ? runReal(o) : runStandIn(o);
}
