#include "PrivateSystemPlaces.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct State {
    bool tried = false;
    bool entered = false;
    std::string failure = "not tried";
};

State& state()
{
    static State s;
    return s;
}

std::string errorText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool isBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path != "/";
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// mountinfo writes blanks, tabs, line feeds and backslashes as \ooo.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string> mountPoints()
{
    std::vector<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point)
            points.push_back(unescaped(point));
    }
    return points;
}

// mkdir -p, for a path inside a place that is already our own.
bool makeFolders(const std::string& path)
{
    std::string partial;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += "/" + part;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// An empty file or folder to mount `like` onto.
bool makeMountPoint(const std::string& path, const std::string& like)
{
    const std::string parent = path.substr(0, path.rfind('/'));
    if (!parent.empty() && !makeFolders(parent))
        return false;
    if (isDirectory(like))
        return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class Setup {
public:
    Setup(const PrivateSystemPlaces::Plan& plan, std::vector<std::string> kept)
        : m_plan(plan)
        , m_kept(std::move(kept))
    {}

    // Everything or nothing: the first failure is the answer.
    std::string run()
    {
        // Nothing mounted from here on reaches the machine's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errorText("making / private");
        if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            return errorText("mounting /proc for the PID namespace");
        if (m_plan.ownNetwork && ::mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            return errorText("mounting /sys for the network namespace");
        if (m_plan.emptied.empty())
            return "the plan names no folder to empty";

        // The first emptied folder comes first: it holds the layers and the
        // kept trees while their places are being covered.
        const std::string first = m_plan.emptied.front();
        if (std::string e = cover(first, false); !e.empty())
            return e;
        m_scratch = first + "/.private-places";
        if (::mkdir(m_scratch.c_str(), 0700) != 0)
            return errorText("mkdir " + m_scratch);
        for (std::size_t i = 1; i < m_plan.emptied.size(); ++i) {
            if (std::string e = cover(m_plan.emptied[i], false); !e.empty())
                return e;
        }
        for (const std::string& folder : m_plan.layered) {
            if (std::string e = cover(folder, true); !e.empty())
                return e;
        }
        return std::string();
    }

private:
    // Puts an empty tmpfs or a private layer over `folder`, and back into it
    // what must stay reachable below it: the source and build trees, and below
    // a layer the machine's own mounts there (a container's /etc/resolv.conf).
    std::string cover(const std::string& folder, bool layer)
    {
        if (!isDirectory(folder))
            return folder + " is not a folder";
        std::vector<std::string> keep;
        for (const std::string& path : m_kept) {
            if (isBelow(path, folder))
                keep.push_back(path);
        }
        // An emptied folder hides the machine's mounts below it (/run/netns);
        // a layered one shows them, as it shows the files.
        for (const std::string& point : layer ? mountPoints() : std::vector<std::string>()) {
            const bool ours = !m_scratch.empty() && (point == m_scratch || isBelow(point, m_scratch));
            if (isBelow(point, folder) && !ours)
                keep.push_back(point);
        }
        // A tree inside another kept one comes along with it.
        std::sort(keep.begin(), keep.end());
        keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
        std::vector<std::string> outer;
        for (const std::string& path : keep) {
            if (outer.empty() || !(isBelow(path, outer.back()) || path == outer.back()))
                outer.push_back(path);
        }

        std::vector<std::string> staged;
        for (const std::string& path : outer) {
            if (m_scratch.empty())
                return "cannot keep " + path + " below the first emptied folder";
            const std::string stage = m_scratch + "/keep" + std::to_string(m_counter++);
            if (!makeMountPoint(stage, path))
                return errorText("staging " + path);
            if (::mount(path.c_str(), stage.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                return errorText("binding " + path);
            staged.push_back(stage);
        }

        if (layer) {
            const std::string base = m_scratch + "/layer" + std::to_string(m_counter++);
            const std::string upper = base + "/upper";
            const std::string work = base + "/work";
            if (::mkdir(base.c_str(), 0700) != 0 || ::mkdir(upper.c_str(), 0755) != 0
                || ::mkdir(work.c_str(), 0700) != 0)
                return errorText("making the layer for " + folder);
            const std::string options = "lowerdir=" + folder + ",upperdir=" + upper + ",workdir=" + work;
            if (::mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) != 0)
                return errorText("layering " + folder);
        } else {
            // The same mode as the folder it covers: /tmp stays writable for all, sticky.
            struct stat st {};
            if (::stat(folder.c_str(), &st) != 0)
                return errorText("stat " + folder);
            char options[32];
            std::snprintf(options, sizeof options, "mode=%o", static_cast<unsigned>(st.st_mode & 07777));
            if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
                return errorText("emptying " + folder);
        }

        for (std::size_t i = 0; i < outer.size(); ++i) {
            if (!makeMountPoint(outer[i], staged[i]))
                return errorText("recreating " + outer[i]);
            if (::mount(staged[i].c_str(), outer[i].c_str(), nullptr, MS_MOVE, nullptr) != 0)
                return errorText("putting back " + outer[i]);
        }
        return std::string();
    }

    const PrivateSystemPlaces::Plan& m_plan;
    std::vector<std::string> m_kept;
    std::string m_scratch;
    int m_counter = 0;
};

// The calling process: waits for the child that runs the tests and ends as it ended.
[[noreturn]] void waitAndExit(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            ::_exit(1);
        }
    }
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status));
    ::_exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

}  // namespace

bool PrivateSystemPlaces::enter(const Plan& plan)
{
    State& s = state();
    if (s.tried)
        return s.entered;
    s.tried = true;
    if (::geteuid() != 0) {
        s.failure = "needs root to make mount, PID and network namespaces of its own";
        return false;
    }

    // The trees the tests run from stay reachable when /tmp is emptied.
    std::vector<std::string> kept;
    for (const char* tree : {PV_SOURCE_DIR_COMMON, PV_BINARY_DIR_COMMON}) {
        const std::string path = canonical(tree);
        if (!path.empty())
            kept.push_back(path);
    }

    const int flags = CLONE_NEWNS | CLONE_NEWPID | (plan.ownNetwork ? CLONE_NEWNET : 0);
    if (::unshare(flags) != 0) {
        s.failure = errorText("unshare");
        return false;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork into the PID namespace");
        ::_exit(1);
    }
    if (child > 0)
        waitAndExit(child);

    // The child, process 1 of its namespace: it ends with the parent, and
    // everything it started ends with it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        s.failure = errorText("prctl");
        return false;
    }
    s.failure = Setup(plan, kept).run();
    s.entered = s.failure.empty();
    return s.entered;
}

bool PrivateSystemPlaces::enter()
{
    return enter(Plan());
}

bool PrivateSystemPlaces::entered()
{
    return state().entered;
}

const std::string& PrivateSystemPlaces::failure()
{
    return state().failure;
}
