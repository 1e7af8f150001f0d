#pragma once

#include <QByteArray>
#include <QtGlobal>

// Chooses the kit language for one test (through LANGUAGE, which the
// language choice reads first) and puts the old values back. LANGUAGE counts
// only outside the C locale (the test's own may well be C.UTF-8), so the
// scope names a locale for messages too.
class ScopedKitLanguage {
public:
    explicit ScopedKitLanguage(const char* language)
        : m_language("LANGUAGE")
        , m_messages("LC_ALL")
    {
        set(language);
        qputenv("LC_ALL", "en_US.UTF-8");
    }
    void set(const char* language) { qputenv("LANGUAGE", language); }

private:
    class Saved {
    public:
        explicit Saved(const char* name)
            : m_name(name)
            , m_had(qEnvironmentVariableIsSet(name))
            , m_old(qgetenv(name))
        {}
        ~Saved()
        {
            if (m_had)
                qputenv(m_name, m_old);
            else
                qunsetenv(m_name);
        }

    private:
        const char* m_name;
        bool m_had;
        QByteArray m_old;
    };
    Saved m_language;
    Saved m_messages;
};
