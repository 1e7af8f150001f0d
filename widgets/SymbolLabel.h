#pragma once

#include "PaletteStyle.h"

#include <QColor>
#include <QWidget>

#include <functional>

// One symbol image, square, centred in its frame, in one of the palette
// style's tones (or a colour of its own), drawn afresh at every
// paint so that it follows light and dark.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& name, int pixelSize, PaletteStyle::Tone tone, QWidget* parent = nullptr);

    QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    void setSymbol(const QString& name, PaletteStyle::Tone tone);
    // Replaces the tone by a fixed colour; an invalid colour goes back to the tone.
    void setColor(const QColor& color);
    QColor currentColor() const;
    // A fixed frame wider than the symbol, for symbols centred in a column.
    void setFrameWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    using ToneColor = std::function<QColor(const QPalette&)>;
    SymbolLabel(const QString& name, int pixelSize, ToneColor tone, QWidget* parent);

    QString m_name;
    int m_pixelSize;
    ToneColor m_tone;
    QColor m_color;
    int m_frameWidth = 0;
};
