/*
 * Reads the key:value record the probe leaves and exposes its parts as fields, and installs the
 * probe itself so that a test can run it and read the record afterwards. Each line is split at its
 * first colon: arg, env and fd lines are collected in order, other known keys keep their last
 * value. The file part is cut from the whole text instead, because it may span lines. When no
 * record exists, present stays false and every field stays empty.
 */
#include "ProbeRecord.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// Drops only leading blanks and tabs, so an all-blank value becomes empty.
std::string trimmed(const std::string& text)
{
    const auto start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

ProbeRecord::ProbeRecord(const std::string& recordFile)
{
    if (!exists(recordFile))
        return;
    present = true;
    const std::string text = readFile(recordFile);
    const auto filePos = text.find("\nfile:");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        if (key == "arg")
            arguments.push_back(value);
        else if (key == "env")
            environment.push_back(value);
        else if (key == "fd")
            descriptors.push_back(value);
        else if (key == "stdin")
            standardInput = value;
        else if (key == "SigIgn")
            ignoredSignals = trimmed(value);
        else if (key == "SigBlk")
            blockedSignals = trimmed(value);
        else if (key == "folder")
            folder = value;
    }
    // The 6 is the length of "\nfile:". For "arg:x\nfile:abc\nfolder:/p" the file part starts
    // after that prefix and ends at the last "\nfolder:", giving "abc". With no folder line after
    // it, the rest of the text is taken.
    if (filePos != std::string::npos) {
        const auto end = text.rfind("\nfolder:");
        fileContents =
            text.substr(filePos + 6, end == std::string::npos || end < filePos ? std::string::npos : end - filePos - 6);
    }
}

void installProbe(const std::string& path)
{
    std::error_code ec;
    // Overwriting lets a test install the probe twice at one path; any copy error fails the test
    // with its message.
    std::filesystem::copy_file(PV_HELPER_PROBE, path, std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The mode is set explicitly, so the probe is executable whatever mode the copy left.
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}
