// Time from spawning a program to its first painted window: PellVesk beside a
// one-label Qt window, in interleaved runs, each in fresh XDG folders. The
// programs are timed by FirstPaintProbe (LD_PRELOAD), which ends them once
// their first window is painted.
//
//   startup_paint [--runs N] [--stuck-helper SOCKET] APP LABEL PROBE
//
// --stuck-helper listens on SOCKET with a full backlog and never accepts: a
// helper that is alive but busy. startup-paint.sh runs this inside namespaces
// of its own, where SOCKET can be the helper's real path.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Listens with a backlog of one and fills it, so that every further connect
// waits; the descriptors stay open until the driver ends.
bool holdStuckSocket(const std::string& path)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0) {
        std::perror("stuck helper socket");
        return false;
    }
    for (int filled = 0; filled < 64; ++filled) {
        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (client < 0)
            return false;
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(client);
            return errno == EAGAIN;
        }
    }
    return false;
}

std::string freshHome(const std::string& base, int run)
{
    const std::string home = base + "/run-" + std::to_string(run);
    for (const char* sub : {"", "/config", "/data", "/state", "/cache", "/runtime"})
        std::filesystem::create_directories(home + sub);
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    return home;
}

struct Start {
    double wallMs = -1;  // from the spawn to the first painted window
    double cpuMs = -1;   // processor time the program used until then
};

// One start; negative times when the program painted nothing within 30 s.
Start timeOneStart(const std::string& program, const std::string& probe, const std::string& home)
{
    const std::string result = home + "/first-paint";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_STATE_HOME=" + home + "/state");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("PV_BENCH_RESULT=" + result);
    const long long t0 = nowNs();
    env.push_back("PV_BENCH_T0_NS=" + std::to_string(t0));
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {};
    int status = 0;
    const long long deadline = t0 + 30'000'000'000LL;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (nowNs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {};
        }
        usleep(2000);
    }
    std::ifstream in(result);
    long long wall = -1, cpu = -1;
    if (!(in >> wall >> cpu))
        return {};
    return {wall / 1e6, cpu / 1e6};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    std::string stuck;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--stuck-helper" && i + 1 < argc)
            stuck = argv[++i];
        else
            positional.push_back(arg);
    }
    if (positional.size() != 3) {
        std::fprintf(stderr, "usage: startup_paint [--runs N] [--stuck-helper SOCKET] APP LABEL PROBE\n");
        return 2;
    }
    const std::string& app = positional[0];
    const std::string& label = positional[1];
    const std::string& probe = positional[2];
    if (!stuck.empty() && !holdStuckSocket(stuck)) {
        std::fprintf(stderr, "could not make the stuck helper socket %s\n", stuck.c_str());
        return 2;
    }

    char pattern[] = "/tmp/pv-startup-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (!base)
        return 2;
    std::vector<double> appTimes, labelTimes, appCpu, labelCpu;
    int failures = 0;
    // One warm-up pair first, so that neither side pays for a cold disk cache.
    for (int run = -1; run < runs; ++run) {
        const Start l = timeOneStart(label, probe, freshHome(base, 2 * (run + 1)));
        const Start a = timeOneStart(app, probe, freshHome(base, 2 * (run + 1) + 1));
        if (run < 0)
            continue;
        if (l.wallMs < 0 || a.wallMs < 0) {
            ++failures;
            continue;
        }
        labelTimes.push_back(l.wallMs);
        appTimes.push_back(a.wallMs);
        labelCpu.push_back(l.cpuMs);
        appCpu.push_back(a.cpuMs);
    }
    std::filesystem::remove_all(base);
    if (appTimes.empty()) {
        std::fprintf(stderr, "no run painted a window\n");
        return 1;
    }
    const double la = median(labelTimes), aa = median(appTimes);
    const double lc = median(labelCpu), ac = median(appCpu);
    std::printf("first paint, median of %zu interleaved runs%s\n", appTimes.size(),
                stuck.empty() ? "" : " (helper socket that accepts nothing)");
    std::printf("  %-18s %10s %22s %12s\n", "", "wall ms", "(min – max)", "CPU ms");
    std::printf("  %-18s %10.1f %10.1f – %-9.1f %12.1f\n", "one-label window", la,
                *std::min_element(labelTimes.begin(), labelTimes.end()),
                *std::max_element(labelTimes.begin(), labelTimes.end()), lc);
    std::printf("  %-18s %10.1f %10.1f – %-9.1f %12.1f\n", "pellvesk", aa,
                *std::min_element(appTimes.begin(), appTimes.end()),
                *std::max_element(appTimes.begin(), appTimes.end()), ac);
    std::printf("  %-18s %10.2f x %33.2f x\n", "ratio", aa / la, ac / lc);
    if (failures)
        std::printf("  (%d runs painted nothing within 30 s and are left out)\n", failures);
    return 0;
}
