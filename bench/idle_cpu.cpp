// idle_cpu: the processor time of running programs over the same stretch of
// time, side by side, in rounds.
//
//   idle_cpu [--rounds=5] [--seconds=120] NAME=PID...
//
// Samples every thread of each program (/proc/PID/task/*/schedstat, the
// scheduler's nanoseconds) twice a second, so that a thread that starts or
// ends within a round still counts with what it ran; prints each round and
// the medians, as seconds and scaled to 10 minutes. Exits non-zero when a
// program ended.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace {

using Threads = std::map<std::string, long long>;  // thread id: ns run so far

bool sample(pid_t pid, Threads& out)
{
    out.clear();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(entry.path() / "schedstat");
        long long ns = 0;
        if (in >> ns)
            out[entry.path().filename()] = ns;
    }
    return !ec && !out.empty();
}

struct Program {
    std::string name;
    pid_t pid = 0;
    Threads last;
    long long ran = 0;  // ns in this round

    bool step()
    {
        Threads now;
        if (!sample(pid, now))
            return false;
        for (const auto& [tid, ns] : now) {
            const auto before = last.find(tid);
            // A thread seen for the first time started within the round.
            ran += ns - (before != last.end() ? before->second : 0);
        }
        last = std::move(now);
        return true;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int seconds = 120;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(arg + 9));
        else if (std::strncmp(arg, "--seconds=", 10) == 0)
            seconds = std::max(1, std::atoi(arg + 10));
        else if (const char* eq = std::strchr(arg, '='))
            programs.push_back({std::string(arg, eq), static_cast<pid_t>(std::atoi(eq + 1))});
    }
    if (programs.empty()) {
        std::fprintf(stderr, "usage: idle_cpu [--rounds=N] [--seconds=N] NAME=PID...\n");
        return 2;
    }
    for (Program& p : programs) {
        if (!sample(p.pid, p.last)) {
            std::fprintf(stderr, "idle_cpu: no process %d\n", p.pid);
            return 1;
        }
    }
    std::map<std::string, std::vector<double>> perRound;
    for (int round = 1; round <= rounds; ++round) {
        for (Program& p : programs)
            p.ran = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_until(
                std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)));
            for (Program& p : programs) {
                if (!p.step()) {
                    std::fprintf(stderr, "idle_cpu: %s (%d) ended\n", p.name.c_str(), p.pid);
                    return 1;
                }
            }
        }
        std::printf("round %d:", round);
        for (Program& p : programs) {
            perRound[p.name].push_back(p.ran / 1e9);
            std::printf("  %s %.3f s", p.name.c_str(), p.ran / 1e9);
        }
        std::printf("  (in %d s)\n", seconds);
        std::fflush(stdout);
    }
    std::printf("CPU at rest, median of %d rounds of %d s (per 10 min):\n", rounds, seconds);
    for (const Program& p : programs) {
        const double m = median(perRound[p.name]);
        std::printf("  %-24s %.3f s  (%.3f s per 10 min)\n", p.name.c_str(), m, m * 600.0 / seconds);
    }
    if (programs.size() >= 2) {
        std::printf("  ratio %s / %s: %.2f x\n", programs[0].name.c_str(), programs[1].name.c_str(),
                    median(perRound[programs[0].name]) / median(perRound[programs[1].name]));
    }
    return 0;
}
