#pragma once

#include <string>
#include <sys/types.h>

// A fresh folder under /tmp, removed with everything in it at the end. Its
// mode is 0755 so that an unprivileged child can reach a socket inside.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Small file helpers for fixtures; each fails the current test on error.
void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644);
void writeScript(const std::string& path, const std::string& body);  // "#!/bin/sh" script, mode 0755
std::string readFile(const std::string& path);                       // empty when missing
bool exists(const std::string& path);
