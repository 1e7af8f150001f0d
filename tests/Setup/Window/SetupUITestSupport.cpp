/*
 * Builds the fakes behind the setup window tests. FakeMachine answers the setup model's probes
 * from its own set of paths. It records each shell run as a Call whose promise stays open until
 * the test finishes it, and the coroutine from awaitCall resumes only then. ManagerFixture places
 * a tunnel manager under temporary folders, optionally with a socket server acting as the helper,
 * and waits for the manager's first helper check. The free functions build tunnel lists, drop the
 * shared setup window between tests and fix the style and palette so pixel checks do not depend on
 * the host.
 */
#include "SetupUITestSupport.h"
#include "SetupWizard.h"
#include "TunnelManagerTestAccess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCoroFuture>
#include <QPalette>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

// Suspends until the test calls finish or finishAll on this call, then returns the status and
// output given there; holding the shared_ptr keeps the promise alive while the coroutine waits.
QCoro::Task<Shell::Result> awaitCall(std::shared_ptr<FakeMachine::Call> call)
{
    QFuture<Shell::Result> future = call->promise.future();
    co_await future;
    co_return future.result();
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
}

}  // namespace

void FakeMachine::Call::finish(int status, const QString& output)
{
    // A call the test already ended keeps its first result, so the destructor's finishAll can run
    // over calls a test has finished itself.
    if (promise.future().isFinished())
        return;
    promise.addResult(Shell::Result{status, output});
    promise.finish();
}

FakeMachine FakeMachine::withTools(bool wgQuick, bool wireguardGo, bool apt)
{
    FakeMachine machine;
    if (wgQuick)
        machine.paths << QStringLiteral("/usr/bin/wg-quick");
    if (wireguardGo)
        machine.paths << QStringLiteral("/usr/bin/wireguard-go");
    if (apt)
        machine.paths << QStringLiteral("/usr/bin/apt-get");
    // The four fixed tools are present whatever the flags; withTools(true, false) yields wg-quick,
    // apt-get and these four, six paths in all.
    machine.paths << QString::fromLatin1(firewallTool) << QString::fromLatin1(resolvconfTool);
    machine.paths << QString::fromLatin1(bashTool) << QString::fromLatin1(ipTool);
    return machine;
}

SetupEnvironment FakeMachine::environment()
{
    SetupEnvironment environment;
    // The lambdas capture this, so the machine must outlive the model built on this environment;
    // paths changed later are seen by the next probe, which the note tests rely on together with
    // refreshStatus.
    environment.probes.exists = [this](const QString& path) { return paths.contains(path); };
    // Every program probe reports no output.
    environment.probes.run = [](const QString&, const QStringList&) {
        return std::optional<DependencyStatus::ProgramOutput>();
    };
    // The shell environment argument is ignored; each run is recorded in calls with its line
    // callback and left running until the test finishes it.
    environment.runShell = [this](QString program, QStringList arguments, std::optional<Shell::Environment>,
                                  Shell::LineCallback onLine) {
        auto call = std::make_shared<Call>();
        call->program = program;
        call->arguments = arguments;
        call->onLine = onLine;
        call->promise.start();
        calls.push_back(call);
        return awaitCall(call);
    };
    environment.runsAsRoot = [this] { return root; };
    environment.processEnvironment = [] { return Shell::Environment{}; };
    return environment;
}

void FakeMachine::finishAll(int status, const QString& output)
{
    for (const auto& call : calls)
        call->finish(status, output);
}

ManagerFixture::ManagerFixture(bool helperInstalled, TunnelManager::Installer installer, bool helperRefuses,
                               bool programLeftBehind)
{
    *refuses = helperRefuses;
    if (helperInstalled || programLeftBehind)
        touch(helperPath());
    if (helperInstalled)
        startHelper();
    TunnelManager::Options options;
    options.helperSocketPath = socketPath();
    options.installedHelperPath = helperPath();
    // With timeouts of a few hundred milliseconds, a missing or silent helper leads to the check's
    // outcome quickly.
    options.helperAnswerTimeout = std::chrono::milliseconds(200);
    options.helperStartTimeout = std::chrono::milliseconds(300);
    options.helperStartPollInterval = std::chrono::milliseconds(50);
    options.helperRecheckTimeout = std::chrono::milliseconds(300);
    options.installer = std::move(installer);
    options.loginItemProgram = system.filePath(QStringLiteral("pellvesk"));
    // The chooser returns no files, so an import gets an empty list unless a test sets its own
    // chooser.
    options.chooseConfigFiles = [] { return QStringList(); };
    manager = std::make_unique<TunnelManager>(options);
    // The tests start from the outcome of the manager's look at the helper.
    if (!manager->helperChecked()) {
        // Waits up to eight seconds for the first check's signal; a check already finished inside
        // the constructor skips the wait.
        EXPECT_TRUE(QSignalSpy(manager.get(), &TunnelManager::helperCheckedChanged).wait(8000));
    }
}

ManagerFixture::~ManagerFixture()
{
    // The manager goes before the socket server it talks to, and both go before the temporary
    // folders are removed along with the members.
    manager.reset();
    helper.reset();
}

void ManagerFixture::startHelper()
{
    // The server captures the shared flag by copy, so a test can flip refuses after starting the
    // helper and later requests see the change.
    helper = std::make_unique<SocketTestServer>(socketPath().toStdString(), [refuses = refuses](int fd) {
        if (SocketTestServer::readLine(fd).empty())
            return;
        SocketTestServer::writeAll(fd, *refuses ? "{\"success\":false,\"error\":\"Not authorized\"}\n"
                                                : "{\"success\":true,\"activeTunnels\":[],\"tunnelStatus\":{}}\n");
    });
    ASSERT_TRUE(helper->listening());
}

void ManagerFixture::addConfig(const QString& name, const std::optional<QString>& address)
{
    QString text = QStringLiteral("[Interface]\nPrivateKey = 4GsbRSz39wnCqMK3mS6ipSfCeX43aZxqxoR10UYjJr8=\n");
    if (address)
        text += QStringLiteral("Address = ") + *address + QLatin1Char('\n');
    text += QStringLiteral(
        "\n[Peer]\nPublicKey = HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=\n"
        "Endpoint = 192.0.2.1:51820\nAllowedIPs = 10.0.0.0/24\n");
    // The file lands in the manager's own configs folder; a nullopt address leaves out the Address
    // line.
    QFile file(TunnelManagerTestAccess::configsDir(*manager) + QLatin1Char('/') + name + QStringLiteral(".conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    manager->refresh();
}

QList<Tunnel> tunnelsFrom(std::initializer_list<std::pair<const char*, bool>> idsAndManaged)
{
    QList<Tunnel> tunnels;
    for (const auto& [id, managed] : idsAndManaged) {
        Tunnel t;
        t.id = QString::fromLatin1(id);
        t.isManaged = managed;
        // Unmanaged tunnels count as active and managed ones as inactive: {{"home", true}} gives
        // an inactive managed tunnel with id home.
        t.isActive = !managed;
        tunnels << t;
    }
    return tunnels;
}

void dropSetupWindow()
{
    delete SetupWizard::window();
    // Whatever the window had queued (deferred deletes of its pages) goes with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void useLightPalette()
{
    // Fusion with its standard palette gives the same light colours whatever the platform style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void useDarkPalette()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor window(0x2B, 0x2B, 0x2D);
    const QColor base(0x1E, 0x1E, 0x20);
    const QColor text(0xEC, 0xEC, 0xEE);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3C));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4C));
    dark.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x42));
    dark.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x32));
    dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x22));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(0x7E, 0xAA, 0xF5));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    // Only the disabled group gets these three text roles; every other role is set for all colour
    // groups.
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x77, 0x7A));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x77, 0x7A));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x77, 0x7A));
    QApplication::setPalette(dark);
}
