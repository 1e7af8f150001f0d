#pragma once

#include <string>
#include <vector>

// The lines pellvesk-helper-probe wrote, split by their "key:" prefix.
struct ProbeRecord {
    explicit ProbeRecord(const std::string& recordFile);

    bool present = false;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<std::string> descriptors;  // "N:target"
    std::string standardInput;
    std::string ignoredSignals;  // the hex mask of SigIgn
    std::string blockedSignals;
    std::string fileContents;
    std::string folder;  // "path:mode:uid" of the last argument's folder
};

// Puts a copy of the probe at path (mode 0755), without a record yet.
void installProbe(const std::string& path);
