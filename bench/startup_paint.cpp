// Time from spawning a program to the first pixels of its first window:
// PellVesk beside a one-label Qt window, in interleaved runs, each in fresh
// XDG folders. The driver is an X client of its own: it watches the root
// window for new top-level windows, follows each with the Damage extension,
// and stops the clock at the first damage of one that is mapped, that is when
// the X server has the program's pixels. The program is then ended. Nothing
// is loaded into the programs, so both are timed the same way, and the
// driver waits in poll() on its X connection, not in sleeps.
//
//   startup_paint [--runs N] [--stuck-helper SOCKET] [--also PROGRAM]... APP LABEL
//
// --also adds a program to every round (an earlier build of APP, say), timed
// the same way and held against LABEL too, so that before and after come
// from one run.
// --stuck-helper listens on SOCKET with a full backlog and never accepts: a
// helper that is alive but busy. startup-paint.sh runs this inside namespaces
// of its own, where SOCKET can be the helper's real path.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Listens with a backlog of one and fills it, so that every further connect
// waits; the descriptors stay open until the driver ends.
bool holdStuckSocket(const std::string& path)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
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
    // No automatic update check: it would ask the maker's server.
    std::filesystem::create_directories(home + "/config/PellVesk");
    std::ofstream(home + "/config/PellVesk/defaults.json") << "{\"VeskKit.updates.automatic\":false}\n";
    return home;
}

// Processor time of every thread of a process so far, in ns (the scheduler's
// own figure, not clock ticks).
long long cpuNs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long long sum = 0;
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        long long running = 0;
        if (in >> running)
            sum += running;
    }
    closedir(dir);
    return sum;
}

class Screen {
public:
    bool open()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return false;
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        xcb_damage_query_version_reply_t* version = xcb_damage_query_version_reply(
            m_connection, xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr);
        if (!version)
            return false;
        free(version);
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
        return true;
    }

    // Nanoseconds (CLOCK_MONOTONIC) of the first damage to a mapped top-level
    // window, or -1 at the deadline. Every new top-level window is followed
    // from its creation on, so that pixels drawn right after the map are not
    // missed; damage counts once the window is mapped. Damage the server
    // makes itself does not count: a mapped window that is moved has its old
    // bits copied to the new place (a whole-window damage before the program
    // drew anything), reported within the same request as the window's
    // ConfigureNotify, so right after it (several rectangles, each but the last
    // marked as followed by more). Every damage is reported (raw
    // rectangles), so no drawing can hide behind one the driver skipped.
    long long firstDamage(long long deadline)
    {
        std::map<xcb_window_t, xcb_damage_damage_t> followed;
        std::map<xcb_window_t, bool> mapped;
        std::map<xcb_window_t, std::pair<int, int>> places;
        xcb_window_t justMoved = XCB_NONE;
        long long found = -1;
        m_mappedAt = -1;
        while (found < 0) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection))
                    break;
                const long long left = deadline - nowNs();
                if (left <= 0)
                    break;
                pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
                poll(&fd, 1, static_cast<int>(left / 1000000) + 1);
                continue;
            }
            const long long at = nowNs();
            const uint8_t type = event->response_type & 0x7f;
            const xcb_window_t movedBefore = std::exchange(justMoved, XCB_NONE);
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->parent == m_root) {
                    const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
                    xcb_damage_create(m_connection, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                    followed[created->window] = damage;
                    places[created->window] = {created->x, created->y};
                    xcb_flush(m_connection);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                mapped[map->window] = true;
                if (m_mappedAt < 0)
                    m_mappedAt = at;
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                const auto place = places.find(configured->window);
                if (place != places.end()) {
                    const std::pair<int, int> now{configured->x, configured->y};
                    if (place->second != now && mapped[configured->window])
                        justMoved = configured->window;
                    place->second = now;
                }
            } else if (type == XCB_UNMAP_NOTIFY) {
                mapped[reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window] = false;
            } else if (type == m_damageEvent) {
                const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                if (damage->drawable == movedBefore) {
                    // The move's copy; more of its rectangles follow while the server says so.
                    if (damage->level & 0x80)
                        justMoved = movedBefore;
                } else if (mapped[damage->drawable])
                    found = at;
            }
            free(event);
        }
        for (const auto& [window, damage] : followed)
            xcb_damage_destroy(m_connection, damage);
        xcb_flush(m_connection);
        // Whatever the ended program's windows still send is of no more use.
        return found;
    }

    // When the first top-level window of the last firstDamage() was mapped.
    long long mappedAt() const { return m_mappedAt; }

    void drain()
    {
        xcb_aux_sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            free(event);
    }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    long long m_mappedAt = -1;
};

struct Start {
    double wallMs = -1;  // from the spawn to the first damage of its window
    double cpuMs = -1;   // processor time the program used until then
};

// One start; negative times when the program drew nothing within 30 s.
Start timeOneStart(Screen& screen, const std::string& program, const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_STATE_HOME=" + home + "/state");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    screen.drain();
    pid_t pid = 0;
    const long long t0 = nowNs();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {};
    const long long damaged = screen.firstDamage(t0 + 30'000'000'000LL);
    const long long cpu = cpuNs(pid);
    if (std::getenv("PV_BENCH_VERBOSE"))
        std::fprintf(stderr, "%s: mapped at %.1f ms, first damage at %.1f ms\n", program.c_str(),
                     (screen.mappedAt() - t0) / 1e6, (damaged - t0) / 1e6);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    screen.drain();
    if (damaged < 0 || cpu < 0)
        return {};
    return {(damaged - t0) / 1e6, cpu / 1e6};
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
    std::string title;
    std::vector<std::string> also;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--stuck-helper" && i + 1 < argc)
            stuck = argv[++i];
        else if (arg == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (arg == "--also" && i + 1 < argc)
            also.push_back(argv[++i]);
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr,
                     "usage: startup_paint [--runs N] [--stuck-helper SOCKET] [--title TEXT] [--also PROGRAM]... APP "
                     "LABEL\n");
        return 2;
    }
    const std::string& app = positional[0];
    const std::string& label = positional[1];
    if (!stuck.empty() && !holdStuckSocket(stuck)) {
        std::fprintf(stderr, "could not make the stuck helper socket %s\n", stuck.c_str());
        return 2;
    }
    Screen screen;
    if (!screen.open()) {
        std::fprintf(stderr, "no X server with the Damage extension at DISPLAY\n");
        return 2;
    }

    char pattern[] = "/tmp/pv-startup-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (!base)
        return 2;
    std::vector<double> appTimes, labelTimes, appCpu, labelCpu;
    std::vector<std::vector<double>> alsoTimes(also.size()), alsoCpu(also.size());
    int failures = 0;
    const int perRound = 2 + int(also.size());
    // The programs of a round, label window first, then the app, then the others.
    std::vector<std::string> order{label, app};
    order.insert(order.end(), also.begin(), also.end());
    // One warm-up round first, so that no side pays for a cold disk cache.
    // Each round starts one program later than the one before: none always
    // runs right after the same neighbour (whose end the machine may still be
    // cleaning up) or always first.
    for (int run = -1; run < runs; ++run) {
        int home = perRound * (run + 1);
        std::vector<Start> starts(order.size());
        for (int k = 0; k < perRound; ++k) {
            const int which = (std::max(run, 0) + k) % perRound;
            starts[which] = timeOneStart(screen, order[which], freshHome(base, home++));
        }
        const Start l = starts[0];
        const Start a = starts[1];
        const std::vector<Start> others(starts.begin() + 2, starts.end());
        if (run < 0)
            continue;
        const bool drew = std::all_of(others.begin(), others.end(), [](const Start& o) { return o.wallMs >= 0; });
        if (l.wallMs < 0 || a.wallMs < 0 || !drew) {
            ++failures;
            continue;
        }
        labelTimes.push_back(l.wallMs);
        appTimes.push_back(a.wallMs);
        labelCpu.push_back(l.cpuMs);
        appCpu.push_back(a.cpuMs);
        for (size_t i = 0; i < also.size(); ++i) {
            alsoTimes[i].push_back(others[i].wallMs);
            alsoCpu[i].push_back(others[i].cpuMs);
        }
    }
    std::filesystem::remove_all(base);
    if (appTimes.empty()) {
        std::fprintf(stderr, "no run drew a window\n");
        return 1;
    }
    const double la = median(labelTimes), aa = median(appTimes);
    const double lc = median(labelCpu), ac = median(appCpu);
    std::printf("first damage of a mapped window, median of %zu interleaved runs%s%s\n", appTimes.size(),
                title.empty() ? "" : ": ", title.c_str());
    std::printf("  %-18s %10s %22s %12s\n", "", "wall ms", "(min – max)", "CPU ms");
    std::printf("  %-18s %10.1f %10.1f – %-9.1f %12.1f\n", "one-label window", la,
                *std::min_element(labelTimes.begin(), labelTimes.end()),
                *std::max_element(labelTimes.begin(), labelTimes.end()), lc);
    std::printf("  %-18s %10.1f %10.1f – %-9.1f %12.1f\n", "pellvesk", aa,
                *std::min_element(appTimes.begin(), appTimes.end()),
                *std::max_element(appTimes.begin(), appTimes.end()), ac);
    std::printf("  %-18s %10.2f x %33.2f x\n", "ratio", aa / la, ac / lc);
    for (size_t i = 0; i < also.size(); ++i) {
        const double wall = median(alsoTimes[i]), cpu = median(alsoCpu[i]);
        std::printf("  also %s\n", also[i].c_str());
        std::printf("  %-18s %10.1f %10.1f – %-9.1f %12.1f\n", "", wall,
                    *std::min_element(alsoTimes[i].begin(), alsoTimes[i].end()),
                    *std::max_element(alsoTimes[i].begin(), alsoTimes[i].end()), cpu);
        std::printf("  %-18s %10.2f x %33.2f x\n", "its ratio", wall / la, cpu / lc);
    }
    if (failures)
        std::printf("  (%d runs drew nothing within 30 s and are left out)\n", failures);
    return 0;
}
