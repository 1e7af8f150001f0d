#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What every report and every new support request says about the running
// application and the machine. Nothing is cached: each call reads anew (the
// process name aside, which is read once, at start).

// The running install's version: its short version, and " (build)" after it
// when the build is known and differs ("2.1 (57)"); "?" for a missing or
// non-text short version.
QString appVersionText();
QString appVersionText(const std::optional<QJsonObject>& infoDictionary);

// The operating system's version as three numbers ("12.0.0", "22.4.0"): the
// first numbers of os-release's VERSION_ID, else of the kernel release.
QString macOSVersionText();
// The system's name ("Linux" where os-release names none, or when the version
// came from the kernel) and macOSVersionText()'s version, from one reading;
// and how the system calls itself, for the lines of reports and requests.
struct OperatingSystemFacts {
    QString name;
    QString version;
    // os-release's PRETTY_NAME ("Debian GNU/Linux 12 (bookworm)"), else its
    // NAME and VERSION_ID; "Linux" and the kernel's version where no
    // os-release can be read.
    QString description;
};
// This machine's.
OperatingSystemFacts operatingSystemFacts();
// From the first of osReleaseFiles that can be read, else from kernelRelease.
OperatingSystemFacts operatingSystemFacts(const QStringList& osReleaseFiles, const QString& kernelRelease);
// operatingSystemFacts().description.
QString operatingSystemText();
// The os-release files this machine's facts are read from (/etc/os-release,
// then /usr/lib/os-release); a test names its own, an empty list puts the
// system's back. Any thread.
void setOsReleaseFilesForTesting(const QStringList& files);
// The KEY=VALUE assignments of an os-release file, quotes and escapes undone.
QMap<QString, QString> parseOsRelease(const QByteArray& content);
// Up to three leading dot-separated numbers, missing ones 0 ("6.1.0-18-amd64"
// gives "6.1.0", "12" gives "12.0.0"); none without a leading number.
std::optional<QString> versionNumbers(const QString& text);

// The machine's model name (DMI's product name), "" when it cannot be read.
QString hardwareModel();
QString hardwareModel(const QString& productNamePath);

// The executable's file name, as the system's crash files are named.
QString processName();
// From the target of /proc/self/exe (which ends in " (deleted)" once the file
// was replaced), else from /proc/self/comm.
QString processNameFrom(const QString& executableLink, const QByteArray& comm);
