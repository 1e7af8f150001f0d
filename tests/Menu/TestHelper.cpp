/*
 * Runs the helper daemon's test server with fake tools inside a temporary folder. The constructor
 * creates the folder tree and writes the three bash scripts, with the control, runtime and net
 * paths pasted into them. start() launches the server with those paths and polls its log file
 * until it reports "Listening on". The steering methods only create, write or remove files that
 * the scripts check as they run, so they work between start() and stop() without talking to the
 * server. stop(), which the destructor also calls, releases every hold before it ends the process.
 */
#include "TestHelper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

namespace {

// If the file cannot be opened, nothing is written and nothing is reported. Empty content gives an
// empty file, which the scripts treat as a flag.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

}  // namespace

// m_dir is a QTemporaryDir, so the whole tree goes away with the object. The server's temp folder
// is set to 0700, readable only by its owner.
TestHelper::TestHelper()
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("run"));
    root.mkpath(QStringLiteral("net"));
    root.mkpath(QStringLiteral("control"));
    root.mkpath(QStringLiteral("tools"));
    root.mkpath(QStringLiteral("tmp"));
    ::chmod(QFile::encodeName(m_dir.path() + QStringLiteral("/tmp")).constData(), 0700);

    // These paths are pasted between single quotes in each script, so they must not contain a
    // single quote.
    const QByteArray control = QFile::encodeName(controlDir());
    const QByteArray run = QFile::encodeName(runtimeDir());
    const QByteArray net = QFile::encodeName(netDir());
    // NAME is the configuration's base name without ".conf": "/x/home.conf" gives "home". "up"
    // fails if run/NAME.sock already exists and otherwise creates it together with
    // net/NAME/uevent. "down" fails if the socket is missing and otherwise removes both. Every
    // exit path, the failing ones included, writes its "end" line.
    writeTool(QStringLiteral("wg-quick"), R"(#!/bin/bash
ctl=')" + control + R"('
run=')" + run + R"('
net=')" + net + R"('
action=$1
name=${2##*/}
name=${name%.conf}
echo "start $action $name" >> "$ctl/log"
while [ -e "$ctl/hold-$action-$name" ]; do sleep 0.02; done
if [ -e "$ctl/fail-$action-$name" ]; then
  cat "$ctl/fail-$action-$name" >&2
  echo "end $action $name" >> "$ctl/log"
  exit 1
fi
case "$action" in
  up)
    if [ -e "$run/$name.sock" ]; then
      echo "wg-quick: \`$name' already exists" >&2
      echo "end $action $name" >> "$ctl/log"
      exit 1
    fi
    : > "$run/$name.sock"
    mkdir -p "$net/$name" && echo DEVTYPE=wireguard > "$net/$name/uevent"
    echo "[#] ip link add $name type wireguard" ;;
  down)
    if [ ! -e "$run/$name.sock" ]; then
      echo "wg-quick: \`$name' is not a WireGuard interface" >&2
      echo "end $action $name" >> "$ctl/log"
      exit 1
    fi
    rm -f "$run/$name.sock"
    rm -rf "$net/$name"
    echo "[#] ip link delete dev $name" ;;
esac
echo "end $action $name" >> "$ctl/log"
)");
    // "wg show all dump": an interface line and one peer for each interface.
    writeTool(QStringLiteral("wg"), R"(#!/bin/bash
ctl=')" + control + R"('
net=')" + net + R"('
while [ -e "$ctl/hold-status" ]; do sleep 0.02; done
[ "$*" = "show all dump" ] || exit 1
for dir in "$net"/*/; do
  name=$(basename "$dir")
  [ "$name" = "*" ] && continue
  printf '%s\tPRIVATE\tPUBLIC\t51820\toff\n' "$name"
  read -r handshake rx tx < "$ctl/$name.statistics" 2>/dev/null || { handshake=0; rx=0; tx=0; }
  printf '%s\tcGVlcg==\t(none)\t(none)\t0.0.0.0/0\t%s\t%s\t%s\toff\n' "$name" "$handshake" "$rx" "$tx"
done
exit 0
)");
    // Logs each call to ip.log. For "ip link delete dev home", "$1 $2" is "link delete" and $4 is
    // "home", so the fake interface's net entry is removed.
    writeTool(QStringLiteral("ip"), R"(#!/bin/bash
ctl=')" + control + R"('
net=')" + net + R"('
echo "ip $*" >> "$ctl/ip.log"
[ "$1 $2" = "link delete" ] && rm -rf "$net/$4"
exit 0
)");
}

// Makes sure no server process outlives the object.
TestHelper::~TestHelper()
{
    stop();
}

// Mode 0755 lets the server execute the script.
void TestHelper::writeTool(const QString& name, const QByteArray& script)
{
    const QString path = m_dir.path() + QStringLiteral("/tools/") + name;
    writeFile(path, script);
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

QString TestHelper::socketPath() const
{
    return m_dir.path() + QStringLiteral("/helper.sock");
}
QString TestHelper::runtimeDir() const
{
    return m_dir.path() + QStringLiteral("/run");
}
QString TestHelper::controlDir() const
{
    return m_dir.path() + QStringLiteral("/control");
}
QString TestHelper::netDir() const
{
    return m_dir.path() + QStringLiteral("/net");
}

bool TestHelper::start()
{
    const QString tools = m_dir.path() + QStringLiteral("/tools/");
    // Uses /usr/bin/bash where it exists and /bin/bash otherwise.
    const QString bash =
        QFile::exists(QStringLiteral("/usr/bin/bash")) ? QStringLiteral("/usr/bin/bash") : QStringLiteral("/bin/bash");
    m_server = std::make_unique<QProcess>();
    // The server's log goes to a file, so that no pipe can fill up and stall it.
    const QString logPath = m_dir.path() + QStringLiteral("/server.log");
    m_server->setStandardOutputFile(logPath);
    m_server->setStandardErrorFile(logPath, QIODevice::Append);
    // The wg dump timeout is 600000 ms, ten minutes, so that holdStatus() really stalls a status
    // request instead of letting it time out.
    m_server->start(
        QStringLiteral(PV_HELPER_TESTD),
        {QStringLiteral("--socket=") + socketPath(), QStringLiteral("--runtime-dir=") + runtimeDir(),
         QStringLiteral("--bash=") + bash, QStringLiteral("--wg-quick=") + tools + QStringLiteral("wg-quick"),
         QStringLiteral("--wg=") + tools + QStringLiteral("wg"), QStringLiteral("--ip=") + tools + QStringLiteral("ip"),
         QStringLiteral("--sys-class-net=") + netDir(),
         // A held status must stay held.
         QStringLiteral("--wg-dump-timeout-ms=600000"),
         QStringLiteral("--temp-dir=") + m_dir.path() + QStringLiteral("/tmp")});
    // waitForStarted only confirms that the process launched, not that the socket accepts
    // connections; the log poll below waits for that.
    if (!m_server->waitForStarted(5000)) {
        m_error = QStringLiteral("the test helper did not start: ") + m_server->errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Rereads the whole log every 10 ms. It gives up after 10 s or as soon as the process stops,
    // and puts the log contents into error().
    for (;;) {
        QFile log(logPath);
        const QByteArray output = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        if (output.contains("Listening on"))
            break;
        if (timer.elapsed() > 10000 || m_server->state() != QProcess::Running) {
            m_error = QStringLiteral("the test helper did not listen: ") + QString::fromLocal8Bit(output);
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

// Does nothing once m_server is reset, so repeated calls and the destructor are harmless. Removing
// the hold files lets waiting scripts finish, so SIGTERM is not stuck behind a request. If the
// process has not exited after 5 s, SIGKILL follows, with another 2 s wait.
void TestHelper::stop()
{
    if (!m_server)
        return;
    // Let held tools go so that no request keeps the server busy.
    QDir control(controlDir());
    for (const QString& name : control.entryList({QStringLiteral("hold-*")}, QDir::Files))
        control.remove(name);
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
    }
    m_server.reset();
}

// Unlike stop(), this leaves hold files in place and skips SIGTERM.
void TestHelper::kill()
{
    if (!m_server)
        return;
    m_server->kill();
    m_server->waitForFinished(5000);
    m_server.reset();
}

// For example, hold("up", "home") creates control/hold-up-home, and "wg-quick up home" then waits
// until release() removes it.
void TestHelper::hold(const QString& action, const QString& name)
{
    writeFile(controlDir() + QStringLiteral("/hold-%1-%2").arg(action, name), {});
}

void TestHelper::release(const QString& action, const QString& name)
{
    QFile::remove(controlDir() + QStringLiteral("/hold-%1-%2").arg(action, name));
}

// The file's content is what the script copies to stderr before it exits with 1.
void TestHelper::fail(const QString& action, const QString& name, const QByteArray& message)
{
    writeFile(controlDir() + QStringLiteral("/fail-%1-%2").arg(action, name), message);
}

void TestHelper::holdStatus()
{
    writeFile(controlDir() + QStringLiteral("/hold-status"), {});
}

void TestHelper::releaseStatus()
{
    QFile::remove(controlDir() + QStringLiteral("/hold-status"));
}

// Writes one line such as "5 10 20" for handshake 5, rx 10 and tx 20. The fake wg reads it for
// that tunnel's peer and uses 0 0 0 when the file is missing.
void TestHelper::setStatistics(const QString& name, qint64 handshake, qint64 rx, qint64 tx)
{
    writeFile(controlDir() + QLatin1Char('/') + name + QStringLiteral(".statistics"),
              QByteArray::number(handshake) + ' ' + QByteArray::number(rx) + ' ' + QByteArray::number(tx) + '\n');
}

// Leaves the same socket file and net entry that a fake "wg-quick up" would, but writes no log
// lines.
void TestHelper::addLiveTunnel(const QString& name)
{
    writeFile(runtimeDir() + QLatin1Char('/') + name + QStringLiteral(".sock"), {});
    QDir(netDir()).mkpath(name);
    writeFile(netDir() + QLatin1Char('/') + name + QStringLiteral("/uevent"), "DEVTYPE=wireguard\n");
}

// Checks only the socket file, not the net entry.
bool TestHelper::isLive(const QString& name) const
{
    return QFile::exists(runtimeDir() + QLatin1Char('/') + name + QStringLiteral(".sock"));
}

// Returns an empty list while no wg-quick run has created the log.
QStringList TestHelper::log() const
{
    QFile file(controlDir() + QStringLiteral("/log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Counts whole-line matches only, for example count("start up home").
int TestHelper::count(const QString& line) const
{
    return int(log().count(line));
}
