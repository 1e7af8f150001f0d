// Stands in for a tool the daemon runs and writes down how it was started:
// arguments, environment, open descriptors, signal state, standard input and
// the contents of a file named by its last argument. The record goes to the
// program path it was started as, plus ".record"; a file at that path plus
// ".exit" holds the exit status to end with (default 0).
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string linkTarget(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string("?") : std::string(buffer, static_cast<std::size_t>(n));
}

void recordDescriptors(std::ostream& out)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    const std::string own = std::to_string(::dirfd(dir));
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != own)
            out << "fd:" << name << ":" << linkTarget("/proc/self/fd/" + name) << "\n";
    }
    ::closedir(dir);
}

void recordSignals(std::ostream& out)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
            out << line << "\n";
    }
}

void recordLastArgument(std::ostream& out, int argc, char** argv)
{
    if (argc < 2)
        return;
    const std::string path = argv[argc - 1];
    std::ifstream file(path);
    if (!file)
        return;
    std::stringstream text;
    text << file.rdbuf();
    out << "file:" << text.str() << "\n";
    struct stat st {};
    const std::string folder = path.substr(0, path.rfind('/'));
    if (::stat(folder.c_str(), &st) == 0)
        out << "folder:" << folder << ":" << std::oct << (st.st_mode & 07777) << std::dec << ":" << st.st_uid << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    {
        // Gathered first and written at the end, so the record file's own
        // descriptor is not among those listed.
        std::ostringstream out;
        for (int i = 0; i < argc; ++i)
            out << "arg:" << argv[i] << "\n";
        for (char** e = environ; *e; ++e)
            out << "env:" << *e << "\n";
        out << "stdin:" << linkTarget("/proc/self/fd/0") << "\n";
        recordDescriptors(out);
        recordSignals(out);
        recordLastArgument(out, argc, argv);
        std::ofstream(self + ".record", std::ios::app) << out.str();
    }
    std::ifstream exitFile(self + ".exit");
    int status = 0;
    exitFile >> status;
    const std::string said = "probe output\n";
    const std::string complained = "probe complaint\n";
    [[maybe_unused]] ssize_t n = ::write(1, said.data(), said.size());
    n = ::write(2, complained.data(), complained.size());
    return status;
}
