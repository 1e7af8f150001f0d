#pragma once

#include "SetupStyle.h"

#include <QWidget>

class SetupLabel;
class SymbolLabel;

// A symbol followed by a text, both in one tone ("Alles da. …" in green).
class SetupIconLabel : public QWidget {
    Q_OBJECT
public:
    SetupIconLabel(const QString& symbol, const QString& text, SetupStyle::Tone tone,
                   SetupStyle::TextStyle style = SetupStyle::TextStyle::Body, QWidget* parent = nullptr);

    QString text() const;
    QString symbolName() const;
    SetupStyle::Tone tone() const { return m_tone; }

private:
    SetupStyle::Tone m_tone;
    SymbolLabel* m_symbol;
    SetupLabel* m_text;
};
