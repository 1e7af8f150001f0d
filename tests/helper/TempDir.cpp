/*
 * Implements TempDir, a folder made by mkdtemp and removed recursively on destruction, and the
 * small file helpers of the tests, which report errors as gtest failures rather than throwing.
 */
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>

TempDir::TempDir()
{
    // mkdtemp overwrites the X's in place, so the pattern lives in a writable std::string buffer.
    std::string pattern = "/tmp/pvhelper-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed";
    // If mkdtemp fails, the pattern is kept unchanged and the test has already been marked failed.
    m_path = pattern;
    ::chmod(m_path.c_str(), 0755);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::string& path, const std::string& contents, mode_t mode)
{
    {
        // The inner scope closes the stream before chmod runs.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        EXPECT_TRUE(out.good()) << path;
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void writeScript(const std::string& path, const std::string& body)
{
    // Written to a new name and renamed, so a running old version is never changed under it.
    const std::string temp = path + ".new";
    writeFile(temp, "#!/bin/sh\n" + body + "\n", 0755);
    EXPECT_EQ(::rename(temp.c_str(), path.c_str()), 0) << path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat st {};
    // lstat, so a symlink counts as existing even when its target is missing.
    return ::lstat(path.c_str(), &st) == 0;
}
