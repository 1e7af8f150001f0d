#pragma once

#include "PaletteStyle.h"

#include <QAbstractButton>

// A small button on a capsule: a symbol and a title in one colour on a faint
// fill (the badges that lead into a window). Fill and foreground are worked
// out from the palette at each paint. Its title is drawn as it is: no
// mnemonic, no markup.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CapsuleButton(QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    QString symbolName() const { return m_symbol; }
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setSpacing(int spacing);
    void setFill(PaletteStyle::ColorRule fill);
    void setForeground(PaletteStyle::ColorRule foreground);
    // Draws the badge of a "….badge" symbol in its own colour (the
    // multicolour look); an empty rule draws the symbol in one colour.
    void setBadgeColor(PaletteStyle::ColorRule badge);
    QColor fillColor() const;
    QColor foregroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The keyboard focus ring: its line's middle and its width. The whole line
    // lies inside the capsule.
    QRectF focusRingRect() const;
    static constexpr qreal focusRingWidth = 1.5;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSize() const;

    QString m_symbol;
    QString m_title;
    int m_spacing = 6;
    PaletteStyle::ColorRule m_fill;
    PaletteStyle::ColorRule m_foreground;
    PaletteStyle::ColorRule m_badge;
    bool m_keyboardFocus = false;
};
