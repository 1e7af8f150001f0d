#pragma once

#include <QNetworkReply>
#include <QPointer>

// Owns a reply for the length of one exchange and deletes it later: it may
// still be inside its finished signal. Knows when the reply went early (its
// manager was destroyed).
class HttpReplyHolder {
public:
    explicit HttpReplyHolder(QNetworkReply* reply)
        : m_reply(reply)
    {}
    HttpReplyHolder(const HttpReplyHolder&) = delete;
    HttpReplyHolder& operator=(const HttpReplyHolder&) = delete;
    ~HttpReplyHolder()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    QNetworkReply* get() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};
