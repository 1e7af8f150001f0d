#pragma once

#include <QString>

// The places error reports name. These are fixed identifiers that the maker's
// service groups reports by ("<module>", a number, the function's name as the
// service knows it), kept the same from release to release: the numbers are
// not the lines of our sources, and a moved call keeps its entry.
struct ErrorReportSite {
    const char* file;
    int line;
    const char* function;

    QString fileName() const { return QString::fromLatin1(file); }
    QString functionName() const { return QString::fromLatin1(function); }
};

namespace ErrorReportSites {

inline constexpr ErrorReportSite importConfig{"PellVesk/TunnelManager", 148, "importConfig()"};
inline constexpr ErrorReportSite createConfig{"PellVesk/TunnelManager", 169, "createConfig(name:content:)"};
inline constexpr ErrorReportSite ensureMTU{"PellVesk/TunnelManager", 407, "ensureMTU(in:)"};
inline constexpr ErrorReportSite readState{"PellVesk/TunnelManager", 454, "readState()"};
inline constexpr ErrorReportSite updateLoginItem{"PellVesk/TunnelManager", 475, "updateLoginItem()"};
inline constexpr ErrorReportSite executePrivileged{"PellVesk/HelperInstaller", 103, "executePrivileged(_:)"};
inline constexpr ErrorReportSite runProgram{"PellVesk/Setup", 231, "run(_:_:environment:onLine:)"};

}  // namespace ErrorReportSites
