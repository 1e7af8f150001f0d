#include "UpdateManager.h"

#include "BoundedFile.h"

#include "Async.h"
#include "PlainFileName.h"
#include "SwapScript.h"
#include "UpdateError.h"
#include "UpdateWorkFolder.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <exception>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Whether process pid runs the shell script at scriptPath (its first argument).
bool runsScript(qint64 pid, const QString& scriptPath)
{
    // The script's command line is a few paths; a longer one is another program's.
    const BoundedFile::Result cmdline =
        BoundedFile::read(QStringLiteral("/proc/%1/cmdline").arg(pid), BoundedFile::smallLimit);
    if (!cmdline)
        return false;
    const QList<QByteArray> arguments = cmdline.data.split('\0');
    return arguments.size() > 1 && arguments.at(1) == QFile::encodeName(scriptPath);
}

constexpr std::chrono::milliseconds quitDelay = 600ms;
// How long the program may take to end once asked before the swap is called off.
constexpr std::chrono::milliseconds quitGrace = 10s;

// Whether a folder is this user's place alone: its own, and nobody else may
// write in it, or only put names of their own beside `inside`, which is the
// user's too (the sticky bit).
bool isOwnPlace(const struct stat& folder, const struct stat& inside)
{
    if (folder.st_uid != geteuid())
        return false;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return (folder.st_mode & S_ISVTX) != 0 && inside.st_uid == geteuid();
}

}  // namespace

std::optional<QString> UpdateManager::selfReplacementRefusal() const
{
    // A path whose bytes are no text could not be named again for the swap.
    if (!m_running.pathIsExact())
        return manualInstallText(unreadablePathText());
    const QString folder = m_running.path();
    const QString parent = QFileInfo(folder).absolutePath();
    if (access(QFile::encodeName(folder).constData(), W_OK) != 0
        || access(QFile::encodeName(parent).constData(), W_OK) != 0)
        return manualInstallText();
    // The swap moves the whole folder aside: it must be PellVesk's own, never a
    // prefix such as /usr/local that other programs share.
    if (!Bundle::isInstallFolder(folder) || m_running.identifier() != Bundle::applicationIdentifier())
        return manualInstallText();
    // Where another account may write, it could put its own things where the
    // swap copies and runs the new release.
    struct stat install {};
    struct stat above {};
    if (lstat(QFile::encodeName(folder).constData(), &install) != 0
        || lstat(QFile::encodeName(parent).constData(), &above) != 0)
        return manualInstallText();
    if (!isOwnPlace(above, install))
        return manualInstallText(sharedFolderText(parent));
    if (!isOwnPlace(install, install))
        return manualInstallText(sharedFolderText(folder));
    return std::nullopt;
}

QCoro::Task<> UpdateManager::install()
{
    if (!m_available)
        co_return;
    const UpdateManifest manifest = *m_available;
    if (m_state.is(State::Case::installing) || m_state.is(State::Case::downloading))
        co_return;
    if (shouldInstall && !shouldInstall())
        co_return;
    // The query let only such addresses through; the browser gets none other either.
    if (!isAcceptedPackageAddress(manifest.url)) {
        setState(State::failed(updateFailedText(UpdateError::invalidSignature(host()).errorDescription())));
        co_return;
    }
    if (const std::optional<QString> refusal = selfReplacementRefusal()) {
        m_seams.openUrl(manifest.url);
        setState(State::failed(*refusal));
        co_return;
    }
    m_swapFailure.clear();
    setState(State::downloading(0));

    QPointer<UpdateManager> self(this);
    QString work;
    try {
        if (!isPlainFileName(manifest.fileName))
            throw UpdateError::notAnApp();
        work = UpdateWorkFolder::create();
        const QString package = work + QLatin1Char('/') + manifest.fileName;
        auto downloading = download(manifest.url, package, manifest.size);
        co_await downloading;
        if (!self)
            co_return;

        setState(State::installing());
        auto verification = [package, manifest, into = work + QStringLiteral("/neu"),
                             publicKey = m_configuration.publicKey, identifier = m_running.identifier()] {
            std::pair<QString, std::exception_ptr> outcome;
            try {
                outcome.first = verifyPackage(package, manifest, into, publicKey, identifier);
            } catch (...) {
                outcome.second = std::current_exception();
            }
            return outcome;
        };
        const auto verified = co_await Async::runBlocking(std::move(verification));
        if (!self)
            co_return;
        if (verified.second)
            std::rethrow_exception(verified.second);
        launchSwapScript(m_running.path(), verified.first, work);
    } catch (const std::exception& error) {
        if (const auto* update = dynamic_cast<const UpdateError*>(&error);
            update && update->kind() == UpdateError::Kind::tool)
            qWarning().noquote() << "[PellVesk] update: not installed:" << update->logDetail();
        UpdateWorkFolder::remove(work);
        setState(State::failed(updateFailedText(localizedDescription(error))));
        co_return;
    }

    auto pause = m_seams.delay(quitDelay);
    co_await pause;
    if (!self)
        co_return;
    m_seams.quit();
    // Reached only while the program still runs: it did not agree to end.
    // The script must not swap whenever it ends later.
    auto grace = m_seams.delay(quitGrace);
    co_await grace;
    if (!self)
        co_return;
    // Should the signal not arrive (the script ended already: ESRCH), removing
    // the work folder takes the new folder away from it, and a script that
    // still ran would find nothing to copy and put the old folder back.
    // The script is no child of ours: its pid may have gone to another
    // process since, so it is signalled only while it still runs our script.
    if (m_swapScriptPid > 0 && runsScript(m_swapScriptPid, work + QLatin1Char('/') + SwapScript::fileName()))
        ::kill(pid_t(m_swapScriptPid), SIGTERM);
    UpdateWorkFolder::remove(work);
    setState(State::failed(updateFailedText(couldNotQuitText(appName()))));
}
