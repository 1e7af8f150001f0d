#pragma once

#include "PaletteStyle.h"

#include <QWidget>

class ToneLabel;
class SymbolLabel;

// A symbol followed by a wrapping text, both in one tone ("Alles da. …" in green).
class IconLabel : public QWidget {
    Q_OBJECT
public:
    // The symbol is two pixels larger than the text's pixel size.
    IconLabel(const QString& symbol, const QString& text, PaletteStyle::Tone tone, int pixelSize = 13,
              QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString symbolName() const;
    PaletteStyle::Tone tone() const { return m_tone; }

private:
    PaletteStyle::Tone m_tone;
    SymbolLabel* m_symbol;
    ToneLabel* m_text;
};
