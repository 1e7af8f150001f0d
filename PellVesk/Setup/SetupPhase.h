#pragma once

#include <QMetaType>
#include <QString>

// The state of the installation run (SetupModel::Phase).
class SetupPhase {
public:
    enum class Kind {
        idle,
        waitingForCommandLineTools,
        downloadingHomebrew,
        installingHomebrew,
        installingWireGuard,
        failed,
    };

    SetupPhase() = default;
    static SetupPhase idle() { return SetupPhase(Kind::idle); }
    static SetupPhase waitingForCommandLineTools() { return SetupPhase(Kind::waitingForCommandLineTools); }
    static SetupPhase downloadingHomebrew() { return SetupPhase(Kind::downloadingHomebrew); }
    static SetupPhase installingHomebrew() { return SetupPhase(Kind::installingHomebrew); }
    static SetupPhase installingWireGuard() { return SetupPhase(Kind::installingWireGuard); }
    static SetupPhase failed(QString message) { return SetupPhase(Kind::failed, std::move(message)); }

    Kind kind() const { return m_kind; }
    // The failure text; empty for every other phase.
    QString message() const { return m_message; }
    // The four phases between idle and the end of a run.
    bool isBusy() const { return m_kind != Kind::idle && m_kind != Kind::failed; }

    // Same case, and for failed the same message.
    friend bool operator==(const SetupPhase&, const SetupPhase&) = default;

private:
    explicit SetupPhase(Kind kind, QString message = {})
        : m_kind(kind)
        , m_message(std::move(message))
    {}

    Kind m_kind = Kind::idle;
    QString m_message;
};

Q_DECLARE_METATYPE(SetupPhase)
