#include "ToneLabel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

ToneLabel::ToneLabel(const QString& text, MenuStyle::Tone tone, QWidget* parent)
    : QLabel(text, parent), m_tone(tone)
{
    setTextFormat(Qt::PlainText);
    applyTone();
}

void ToneLabel::setTone(MenuStyle::Tone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    applyTone();
}

void ToneLabel::setElided(bool elided)
{
    // The label keeps asking for its whole text but accepts less: the layout
    // then shrinks it towards minimumSizeHint() when the row is full.
    m_elided = elided;
    updateGeometry();
    update();
}

QColor ToneLabel::textColor() const { return palette().color(QPalette::WindowText); }

QSize ToneLabel::sizeHint() const
{
    // A wrapping label of fixed width knows its height exactly; the general
    // hint would guess at a width of its own.
    if (wordWrap() && minimumWidth() == maximumWidth() && minimumWidth() > 0)
        return {minimumWidth(), heightForWidth(minimumWidth())};
    return QLabel::sizeHint();
}

QSize ToneLabel::minimumSizeHint() const
{
    if (wordWrap() && minimumWidth() == maximumWidth() && minimumWidth() > 0)
        return sizeHint();
    if (!m_elided)
        return QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void ToneLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}

void ToneLabel::paintEvent(QPaintEvent* event)
{
    if (!m_elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(textColor());
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

void ToneLabel::applyTone()
{
    if (m_applying)
        return;
    m_applying = true;
    setPalette(MenuStyle::tonedPalette(*this, m_tone));
    m_applying = false;
}
