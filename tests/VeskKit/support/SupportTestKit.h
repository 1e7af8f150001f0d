#pragma once

#include "EventLoopWait.h"
#include "ScopedKitLanguage.h"
#include "support/SupportAPI.h"

#include <QByteArray>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/stat.h>

// The permission bits of path itself (a link is not followed); 0 when missing.
inline mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A JSON file's content; null when it cannot be read, discarded when it is no JSON.
inline nlohmann::json fileJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// A ticket as the web service sends it.
inline nlohmann::json ticketJson(const std::string& id, const std::string& status = "open",
                                 const std::string& lastMessageOn = "2025-03-04T10:00:00Z",
                                 nlohmann::json messages = nlohmann::json::array())
{
    return {{"id", id},
            {"number", 7},
            {"kind", "idea"},
            {"subject", "Betreff " + id},
            {"status", status},
            {"email", "a@example.test"},
            {"createdOn", "2025-03-01T09:00:00Z"},
            {"lastMessageOn", lastMessageOn},
            {"messages", std::move(messages)}};
}

inline nlohmann::json messageJson(const std::string& id, bool fromStaff,
                                  nlohmann::json attachments = nlohmann::json::array())
{
    return {{"id", id},
            {"fromStaff", fromStaff},
            {"text", "Text " + id},
            {"createdOn", "2025-03-02T09:00:00Z"},
            {"attachments", std::move(attachments)}};
}

// Runs an operation to its end; the failure it threw, if it was a SupportAPI::Failure.
template <typename T>
std::optional<SupportAPI::Failure> failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const SupportAPI::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

inline SupportAPI::Failure failureCase(SupportAPI::Failure::Case kind, int code = 0)
{
    return SupportAPI::Failure(kind, QString(), code);
}

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline std::ostream& operator<<(std::ostream& out, const SupportAPI::Failure& failure)
{
    return out << failure.what() << " " << failure.code();
}

// Texts offered as a ticket's access token, and whether each is one.
struct TokenCase {
    const char* name;
    QString token;
    bool accepted;
};

inline std::vector<TokenCase> tokenCases()
{
    return {
        {"one character", QStringLiteral("k"), true},
        {"512 characters", QString(512, QLatin1Char('k')), true},
        {"every printable", QStringLiteral("!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~"), true},
        {"empty", QString(), false},
        {"513 characters", QString(513, QLatin1Char('k')), false},
        {"CR LF", QStringLiteral("k\r\nX-Injected: 1"), false},
        {"LF", QStringLiteral("k\nx"), false},
        {"blank", QStringLiteral("k x"), false},
        {"tab", QStringLiteral("k\tx"), false},
        {"NUL", QStringLiteral("k") + QChar(0) + QStringLiteral("x"), false},
        {"DEL", QStringLiteral("k\x7fx"), false},
        {"non-ASCII", QStringLiteral("kä"), false},
    };
}
