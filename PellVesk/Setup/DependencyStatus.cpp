#include "DependencyStatus.h"

#include "BlankTrim.h"
#include "SetupText.h"
#include "ToolPlaces.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

QStringList toQStringList(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

bool existsInAnyFolder(const DependencyStatus::Probes& probes, const QString& program,
                       const QStringList& folders = DependencyStatus::toolFolders())
{
    for (const QString& folder : folders) {
        if (probes.exists(folder + QLatin1Char('/') + program))
            return true;
    }
    return false;
}

bool anyRootOwned(const DependencyStatus::Probes& probes, const QStringList& candidates)
{
    const auto& check = probes.rootOwnedProgram ? probes.rootOwnedProgram : probes.exists;
    for (const QString& candidate : candidates) {
        if (check(candidate))
            return true;
    }
    return false;
}

}  // namespace

DependencyStatus::Probes DependencyStatus::Probes::system()
{
    Probes probes;
    probes.run = &DependencyStatus::runProgram;
    probes.exists = [](const QString& path) { return QFileInfo::exists(path); };
    probes.rootOwnedProgram = &DependencyStatus::isRootOwnedProgram;
    probes.developerToolsSelector = std::nullopt;
    return probes;
}

QStringList DependencyStatus::bashCandidates()
{
    return toQStringList(ToolPlaces::bashCandidates());
}

QStringList DependencyStatus::ipCandidates()
{
    return toQStringList(ToolPlaces::ipCandidates());
}

bool DependencyStatus::isRootOwnedProgram(const QString& path)
{
    // The helper's own rule: it runs nothing that anyone but root could change.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0
           && (st.st_mode & S_IXUSR) != 0;
}

QStringList DependencyStatus::toolFolders()
{
    return toQStringList(ToolPlaces::toolFolders());
}

QStringList DependencyStatus::packageManagerCandidates()
{
    return {QStringLiteral("/usr/bin/apt-get")};
}

QStringList DependencyStatus::firewallToolFolders()
{
    // Only the system's own folders, where Debian's nftables and iptables put them.
    return {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
}

QStringList DependencyStatus::missingExtraPackages() const
{
    QStringList packages;
    if (!firewallToolInstalled)
        packages << QStringLiteral("nftables");
    // openresolv rather than Debian's resolvconf: it keeps a resolv.conf that
    // another program writes, and hands it back when the last tunnel is down.
    if (!resolvconfInstalled)
        packages << QStringLiteral("openresolv");
    return packages;
}

bool DependencyStatus::checkCommandLineTools()
{
    return checkCommandLineTools(Probes::system());
}

DependencyStatus DependencyStatus::detect()
{
    return detect(Probes::system());
}

bool DependencyStatus::checkCommandLineTools(const Probes& probes)
{
    // Nothing is built here from source: what counts are the tools the helper runs.
    if (!probes.developerToolsSelector)
        return anyRootOwned(probes, bashCandidates()) && anyRootOwned(probes, ipCandidates());
    const std::optional<ProgramOutput> result = probes.run(*probes.developerToolsSelector, {QStringLiteral("-p")});
    if (!result)
        return false;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(result->output);
    if (decoder.hasError())
        text.clear();
    const QString path = trimmedBlanksAndLineBreaks(text);
    return result->exitStatus == 0 && !path.isEmpty() && probes.exists(path);
}

DependencyStatus DependencyStatus::detect(const Probes& probes)
{
    DependencyStatus status;
    status.commandLineToolsInstalled = checkCommandLineTools(probes);
    status.bashInstalled = anyRootOwned(probes, bashCandidates());
    status.ipInstalled = anyRootOwned(probes, ipCandidates());
    status.wgQuickInstalled = existsInAnyFolder(probes, QStringLiteral("wg-quick"));
    status.wireguardGoInstalled = existsInAnyFolder(probes, QStringLiteral("wireguard-go"));
    // wg-quick routes a default route through nft where it has it, else through
    // iptables-restore and, for IPv6, ip6tables-restore.
    const QStringList firewallFolders = firewallToolFolders();
    status.firewallToolInstalled =
        existsInAnyFolder(probes, QStringLiteral("nft"), firewallFolders)
        || (existsInAnyFolder(probes, QStringLiteral("iptables-restore"), firewallFolders)
            && existsInAnyFolder(probes, QStringLiteral("ip6tables-restore"), firewallFolders));
    // wg-quick runs "resolvconf -a NAME" for a DNS line, whoever provides it;
    // systemd-resolved's is a link to resolvectl, which counts when it leads
    // somewhere.
    status.resolvconfInstalled = existsInAnyFolder(probes, QStringLiteral("resolvconf"), firewallFolders);
    const QStringList managers = packageManagerCandidates();
    for (const QString& candidate : managers) {
        if (probes.exists(candidate)) {
            status.homebrewPath = candidate;
            break;
        }
    }
    return status;
}

std::optional<DependencyStatus::ProgramOutput> DependencyStatus::runProgram(const QString& program,
                                                                            const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return std::nullopt;
    process.closeWriteChannel();

    ProgramOutput result;
    while (process.waitForReadyRead(-1))
        result.output += process.readAllStandardOutput();
    process.waitForFinished(-1);
    result.output += process.readAllStandardOutput();
    // A child ended by a signal has no exit status of its own; never count it as 0.
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
