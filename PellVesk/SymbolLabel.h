#pragma once

#include "MenuStyle.h"

#include <QColor>
#include <QWidget>

// One symbol image, square, in one of the menu's colours (or a colour of its
// own), drawn afresh at every paint so that it follows light and dark.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& name, int pixelSize, MenuStyle::Tone tone, QWidget* parent = nullptr);

    QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    // Replaces the tone by a fixed colour; an invalid colour goes back to the tone.
    void setColor(const QColor& color);
    QColor currentColor() const;

    QSize sizeHint() const override { return {m_pixelSize, m_pixelSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_pixelSize;
    MenuStyle::Tone m_tone;
    QColor m_color;
};
