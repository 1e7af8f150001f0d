#pragma once

#include <QMetaType>
#include <QString>

// What the updater does or last did. Equal when the case and its payload are.
class UpdateState {
public:
    enum class Case { downloading, failed, idle, checking, upToDate, available, installing };

    UpdateState() = default;
    static UpdateState downloading(double fraction) { return UpdateState(Case::downloading, fraction, {}); }
    // The complete message for the user.
    static UpdateState failed(const QString& text) { return UpdateState(Case::failed, 0, text); }
    static UpdateState idle() { return UpdateState(Case::idle, 0, {}); }
    static UpdateState checking() { return UpdateState(Case::checking, 0, {}); }
    static UpdateState upToDate() { return UpdateState(Case::upToDate, 0, {}); }
    static UpdateState available() { return UpdateState(Case::available, 0, {}); }
    static UpdateState installing() { return UpdateState(Case::installing, 0, {}); }

    Case kind() const { return m_case; }
    bool is(Case c) const { return m_case == c; }
    // The download's fraction, 0 to 1; 0 in every other case.
    double fraction() const { return m_fraction; }
    // The failure's text; empty in every other case.
    const QString& text() const { return m_text; }

    friend bool operator==(const UpdateState&, const UpdateState&) = default;

private:
    UpdateState(Case c, double fraction, QString text)
        : m_case(c)
        , m_fraction(fraction)
        , m_text(std::move(text))
    {}

    Case m_case = Case::idle;
    double m_fraction = 0;
    QString m_text;
};

Q_DECLARE_METATYPE(UpdateState)
