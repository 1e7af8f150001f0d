#include "TextField.h"

#include "PaletteStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal radius = 6;
// With the line edit's own 2 px, the text starts 10 px in, as in TextBox.
constexpr int textInset = 8;

}  // namespace

TextField::TextField(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(textInset, 0, textInset, 0);
    // The box is painted here; the line edit draws only the text.
    QPalette own = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::Base, Qt::transparent);
    setPalette(own);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void TextField::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize TextField::sizeHint() const
{
    QSize hint = QLineEdit::sizeHint();
    if (m_preferredWidth > 0)
        hint.setWidth(m_preferredWidth);
    return hint;
}

QSize TextField::minimumSizeHint() const
{
    QSize hint = QLineEdit::minimumSizeHint();
    hint.setWidth(std::max(hint.width(), 2 * textInset + fontMetrics().averageCharWidth() * 6));
    return hint;
}

void TextField::paintEvent(QPaintEvent* event)
{
    {
        // The surroundings' palette: this field's own Base is clear.
        const QPalette outer = parentWidget() ? parentWidget()->palette() : QApplication::palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.fillPath(box, outer.color(QPalette::Active, QPalette::Base));
        const QColor stroke = hasFocus() ? PaletteStyle::withAlpha(PaletteStyle::accent(outer), 0.8)
                                         : PaletteStyle::withAlpha(PaletteStyle::secondary(outer), 0.3);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(box);
    }
    QLineEdit::paintEvent(event);
}
