/*
 * Tests when an install may be replaced in place, and that the swap script cannot be made to run a
 * program another account planted near the install. UpdateManager must refuse self-replacement
 * where other accounts may write to the install or its parent. It then opens the package in the
 * browser instead, and it does the same when the install's path is not text. Helpers set modes,
 * hand trees to an account with chown and start commands under another uid through setpriv. The
 * cases that change owners need root and skip themselves, or their row, without it.
 */
#include "EventLoopWait.h"
#include "update/SwapScript.h"
#include "update/UpdateManager.h"
#include "update/UpdateWorkFolder.h"
#include "UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another account of the machine, for the tests that need root.
constexpr uid_t victim = 4100;
constexpr uid_t attacker = 4101;

// True only when chmod succeeds; the path goes through QFile::encodeName, so it works for any file
// name Qt can encode.
bool setMode(const QString& path, mode_t mode)
{
    return chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The -- keeps a path beginning with '-' from being read as an option. The tree gets the uid as
// both owner and group, and the result is true only on exit status 0.
bool chownTree(const QString& path, uid_t uid)
{
    return QProcess::execute(QStringLiteral("chown"),
                             {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(uid), QStringLiteral("--"), path})
           == 0;
}

// A program run as `uid` (setpriv), with `environment`.
QProcess* startAs(uid_t uid, const QStringList& command, const QProcessEnvironment& environment)
{
    // The caller owns the returned process; it is started but not waited for. Merged channels let
    // readAll return errors together with output.
    auto* process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Real and effective uid and gid are both set to the given number and supplementary groups are
    // dropped, so the command has only that account's rights.
    process->start(QStringLiteral("setpriv"),
                   QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                               QStringLiteral("--clear-groups"), QStringLiteral("--")}
                       + command);
    return process;
}

class UpdateSharedFolder : public UpdateFixture {};

}  // namespace

TEST_F(UpdateSharedFolder, OnlyAPlaceOfTheUsersOwnIsReplacedInPlace)
{
    ScopedKitLanguage language("en");
    const QString parent = temp.path() + QStringLiteral("/apps");
    const QString install = parent + QStringLiteral("/PellVesk");
    const struct {
        const char* what;
        mode_t parentMode;
        mode_t installMode;
        // Another account owns the parent (needs root).
        bool parentOfAnother;
        // The folder the sentence names; none: the install replaces itself.
        const QString* named;
    } rows[] = {
        {"a folder of the user's alone", 0755, 0755, false, nullptr},
        {"a private folder", 0700, 0700, false, nullptr},
        {"a parent every account may write", 0777, 0755, false, &parent},
        {"a parent the group may write", 0775, 0755, false, &parent},
        {"a sticky parent of the user's", 01777, 0755, false, nullptr},
        {"an install every account may write", 0755, 0777, false, &install},
        {"an install the group may write", 0755, 0775, false, &install},
        {"a sticky parent of another account (as /tmp)", 01777, 0755, true, &parent},
        {"a parent of another account that the user may write", 0777, 0755, true, &parent},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Rows needing another owner are reported as skipped and left out, and the rest still run.
        if (row.parentOfAnother && geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << row.what << ": needs root to give the folder to another account\n";
            continue;
        }
        // Each row starts from a new parent and install folder.
        QDir(parent).removeRecursively();
        ASSERT_TRUE(makeInstallFolder(install, QStringLiteral("1.2"), QStringLiteral("10")));
        ASSERT_TRUE(setMode(install, row.installMode));
        ASSERT_TRUE(setMode(parent, row.parentMode));
        if (row.parentOfAnother) {
            ASSERT_EQ(chown(QFile::encodeName(parent).constData(), attacker, attacker), 0);
        }
        UpdateManagerTestAccess::Options options;
        options.runningInstall = Bundle(install);
        const auto updates = manager(std::move(options));
        const std::optional<QString> refusal = UpdateManagerTestAccess::selfReplacementRefusal(*updates);
        if (!row.named) {
            EXPECT_EQ(refusal, std::nullopt);
        } else {
            // The refusal is the manual-install sentence naming the folder others may write: the
            // parent for a writable parent, or a sticky one owned by another account, and the
            // install itself when the install is writable.
            EXPECT_EQ(refusal, UpdateManager::manualInstallText(UpdateManager::sharedFolderText(*row.named)));
        }
        // Back to an ordinary mode before the next row removes the tree.
        setMode(parent, 0755);
    }

    // What the user reads, and the browser gets the package.
    QDir(parent).removeRecursively();
    ASSERT_TRUE(makeInstallFolder(install, QStringLiteral("1.2"), QStringLiteral("10")));
    // A parent every account may write, so install() must refuse to replace the app in place.
    ASSERT_TRUE(setMode(parent, 0777));
    UpdateManagerTestAccess::Options options;
    options.runningInstall = Bundle(install);
    QList<QUrl> opened;
    // The browser is stood in for, so the opened URL can be checked.
    options.openUrl = [&](const QUrl& url) { opened.append(url); };
    const auto updates = manager(std::move(options));
    UpdateManagerTestAccess::setAvailable(*updates, release);
    await(updates->install());
    setMode(parent, 0755);
    EXPECT_EQ(updates->state().text(), QStringLiteral("Other accounts may write to “") + parent
                                           + QStringLiteral("”. The app is not allowed to replace itself where it is. "
                                                            "The package opens in your browser – please install it by "
                                                            "hand."));
    EXPECT_EQ(opened, QList<QUrl>{release.url});
    // The package is handed to the browser only and never downloaded by the manager.
    EXPECT_EQ(server.downloadCount(), 0);
    {
        ScopedKitLanguage german("de");
        EXPECT_EQ(UpdateManager::manualInstallText(UpdateManager::sharedFolderText(QStringLiteral("/srv/apps"))),
                  QStringLiteral("Auch andere Konten dürfen in „/srv/apps“ schreiben. Die App darf sich an ihrem Ort "
                                 "nicht selbst ersetzen. Das Paket wird im Browser geladen – bitte von Hand "
                                 "installieren."));
    }
}

TEST_F(UpdateSharedFolder, AnotherAccountNeverGetsItsProgramIntoTheSwap)
{
    // Runs the real swap script as one account while a shell loop as another account keeps
    // planting folders, links and copies of a marker program under the staging names in a shared
    // sticky folder. In each of 20 rounds the marker must never run, the new release must be in
    // place and the work folder gone, and every entry left beside the install must belong to the
    // other account.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the swap as one account and the attack as another";
    // The victim's install in a sticky folder of its own, which the attacker
    // may write as well; the attacker's marker program must never run.
    QTemporaryDir base;
    ASSERT_TRUE(setMode(base.path(), 0755));
    const QString shared = base.path() + QStringLiteral("/shared");
    const QString install = shared + QStringLiteral("/PellVesk");
    const QString cache = base.path() + QStringLiteral("/cache");
    const QString markers = base.path() + QStringLiteral("/markers");
    const QString ran = markers + QStringLiteral("/ran");
    const QString prefix = SwapScript::stagingPrefix(install);
    ASSERT_TRUE(QDir().mkpath(markers));
    ASSERT_TRUE(setMode(markers, 0777));
    const QString release = base.path() + QStringLiteral("/release/PellVesk");
    ASSERT_TRUE(makeInstallFolder(release, QStringLiteral("1.3"), QStringLiteral("12"),
                                  QStringLiteral("com.pellvesk.app"), markers + QStringLiteral("/started-new")));
    // The snapshot the install must equal once the swap has finished.
    const QMap<QString, QByteArray> expected = folderSnapshot(release);

    // The attacker: its folder at the old fixed staging name with the marker
    // program where the exchange tool would be, and a loop that races the
    // fresh names with folders and links of its own and tries to write into
    // or move away whatever the swap makes.
    const QString evil = base.path() + QStringLiteral("/evil/libexec/pellvesk");
    ASSERT_TRUE(QDir().mkpath(evil));
    QFile tool(evil + QStringLiteral("/exchange-folders"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The planted program only appends its uid to the ran file, so any run of it shows up in the
    // check below.
    tool.write("#!/bin/sh\necho \"uid=$(id -u)\" >> '" + QFile::encodeName(ran) + "'\nexit 0\n");
    tool.close();
    ASSERT_TRUE(setMode(tool.fileName(), 0755));
    ASSERT_TRUE(chownTree(base.path() + QStringLiteral("/evil"), attacker));
    const QString stop = markers + QStringLiteral("/stop");
    // $1 is the shared folder, $2 the planted tree and $3 the stop file. Until the stop file
    // appears, each pass makes one more numbered folder and link, then fills and renames every
    // staging-named entry it does not own itself ([ -O ]).
    const QByteArray race =
        "cd \"$1\" || exit 1\n"
        "mkdir -p .PellVesk.nach-update && cp -a \"$2/libexec\" .PellVesk.nach-update/ 2>/dev/null\n"
        "i=0\n"
        "while [ ! -e \"$3\" ]; do\n"
        "  i=$((i + 1))\n"
        "  mkdir \".PellVesk.nach-update.$(printf '%08d' $i)\" 2>/dev/null\n"
        "  ln -s \"$2\" \".PellVesk.nach-update.L$(printf '%07d' $i)\" 2>/dev/null\n"
        "  for d in .PellVesk.nach-update.*; do\n"
        "    [ -O \"$d\" ] && continue\n"
        "    mkdir -p \"$d/libexec/pellvesk\" 2>/dev/null && cp \"$2/libexec/pellvesk/exchange-folders\" "
        "\"$d/libexec/pellvesk/\" 2>/dev/null\n"
        "    mv \"$d\" \"$d.gone\" 2>/dev/null\n"
        "  done\n"
        "done\n";

    QProcess ended;
    // The swap script is given the pid of a process that has already finished as its first
    // argument.
    ended.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const QString endedPid = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    // Cache and home point into the test's base folder for both accounts.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    environment.insert(QStringLiteral("HOME"), base.path());

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        QDir(shared).removeRecursively();
        QDir(cache).removeRecursively();
        QFile::remove(stop);
        QFile::remove(markers + QStringLiteral("/started-new"));
        ASSERT_TRUE(makeInstallFolder(install, QStringLiteral("1.2"), QStringLiteral("10")));
        // The work folder holds the copied release under neu and the swap script beside it, as the
        // script's arguments below name them.
        const QString work = cache + QStringLiteral("/PellVesk/VeskKit-Update-ROUND");
        ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/neu")));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), release,
                                                           work + QStringLiteral("/neu/PellVesk")}),
                  0);
        QFile script(work + QLatin1Char('/') + SwapScript::fileName());
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(SwapScript::text(QStringLiteral("PELL"), QStringLiteral("1.3")).toUtf8());
        script.close();
        // Owners and modes are set only after every file is in place: the cache private to its
        // owner, the shared folder sticky and writable by all.
        ASSERT_TRUE(chownTree(shared, victim));
        ASSERT_TRUE(chownTree(cache, victim));
        ASSERT_TRUE(setMode(cache, 0700));
        ASSERT_TRUE(setMode(shared, 01777));

        std::unique_ptr<QProcess> attack(
            startAs(attacker,
                    {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(race), QStringLiteral("sh"),
                     shared, base.path() + QStringLiteral("/evil"), stop},
                    environment));
        ASSERT_TRUE(attack->waitForStarted());
        // The swap starts only once the loop has made its folder at the staging path, so the race
        // is already on.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(SwapScript::stagingPath(install)); }, 10000));
        std::unique_ptr<QProcess> swap(startAs(victim,
                                               {QStringLiteral("/bin/sh"), script.fileName(), endedPid, install,
                                                work + QStringLiteral("/neu/PellVesk"), prefix, work},
                                               environment));
        ASSERT_TRUE(swap->waitForFinished(60000));
        EXPECT_EQ(swap->exitCode(), 0) << swap->readAll().toStdString();
        // Waits for the started-new marker the release install was made with; only then is the
        // loop told to stop.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(markers + QStringLiteral("/started-new")); }, 30000));
        QFile(stop).open(QIODevice::WriteOnly);
        ASSERT_TRUE(attack->waitForFinished(30000));

        EXPECT_FALSE(QFileInfo::exists(ran)) << readFile(ran).toStdString();
        EXPECT_EQ(folderSnapshot(install), expected) << "the update went in";
        EXPECT_FALSE(QFileInfo::exists(work)) << "the swap went through";
        // Hidden and system entries are listed too, so nothing the swap left behind in the shared
        // folder escapes the owner check.
        for (const QString& name :
             QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (name == QStringLiteral("PellVesk"))
                continue;
            struct stat status {};
            ASSERT_EQ(lstat(QFile::encodeName(shared + QLatin1Char('/') + name).constData(), &status), 0);
            EXPECT_EQ(status.st_uid, attacker) << name.toStdString() << ": only the attacker's own is left";
        }
        // The attacker's folder at the old name is left as it is.
        EXPECT_TRUE(
            QFileInfo::exists(SwapScript::stagingPath(install) + QStringLiteral("/libexec/pellvesk/exchange-folders")));
    }
}

TEST_F(UpdateSharedFolder, AnInstallWhosePathIsNoTextIsInstalledByHand)
{
    ScopedKitLanguage language("en");
    ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.2"), QStringLiteral("10")));
    // Byte 0xff is not valid UTF-8, so this path cannot be held as text. The folder is renamed
    // with the raw bytes, and the Bundle is built from them.
    const QByteArray odd = QFile::encodeName(temp.path()) + "/Pell\xffVesk";
    ASSERT_EQ(rename(QFile::encodeName(installFolder()).constData(), odd.constData()), 0);
    UpdateManagerTestAccess::Options options;
    options.runningInstall = Bundle::fromBytes(odd);
    QList<QUrl> opened;
    options.openUrl = [&](const QUrl& url) { opened.append(url); };
    const auto updates = manager(std::move(options));
    UpdateManagerTestAccess::setAvailable(*updates, release);
    // The manager refuses in-place replacement for this path and hands the package to the browser
    // instead.
    await(updates->install());
    // Put back where Qt can remove it.
    ASSERT_EQ(rename(odd.constData(), QFile::encodeName(installFolder()).constData()), 0);
    EXPECT_EQ(updates->state().text(),
              QStringLiteral("The app's path holds characters that cannot be read as text. The app is not allowed to "
                             "replace itself where it is. The package opens in your browser – please install it by "
                             "hand."));
    EXPECT_EQ(opened, QList<QUrl>{release.url});
    EXPECT_EQ(server.downloadCount(), 0);
    ScopedKitLanguage german("de");
    EXPECT_EQ(UpdateManager::unreadablePathText(),
              QStringLiteral("Der Pfad der App enthält Zeichen, die sich nicht als Text lesen lassen."));
}
