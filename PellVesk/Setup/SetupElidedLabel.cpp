/*
 * Draws one line of text in its tone's colour, elided in the middle to whatever width it has. Its
 * size hint asks for the full text width, but it may shrink to zero.
 */
#include "SetupElidedLabel.h"

#include <QPainter>

SetupElidedLabel::SetupElidedLabel(const QString& text, SetupStyle::Tone tone, QWidget* parent)
    : QWidget(parent), m_text(text), m_tone(tone)
{
    // With an ignored horizontal policy the layout may give it any width; the text is elided to
    // fit it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void SetupElidedLabel::setText(const QString& text)
{
    // Unchanged text causes no repaint.
    if (m_text == text)
        return;
    m_text = text;
    update();
}

QString SetupElidedLabel::displayedText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
}

QSize SetupElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize SetupElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void SetupElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(SetupStyle::color(m_tone, palette()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}
