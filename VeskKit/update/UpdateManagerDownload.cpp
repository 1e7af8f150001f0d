#include "UpdateManager.h"

#include "HttpClient.h"
#include "UpdateError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

void UpdateManager::cancelDownload()
{
    HttpClient::abort(m_downloadReply);
}

QCoro::Task<> UpdateManager::download(const QUrl& url, const QString& destination, qint64 maxSize)
{
    QFile file(destination);
    // Unbuffered: each piece is written at once, and a failure keeps its errno.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw std::runtime_error((destination + QStringLiteral(": ") + file.errorString()).toStdString());

    HttpClient::Request request(url);
    // A stalled server fails the download instead of showing progress until Cancel.
    request.transferTimeout = m_seams.downloadIdleTimeout;
    qint64 received = 0;
    QString writeError;
    int writeErrno = 0;
    QPointer<UpdateManager> self(this);
    // The package goes to the file as it arrives, never whole into memory,
    // and no further than the manifest's size: a server must not fill the disk.
    const auto write = [&, self](const QByteArray& piece) {
        if (!self)
            return false;
        received += piece.size();
        for (qsizetype done = 0; done < piece.size();) {
            const ssize_t n = ::write(file.handle(), piece.constData() + done, size_t(piece.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeErrno = n < 0 ? errno : EIO;
                writeError = QString::fromLocal8Bit(std::strerror(writeErrno));
                return false;
            }
            done += n;
        }
        if (maxSize > 0 && m_state.is(State::Case::downloading))
            setState(State::downloading(std::min(1.0, double(received) / double(maxSize))));
        return true;
    };
    const auto started = [this](QObject* reply) { m_downloadReply = reply; };
    QCoro::Task<HttpClient::Answer> fetching = HttpClient::get(m_network, request, {maxSize}, write, started);
    const HttpClient::Answer answer = co_await fetching;
    if (!self)
        co_return;
    m_downloadReply = nullptr;

    if (answer.cutOff)
        throw UpdateError::damaged();
    // A full disk is the user's to fix, and said so in words.
    if (writeErrno == ENOSPC || writeErrno == EDQUOT)
        throw UpdateError::diskFull();
    if (!writeError.isEmpty())
        throw std::runtime_error((destination + QStringLiteral(": ") + writeError).toStdString());
    if (!answer.status && answer.error != HttpClient::noError)
        throw std::runtime_error(answer.errorString.toStdString());
    if (!answer.status)
        throw UpdateError::server(QStringLiteral("HTTP 0"), host());
    if (*answer.status != 200)
        throw UpdateError::server(QStringLiteral("HTTP ") + QString::number(*answer.status), host());
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throw std::runtime_error((destination + QStringLiteral(": ") + file.errorString()).toStdString());
    file.close();
}
