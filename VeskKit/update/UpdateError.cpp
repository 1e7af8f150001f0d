/*
 * Builds the updater's errors through named factories and turns each kind into text in the kit's
 * language. logDetail keeps a tool's full name and output for the log. what() is fixed once at
 * construction in the language active then, while errorDescription() asks again at each call.
 * localizedDescription picks the user's text for any exception the updater meets.
 */
#include "UpdateError.h"

#include "KitLanguage.h"
#include "UpdateJson.h"
#include "UpdateManager.h"

UpdateError::UpdateError(Kind kind, QString detail, QString output, QString host)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_output(std::move(output))
    , m_host(std::move(host))
{
    // The text is stored so that the pointer what() returns stays valid as long as the error does.
    m_what = errorDescription().toStdString();
}

UpdateError UpdateError::server(const QString& detail, const QString& host)
{
    return UpdateError(Kind::server, detail, {}, host);
}

UpdateError UpdateError::tool(const QString& name, const QString& output)
{
    return UpdateError(Kind::tool, name, output, {});
}

UpdateError UpdateError::invalidSignature(const QString& host)
{
    return UpdateError(Kind::invalidSignature, {}, {}, host);
}
UpdateError UpdateError::wrongApp()
{
    return UpdateError(Kind::wrongApp, {}, {}, {});
}
UpdateError UpdateError::damaged()
{
    return UpdateError(Kind::damaged, {}, {}, {});
}
UpdateError UpdateError::notAnApp()
{
    return UpdateError(Kind::notAnApp, {}, {}, {});
}
UpdateError UpdateError::diskFull()
{
    return UpdateError(Kind::diskFull, {}, {}, {});
}

QString UpdateError::errorDescription() const
{
    switch (m_kind) {
    case Kind::server:
        return UpdateManager::serverAnswerText(m_detail, m_host);
    case Kind::tool:
        // The package's own checks say what is wrong in words; which entry
        // and why goes to the log (logDetail).
        if (m_detail == packageSignatureTool())
            return kitText(QStringLiteral("Das Paket ist nicht richtig signiert."),
                           QStringLiteral("The package is not properly signed."));
        // A broken archive entry reads to the user like a damaged package, so they get the same
        // text as damaged(). The entry and the reason stay in m_output for logDetail.
        if (m_detail == packageArchiveTool())
            return UpdateError::damaged().errorDescription();
        // Any other tool shows its name and its trimmed output; tool("x", " failed\n") gives "x:
        // failed".
        return m_detail + QStringLiteral(": ") + m_output.trimmed();
    case Kind::invalidSignature:
        return kitText(QStringLiteral("Die Update-Information ist nicht von ") + m_host + QStringLiteral(" signiert."),
                       QStringLiteral("The update information is not signed by ") + m_host + QLatin1Char('.'));
    case Kind::wrongApp:
        return kitText(QStringLiteral("Das Paket gehört zu einer anderen App."),
                       QStringLiteral("The package belongs to a different app."));
    case Kind::damaged:
        return kitText(QStringLiteral("Das Paket ist beschädigt. Bitte später noch einmal versuchen."),
                       QStringLiteral("The package is damaged. Please try again later."));
    case Kind::notAnApp:
        return kitText(QStringLiteral("Das Paket enthält keine App."),
                       QStringLiteral("The package does not contain an app."));
    case Kind::diskFull:
        return kitText(
            QStringLiteral("Nicht genug Platz auf dem Datenträger für das Update. Bitte Platz schaffen und noch "
                           "einmal versuchen."),
            QStringLiteral("Not enough space on the disk for the update. Please free some space and try again."));
    }
    // Reached only for a value the enum does not name, since the switch covers every Kind.
    return {};
}

QString UpdateError::packageArchiveTool()
{
    return QStringLiteral("libarchive");
}

QString UpdateError::packageSignatureTool()
{
    return QStringLiteral("signature");
}

QString UpdateError::logDetail() const
{
    // Other kinds carry no hidden detail, so the log gets the user's text.
    if (m_kind != Kind::tool)
        return errorDescription();
    return m_detail + QStringLiteral(": ") + m_output.trimmed();
}

const char* UpdateError::what() const noexcept
{
    return m_what.c_str();
}

QString localizedDescription(const std::exception& error)
{
    // A pointer dynamic_cast yields null for other types, so each test falls through to the next.
    // The decoder's error shows its fixed text, and anything else shows its raw what() read as
    // UTF-8.
    if (const auto* update = dynamic_cast<const UpdateError*>(&error))
        return update->errorDescription();
    if (dynamic_cast<const UpdateJson::DecodingError*>(&error))
        return UpdateJson::DecodingError::localizedDescription();
    return QString::fromUtf8(error.what());
}
