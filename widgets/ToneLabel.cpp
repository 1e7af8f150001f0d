#include "ToneLabel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

ToneLabel::ToneLabel(const QString& text, Tone tone, QWidget* parent)
    : QLabel(text, parent)
    , m_tone(tone)
{
    setTextFormat(Qt::PlainText);
    applyTone();
}

void ToneLabel::setTone(Tone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    applyTone();
}

void ToneLabel::setElideMode(Qt::TextElideMode mode)
{
    // The label keeps asking for its whole text but accepts less: the layout
    // then shrinks it towards minimumSizeHint() when the row is full.
    m_elideMode = mode;
    updateGeometry();
    update();
}

QColor ToneLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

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
    if (!isElided())
        return QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

ToneLabel::WrapState ToneLabel::wrapState() const
{
    return {text(),
            font(),
            alignment(),
            wordWrap(),
            margin(),
            indent(),
            contentsMargins(),
            textFormat(),
            layoutDirection(),
            frameWidth(),
            logicalDpiY(),
            m_roomFor};
}

int ToneLabel::heightForWidth(int width) const
{
    WrapState state = wrapState();
    if (m_heightsFor != state) {
        m_heightsFor = std::move(state);
        m_heights.clear();
    }
    for (const auto& [known, height] : m_heights) {
        if (known == width)
            return height;
    }
    int height = QLabel::heightForWidth(width);
    if (wordWrap()) {
        for (const QString& text : m_roomFor)
            height = std::max(height, wrappedHeight(text, width));
    }
    constexpr qsizetype keptWidths = 4;
    if (m_heights.size() == keptWidths)
        m_heights.remove(0);
    m_heights.append({width, height});
    return height;
}

void ToneLabel::setRoomFor(const QStringList& texts)
{
    if (texts == m_roomFor)
        return;
    m_roomFor = texts;
    updateGeometry();
}

// What QLabel::heightForWidth() answers for a plain text of its own: the
// text wrapped within the label's contents, plus its frame and margins.
int ToneLabel::wrappedHeight(const QString& text, int width) const
{
    const QMargins contents = contentsMargins();
    const int extraWidth = 2 * margin() + contents.left() + contents.right();
    const int extraHeight = 2 * margin() + contents.top() + contents.bottom();
    const QRect box = fontMetrics().boundingRect(0, 0, std::max(0, width - extraWidth), 2000,
                                                 int(alignment()) | Qt::TextWordWrap, text);
    return box.height() + extraHeight;
}

QString ToneLabel::displayedText() const
{
    if (!isElided())
        return text();
    // Eliding shapes the whole text: it is done again only when the text,
    // the font, the mode or the width changed, not at every paint.
    const int width = contentsRect().width();
    const QFont shownFont = font();
    if (!m_elision || m_elision->text != text() || m_elision->width != width || m_elision->mode != m_elideMode
        || m_elision->font != shownFont) {
        m_elision =
            Elision{text(), shownFont, width, m_elideMode, fontMetrics().elidedText(text(), m_elideMode, width)};
    }
    return m_elision->shown;
}

void ToneLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (!m_applying && PaletteStyle::touchesTone(event))
        PaletteStyle::applyToneNowAndLater(this, [this] { applyTone(); });
}

void ToneLabel::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(textColor());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, displayedText());
}

void ToneLabel::applyTone()
{
    if (m_applying)
        return;
    m_applying = true;
    setPalette(PaletteStyle::tonedPalette(*this, m_tone));
    m_applying = false;
}
