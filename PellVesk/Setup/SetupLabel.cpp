#include "SetupLabel.h"

#include <QApplication>
#include <QEvent>

SetupLabel::SetupLabel(const QString& text, SetupStyle::Tone tone, QWidget* parent)
    : QLabel(text, parent), m_tone(tone)
{
    setTextFormat(Qt::PlainText);
    applyTone();
}

void SetupLabel::setTone(SetupStyle::Tone tone)
{
    m_tone = tone;
    applyTone();
}

QColor SetupLabel::toneColor() const { return palette().color(QPalette::WindowText); }

void SetupLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}

void SetupLabel::applyTone()
{
    if (m_applying)
        return;
    m_applying = true;
    // Our own palette carries only the text colour; everything else, and the
    // light/dark decision, comes from where the label sits.
    const QPalette surrounding = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QPalette own;
    own.setColor(QPalette::WindowText, SetupStyle::color(m_tone, surrounding));
    setPalette(own);
    m_applying = false;
}
