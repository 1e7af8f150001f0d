/*
 * Tests dependency detection by handing DependencyStatus::detect and checkCommandLineTools a
 * Probes set built from a FakeMachine. The fake holds the paths that count as present, one canned
 * answer for the selector program, and records of what was looked up and run. Each test fills a
 * fresh fake, calls detect, and compares the resulting flags, the package-manager path and the
 * derived predicates with a table of cases. A few tests use the real system instead:
 * isRootOwnedProgram on real files, Probes::system().exists on links, runProgram with /bin/sh, and
 * a whole-machine check that skips itself unless the expected packages are installed.
 */
#include "DependencyStatus.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The only program the fake's run accepts with "-p"; any other program or argument list fails the
// EXPECTs inside the run lambda.
const QString kSelector = QStringLiteral("/usr/bin/xcode-select");

// A machine made of a set of existing paths and one answer of the selector.
struct FakeMachine {
    // exists answers by exact string membership in this set, so a path counts only if it is
    // spelled exactly as detect builds it.
    QSet<QString> paths;
    // Returned unchanged by every run call; nullopt makes the run look like a program that could
    // not be started.
    std::optional<DependencyStatus::ProgramOutput> selectorAnswer;
    // When false, probes() leaves developerToolsSelector unset, which the Linux tests rely on to
    // show that detect runs nothing.
    bool withSelector = true;
    // Every path passed to exists, in call order, so a test can see where a folder search stopped.
    QStringList looked;
    // Counts calls to run; the Linux test expects it to stay 0.
    int runs = 0;

    // The lambdas capture this, so the FakeMachine must outlive the returned Probes; every test
    // keeps it alive until after detect returns.
    DependencyStatus::Probes probes()
    {
        DependencyStatus::Probes probes;
        probes.run = [this](const QString& program,
                            const QStringList& arguments) -> std::optional<DependencyStatus::ProgramOutput> {
            ++runs;
            EXPECT_EQ(program, kSelector);
            EXPECT_EQ(arguments, QStringList{QStringLiteral("-p")});
            return selectorAnswer;
        };
        probes.exists = [this](const QString& path) {
            looked << path;
            return paths.contains(path);
        };
        if (withSelector)
            probes.developerToolsSelector = kSelector;
        return probes;
    }
};

TEST(DependencyStatus, DeveloperToolsCheck)
{
    const QString folder = QStringLiteral("/Library/Developer/CommandLineTools");
    struct Case {
        const char* name;
        std::optional<DependencyStatus::ProgramOutput> answer;
        bool folderExists;
        bool expected;
    };
    // With a selector, the result is true only when the status is 0, the printed text, once
    // trimmed of surrounding whitespace, is valid UTF-8 and names a folder that exists. For
    // example, a good path with status 2, or a good path whose folder is absent, both give false.
    const std::vector<Case> cases = {
        {"cannot be started", std::nullopt, true, false},
        {"path and line break, folder there", DependencyStatus::ProgramOutput{0, folder.toUtf8() + "\n"}, true, true},
        {"blanks, tabs and CR LF around it",
         DependencyStatus::ProgramOutput{0, " \t" + folder.toUtf8() + "\xc2\xa0\r\n"}, true, true},
        {"non-zero status while printing a path", DependencyStatus::ProgramOutput{2, folder.toUtf8() + "\n"}, true,
         false},
        {"path that no longer exists", DependencyStatus::ProgramOutput{0, folder.toUtf8() + "\n"}, false, false},
        {"not valid UTF-8", DependencyStatus::ProgramOutput{0, folder.toUtf8() + "\xff\n"}, true, false},
        {"empty output with status 0", DependencyStatus::ProgramOutput{0, ""}, true, false},
        {"only a line break", DependencyStatus::ProgramOutput{0, "\n"}, true, false},
    };
    for (const Case& c : cases) {
        // A new fake per case, so neither the answer nor the folder carries over from an earlier
        // case.
        FakeMachine machine;
        machine.selectorAnswer = c.answer;
        if (c.folderExists)
            machine.paths << folder;
        EXPECT_EQ(DependencyStatus::checkCommandLineTools(machine.probes()), c.expected) << c.name;
    }
}

// Linux builds nothing from source: its command-line tools are what the
// helper runs for every tunnel, bash and ip, where root alone may change them.
TEST(DependencyStatus, LinuxNeedsNoDeveloperToolsButTheHelpersOwnTools)
{
    // rootOwned paths exist and pass the root-owned probe; usersOwn paths exist but fail it. bash
    // is found in /usr/bin or /bin and ip in /usr/sbin or /sbin; a copy in /usr/local/bin does not
    // count even when root owns it, as the last case shows.
    const struct {
        const char* name;
        QStringList rootOwned;
        QStringList usersOwn;
        bool bash, ip;
    } cases[] = {
        {"both in Debian's places", {QStringLiteral("/usr/bin/bash"), QStringLiteral("/usr/sbin/ip")}, {}, true, true},
        {"the older places", {QStringLiteral("/bin/bash"), QStringLiteral("/sbin/ip")}, {}, true, true},
        {"no ip", {QStringLiteral("/usr/bin/bash")}, {}, true, false},
        {"no bash", {QStringLiteral("/usr/sbin/ip")}, {}, false, true},
        {"a bash anyone may change does not count",
         {QStringLiteral("/usr/sbin/ip")},
         {QStringLiteral("/usr/local/bin/bash")},
         false,
         true},
        {"ip where the helper never looks",
         {QStringLiteral("/usr/bin/bash"), QStringLiteral("/usr/local/bin/ip")},
         {},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        // Without a selector, the command-line-tools result is bash && ip rather than a selector's
        // answer.
        machine.withSelector = false;
        for (const QString& path : c.rootOwned + c.usersOwn)
            machine.paths << path;
        DependencyStatus::Probes probes = machine.probes();
        // A copy the lambda can capture by value, so the probe owns its own list.
        const QStringList rootOwned = c.rootOwned;
        // Replaces the rootOwnedProgram that probes() leaves with one that accepts only this
        // case's rootOwned paths.
        probes.rootOwnedProgram = [rootOwned](const QString& path) { return rootOwned.contains(path); };
        const DependencyStatus status = DependencyStatus::detect(probes);
        EXPECT_EQ(status.bashInstalled, c.bash);
        EXPECT_EQ(status.ipInstalled, c.ip);
        // The flag from detect, a direct checkCommandLineTools call and baseToolsPresent must all
        // agree, e.g. false in "no ip".
        EXPECT_EQ(status.commandLineToolsInstalled, c.bash && c.ip);
        EXPECT_EQ(DependencyStatus::checkCommandLineTools(probes), c.bash && c.ip);
        EXPECT_EQ(status.baseToolsPresent(), c.bash && c.ip);
    }
    // An empty fake with no selector: detect must finish without a single run call.
    FakeMachine machine;
    machine.withSelector = false;
    DependencyStatus::detect(machine.probes());
    EXPECT_EQ(machine.runs, 0) << "no developer tools are asked for";
    // Debian always has both, root's own.
    EXPECT_TRUE(DependencyStatus::checkCommandLineTools());
}

// The helper's rule for what root may run, on real files.
TEST(DependencyStatus, RootOwnedProgram)
{
    // /bin/sh is expected to be root's on the test machine, while a missing path and a folder are
    // refused.
    EXPECT_TRUE(DependencyStatus::isRootOwnedProgram(QStringLiteral("/bin/sh")));
    EXPECT_FALSE(DependencyStatus::isRootOwnedProgram(QStringLiteral("/nonexistent/pellvesk/bash")));
    EXPECT_FALSE(DependencyStatus::isRootOwnedProgram(QStringLiteral("/usr/bin"))) << "a folder is no program";
    // A file the test's own user creates, so its owner is whoever runs the tests.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath(QStringLiteral("bash"));
    QFile file(own);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Write permission for others must be refused whoever owns the file, which keeps this check
    // valid even when the tests run as root.
    ASSERT_TRUE(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::WriteOther | QFileDevice::ExeOther));
    EXPECT_FALSE(DependencyStatus::isRootOwnedProgram(own)) << "writable by others";
    // With others' write removed, only ownership decides the result.
    ASSERT_TRUE(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Ours: root's only when we are root.
    EXPECT_EQ(DependencyStatus::isRootOwnedProgram(own), ::geteuid() == 0);
}

TEST(DependencyStatus, SelectorThatCannotStartLeavesTheRestFilled)
{
    // A selector that cannot start only clears commandLineToolsInstalled; the other lookups still
    // run and fill their fields.
    FakeMachine machine;
    machine.selectorAnswer = std::nullopt;
    machine.paths = {QStringLiteral("/usr/bin/wg-quick"), QStringLiteral("/usr/local/bin/wireguard-go"),
                     QStringLiteral("/usr/bin/apt-get")};
    const DependencyStatus status = DependencyStatus::detect(machine.probes());
    EXPECT_FALSE(status.commandLineToolsInstalled);
    EXPECT_TRUE(status.wgQuickInstalled);
    EXPECT_TRUE(status.wireguardGoInstalled);
    // homebrewPath holds the package manager's path, here apt-get's.
    EXPECT_EQ(status.homebrewPath, QStringLiteral("/usr/bin/apt-get"));
}

TEST(DependencyStatus, ToolsAreFoundInEachFolder)
{
    const QStringList folders = {QStringLiteral("/usr/bin"), QStringLiteral("/opt/homebrew/bin"),
                                 QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/local/bin")};
    // The search order of the folders is fixed, and the search-stop test below depends on it.
    EXPECT_EQ(DependencyStatus::toolFolders(), folders);
    // Each folder on its own is enough for wg-quick, and the two tools are found independently of
    // each other.
    for (const QString& folder : folders) {
        FakeMachine machine;
        machine.withSelector = false;
        machine.paths = {folder + QStringLiteral("/wg-quick")};
        const DependencyStatus status = DependencyStatus::detect(machine.probes());
        EXPECT_TRUE(status.wgQuickInstalled) << folder.toStdString();
        EXPECT_FALSE(status.wireguardGoInstalled) << folder.toStdString();
        // wg-quick without any package manager still counts.
        EXPECT_FALSE(status.homebrewPath.has_value());
    }
    // The same for wireguard-go, with wg-quick absent this time.
    for (const QString& folder : folders) {
        FakeMachine machine;
        machine.withSelector = false;
        machine.paths = {folder + QStringLiteral("/wireguard-go")};
        const DependencyStatus status = DependencyStatus::detect(machine.probes());
        EXPECT_FALSE(status.wgQuickInstalled) << folder.toStdString();
        EXPECT_TRUE(status.wireguardGoInstalled) << folder.toStdString();
    }
}

TEST(DependencyStatus, SearchStopsAtTheFirstFolderThatHasIt)
{
    FakeMachine machine;
    machine.withSelector = false;
    // wg-quick sits in /usr/bin, the first folder, and also in /opt/local/bin, the last.
    machine.paths = {QStringLiteral("/usr/bin/wg-quick"), QStringLiteral("/opt/local/bin/wg-quick")};
    DependencyStatus::detect(machine.probes());
    EXPECT_TRUE(machine.looked.contains(QStringLiteral("/usr/bin/wg-quick")));
    // Neither later folder is asked about, not even /opt/local/bin where the file also exists.
    EXPECT_FALSE(machine.looked.contains(QStringLiteral("/opt/homebrew/bin/wg-quick")));
    EXPECT_FALSE(machine.looked.contains(QStringLiteral("/opt/local/bin/wg-quick")));
}

TEST(DependencyStatus, PackageManagerIsAptOnly)
{
    FakeMachine machine;
    machine.withSelector = false;
    // Homebrew on Linux would not know Debian's package names.
    machine.paths = {QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/usr/local/bin/brew")};
    EXPECT_FALSE(DependencyStatus::detect(machine.probes()).homebrewPath.has_value());
    // Only /usr/bin/apt-get fills it.
    machine.paths << QStringLiteral("/usr/bin/apt-get");
    EXPECT_EQ(DependencyStatus::detect(machine.probes()).homebrewPath, QStringLiteral("/usr/bin/apt-get"));
}

// wg-quick routes a default route through nft, or through iptables-restore
// and ip6tables-restore; only the system's own folders count.
TEST(DependencyStatus, FirewallTool)
{
    // Only these four folders are searched for the firewall tools, in this order.
    EXPECT_EQ(DependencyStatus::firewallToolFolders(),
              (QStringList{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                           QStringLiteral("/bin")}));
    // Every other tool is present, so only the firewall paths differ between cases; resolvconf is
    // in this list too.
    const QStringList wireGuard = {QStringLiteral("/usr/bin/wg-quick"), QStringLiteral("/usr/bin/wireguard-go"),
                                   QStringLiteral("/usr/bin/bash"), QStringLiteral("/usr/sbin/ip"),
                                   QStringLiteral("/usr/sbin/resolvconf")};
    // nft in any one of the four folders is enough. iptables-restore counts only together with
    // ip6tables-restore, and the two may sit in different folders (/usr/sbin and /sbin). Copies
    // under /usr/local or /opt never count.
    const struct {
        const char* name;
        QStringList paths;
        bool expected;
    } cases[] = {
        {"nft in /usr/sbin", {QStringLiteral("/usr/sbin/nft")}, true},
        {"nft in /sbin", {QStringLiteral("/sbin/nft")}, true},
        {"nft in /bin", {QStringLiteral("/bin/nft")}, true},
        {"both restore tools",
         {QStringLiteral("/usr/sbin/iptables-restore"), QStringLiteral("/sbin/ip6tables-restore")},
         true},
        {"IPv4 only: ::/0 would fail", {QStringLiteral("/usr/sbin/iptables-restore")}, false},
        {"IPv6 only", {QStringLiteral("/usr/sbin/ip6tables-restore")}, false},
        {"nft where users may put programs",
         {QStringLiteral("/usr/local/bin/nft"), QStringLiteral("/usr/local/sbin/nft"),
          QStringLiteral("/opt/homebrew/bin/nft")},
         false},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        machine.withSelector = false;
        machine.paths = QSet<QString>(wireGuard.begin(), wireGuard.end());
        for (const QString& path : c.paths)
            machine.paths << path;
        const DependencyStatus status = DependencyStatus::detect(machine.probes());
        EXPECT_EQ(status.firewallToolInstalled, c.expected);
        // toolsPresent follows the firewall flag here because resolvconf is already present in the
        // shared list.
        EXPECT_EQ(status.toolsPresent(), c.expected);
        // Without one only the tunnels that take every route cannot come up.
        EXPECT_TRUE(status.tunnelToolsPresent());
    }
}

// wg-quick hands a DNS line to resolvconf, whoever provides it: openresolv and
// Debian's resolvconf put it in /sbin (/usr/sbin), systemd-resolved a link
// to resolvectl in /usr/bin or /usr/sbin. Only the system's own folders count.
TEST(DependencyStatus, Resolvconf)
{
    // Neither resolvconf nor nft is in this list, so each case adds what it tests.
    const QStringList tunnelTools = {QStringLiteral("/usr/bin/wg-quick"), QStringLiteral("/usr/bin/wireguard-go"),
                                     QStringLiteral("/usr/bin/bash"), QStringLiteral("/usr/sbin/ip")};
    // missingExtras lists package names with nftables before openresolv. resolvconf in /sbin,
    // /usr/sbin or /usr/bin counts, while copies under /usr/local or /opt do not.
    const struct {
        const char* name;
        QStringList paths;
        bool resolvconf;
        QStringList missingExtras;
    } cases[] = {
        {"openresolv or Debian's resolvconf",
         {QStringLiteral("/sbin/resolvconf"), QStringLiteral("/usr/sbin/nft")},
         true,
         {}},
        {"in /usr/sbin", {QStringLiteral("/usr/sbin/resolvconf"), QStringLiteral("/usr/sbin/nft")}, true, {}},
        {"systemd-resolved's link", {QStringLiteral("/usr/bin/resolvconf"), QStringLiteral("/usr/sbin/nft")}, true, {}},
        {"none", {QStringLiteral("/usr/sbin/nft")}, false, {QStringLiteral("openresolv")}},
        {"where users may put programs",
         {QStringLiteral("/usr/local/sbin/resolvconf"), QStringLiteral("/usr/local/bin/resolvconf"),
          QStringLiteral("/opt/homebrew/bin/resolvconf"), QStringLiteral("/usr/sbin/nft")},
         false,
         {QStringLiteral("openresolv")}},
        {"neither resolvconf nor a firewall tool",
         {},
         false,
         {QStringLiteral("nftables"), QStringLiteral("openresolv")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        machine.withSelector = false;
        machine.paths = QSet<QString>(tunnelTools.begin(), tunnelTools.end());
        for (const QString& path : c.paths)
            machine.paths << path;
        const DependencyStatus status = DependencyStatus::detect(machine.probes());
        EXPECT_EQ(status.resolvconfInstalled, c.resolvconf);
        EXPECT_EQ(status.missingExtraPackages(), c.missingExtras);
        // toolsPresent is true exactly when no extra package is missing.
        EXPECT_EQ(status.toolsPresent(), c.missingExtras.isEmpty());
        // Without them every tunnel comes up but those with a DNS line (or a full route).
        EXPECT_TRUE(status.tunnelToolsPresent());
        // With the tunnel tools present, onlyExtrasMissing is true exactly when some extra is
        // missing.
        EXPECT_EQ(status.onlyExtrasMissing(), !c.missingExtras.isEmpty());
    }
    // Where the tunnel tools themselves are missing, the run installs them: not "only extras".
    FakeMachine bare;
    bare.withSelector = false;
    // An empty machine lacks extras too, but it is the missing tunnel tools that make this false.
    EXPECT_FALSE(DependencyStatus::detect(bare.probes()).onlyExtrasMissing());
}

TEST(DependencyStatus, RealExistenceTest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The real probe, copied out of a Probes value so it can be called directly.
    const auto exists = DependencyStatus::Probes::system().exists;
    const QString folder = dir.filePath(QStringLiteral("wireguard-go"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A folder counts as existing, not only a file.
    EXPECT_TRUE(exists(folder));
    ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("link"))));
    EXPECT_TRUE(exists(dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
    // Existence follows links: a link to the folder counts, while a link whose target is gone does
    // not.
    EXPECT_FALSE(exists(dir.filePath(QStringLiteral("dangling"))));
    EXPECT_FALSE(exists(dir.filePath(QStringLiteral("missing"))));
}

TEST(DependencyStatus, RunProgramReadsEverythingBeforeWaiting)
{
    // Several pipe buffers' worth: a runner that waited first would never return.
    const auto large = DependencyStatus::runProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("head -c 1000000 /dev/zero; echo oops >&2; exit 4")});
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->exitStatus, 4);
    EXPECT_EQ(large->output.size(), 1000000);  // standard error is not in it

    // A program that cannot be started yields nullopt, not an exit status.
    EXPECT_FALSE(DependencyStatus::runProgram(QStringLiteral("/nonexistent/pellvesk-selector"), {}).has_value());

    // The shell kills itself after printing "/", so the caller still gets a value, with a non-zero
    // status.
    const auto killed = DependencyStatus::runProgram(QStringLiteral("/bin/sh"),
                                                     {QStringLiteral("-c"), QStringLiteral("echo /; kill -9 $$")});
    ASSERT_TRUE(killed.has_value());
    EXPECT_NE(killed->exitStatus, 0);
}

TEST(DependencyStatus, ThisMachine)
{
    // The reference system has Debian's WireGuard packages (scripts/bootstrap installs them).
    if (!QFile::exists(QStringLiteral("/usr/bin/apt-get")) || !QFile::exists(QStringLiteral("/usr/bin/wg-quick"))
        || !QFile::exists(QStringLiteral("/usr/bin/wireguard-go")))
        GTEST_SKIP() << "needs apt-get, wg-quick and wireguard-go in /usr/bin";
    // With no arguments detect looks at the real machine.
    const DependencyStatus status = DependencyStatus::detect();
    EXPECT_TRUE(status.commandLineToolsInstalled);
    EXPECT_TRUE(status.wgQuickInstalled);
    EXPECT_TRUE(status.wireguardGoInstalled);
    EXPECT_EQ(status.homebrewPath, QStringLiteral("/usr/bin/apt-get"));
    // Whether this machine has a firewall tool is its own business; detection
    // must agree with the files.
    const bool nft = QFile::exists(QStringLiteral("/usr/sbin/nft")) || QFile::exists(QStringLiteral("/sbin/nft"));
    const bool restore = QFile::exists(QStringLiteral("/usr/sbin/iptables-restore"))
                         && QFile::exists(QStringLiteral("/usr/sbin/ip6tables-restore"));
    // The firewall flag must agree with what the files on this machine say.
    EXPECT_EQ(status.firewallToolInstalled, nft || restore);
    // resolvconf is checked in the same folders the fake tests use, plus /bin.
    const bool resolvconf =
        QFile::exists(QStringLiteral("/usr/sbin/resolvconf")) || QFile::exists(QStringLiteral("/sbin/resolvconf"))
        || QFile::exists(QStringLiteral("/usr/bin/resolvconf")) || QFile::exists(QStringLiteral("/bin/resolvconf"));
    EXPECT_EQ(status.resolvconfInstalled, resolvconf);
}

}  // namespace
