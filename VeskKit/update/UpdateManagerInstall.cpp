#include "UpdateManager.h"

#include "BoundedFile.h"

#include "Async.h"
#include "PlainFileName.h"
#include "SwapScript.h"
#include "UpdateError.h"
#include "UpdateManagerInternal.h"
#include "UpdateWorkFolder.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <exception>
#include <stdexcept>
#include <utility>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace UpdateManagerInternal;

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

}  // namespace

bool UpdateManager::canReplaceItself() const
{
    const QString folder = m_running.path();
    const QString parent = QFileInfo(folder).absolutePath();
    if (access(QFile::encodeName(folder).constData(), W_OK) != 0
        || access(QFile::encodeName(parent).constData(), W_OK) != 0)
        return false;
    // The swap moves the whole folder aside: it must be PellVesk's own, never a
    // prefix such as /usr/local that other programs share.
    if (!hasInstallLayout(folder))
        return false;
    const QFileInfo program(folder + QStringLiteral("/bin/pellvesk"));
    return program.isFile() && m_running.identifier() == Bundle::applicationIdentifier();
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
    if (!canReplaceItself()) {
        m_seams.openUrl(manifest.url);
        setState(State::failed(manualInstallText()));
        co_return;
    }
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
