#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray showRequest = "show\n";

}  // namespace

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent)
    , m_dir(runtimeDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                 : std::move(runtimeDir))
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::lockPath() const
{
    return m_dir + QStringLiteral("/pellvesk.lock");
}

QString SingleInstance::socketPath() const
{
    return m_dir + QStringLiteral("/pellvesk.instance");
}

SingleInstance::Role SingleInstance::claim()
{
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Without a usable runtime folder there is no way to tell; starting
        // is better than not starting at all.
        std::fprintf(stderr, "PellVesk: no instance lock at %s (errno %d)\n", QFile::encodeName(lockPath()).constData(),
                     errno);
        return Role::first;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            std::fprintf(stderr, "PellVesk: instance lock failed (errno %d)\n", error);
            return Role::first;
        }
        return handOver() ? Role::handedOver : Role::failed;
    }
    m_lockFd = fd;
    // For a person looking: whose lock it is.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size())
        std::fprintf(stderr, "PellVesk: could not write the pid into the instance lock (errno %d)\n", errno);
    listen();
    return Role::first;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock's holder listens, so a socket there now was left by an
    // instance that was killed.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        std::fprintf(stderr, "PellVesk: cannot listen for later starts: %s\n",
                     m_server->errorString().toLocal8Bit().constData());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > showRequest.size())
                        client->abort();
                    return;
                }
                const bool show = client->readLine(showRequest.size() + 1) == showRequest;
                client->disconnectFromServer();
                if (show)
                    emit activationRequested();
            });
        }
    });
}

bool SingleInstance::handOver()
{
    // The first instance takes the lock a moment before it listens.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < handOverTimeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000)) {
            socket.write(showRequest);
            const bool sent = socket.waitForBytesWritten(1000);
            if (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForDisconnected(1000);
            if (sent)
                return true;
        }
        QThread::msleep(100);
    }
    std::fprintf(stderr, "PellVesk: another instance holds %s but does not answer\n",
                 QFile::encodeName(lockPath()).constData());
    return false;
}
