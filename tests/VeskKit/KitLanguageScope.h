/*
 * RAII guard for the LANGUAGE variable. The constructor records whether it was set and its old
 * value, then sets it; the destructor restores that value or unsets it. Copying is deleted, so the
 * restore runs once.
 */
#pragma once

#include <QByteArray>

// Sets LANGUAGE, and with it the kit language, for one scope.
class KitLanguageScope {
public:
    explicit KitLanguageScope(const char* language)
        : m_had(qEnvironmentVariableIsSet("LANGUAGE"))
        , m_old(qgetenv("LANGUAGE"))
    {
        qputenv("LANGUAGE", language);
    }
    ~KitLanguageScope()
    {
        if (m_had)
            qputenv("LANGUAGE", m_old);
        else
            qunsetenv("LANGUAGE");
    }
    KitLanguageScope(const KitLanguageScope&) = delete;
    KitLanguageScope& operator=(const KitLanguageScope&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};
