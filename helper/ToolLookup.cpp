/*
 * Chooses which tool path to run: the first candidate whose file passes the owner and write-bit
 * test, else the fallback.
 */
#include "ToolLookup.h"

#include <sys/stat.h>
#include <unistd.h>

bool isTrustedTool(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // stat follows links, so the link target's owner and mode decide; group- or other-writable
    // files fail.
    const bool ownerOk = st.st_uid == 0 || st.st_uid == ::geteuid();
    return ownerOk && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string findExecutable(const std::vector<std::string>& candidates, const std::string& fallback)
{
    for (const auto& candidate : candidates) {
        if (isTrustedTool(candidate))
            return candidate;
    }
    return fallback;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}
