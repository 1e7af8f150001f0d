/*
 * Wraps plain text over at most m_maximumLines lines, with the remainder elided onto the last one;
 * the static clampedLines does the layout with QTextLayout. displayedLines caches the result per
 * width in mutable members. setText and a font change reset the cached width to -1, so the next
 * call lays the text out again. heightForWidth, sizeHint and paintEvent all read displayedLines,
 * so the lines measured are the lines drawn.
 */
#include "ClampedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

ClampedLabel::ClampedLabel(int maximumLines, PaletteStyle::Tone tone, QWidget* parent)
    : QWidget(parent)
    , m_maximumLines(std::max(1, maximumLines))
    , m_tone(tone)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets layouts give the label the height its lines need at the width they
    // give it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString& text)
{
    // An unchanged text keeps the cached lines and avoids a relayout.
    if (text == m_text)
        return;
    m_text = text;
    m_linesWidth = -1;
    updateGeometry();
    update();
}

void ClampedLabel::setTone(PaletteStyle::Tone tone)
{
    // A tone changes only the colour, so only a repaint is needed and the cache stays.
    m_tone = tone;
    update();
}

QStringList ClampedLabel::displayedLines(int width) const
{
    // A negative width means the current contents width; any width is then raised to at least 1.
    if (width < 0)
        width = contentsRect().width();
    width = std::max(1, width);
    // Asked again and again at one width (the layout's height for width, then
    // the paint): the text is laid out once.
    if (width != m_linesWidth) {
        // The cache is keyed only on width; text and font changes invalidate it by resetting
        // m_linesWidth.
        m_lines = clampedLines(m_text, font(), width, m_maximumLines);
        m_linesWidth = width;
    }
    return m_lines;
}

QStringList ClampedLabel::clampedLines(const QString& text, const QFont& font, int width, int maximumLines)
{
    width = std::max(1, width);
    maximumLines = std::max(1, maximumLines);
    const QFontMetrics metrics(font);
    // Line breaks in the text count as blanks here: the label has only so
    // many lines to give.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    QTextLayout layout(flat, font);
    QTextOption option;
    // Words longer than the width are broken anywhere rather than overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maximumLines 2, the first line is taken as wrapped; on the second pass all the
        // remaining text is elided into the last line. With maximumLines 1, the very first line
        // takes everything.
        if (lines.size() == maximumLines - 1) {
            // The last line we have takes the rest, cut where the room ends.
            const QString rest = flat.mid(line.textStart());
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Trimming drops the blanks left at the wrap points.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Even empty text is given one line's height.
    const int lines = std::max<int>(1, displayedLines(width - m.left() - m.right()).size());
    return lines * QFontMetrics(font()).lineSpacing() + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int natural = QFontMetrics(font()).horizontalAdvance(m_text) + 1 + m.left() + m.right();
    // The natural single-line width is capped at 400: a 650 px text asks for 400 and wraps to fit.
    const int w = std::min(natural, 400);
    return {w, heightForWidth(w)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // The minimum width is three ellipses wide and one line high.
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 3, metrics.lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(PaletteStyle::color(m_tone, palette()));
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    int y = area.top();
    for (const QString& line : displayedLines(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += metrics.lineSpacing();
    }
}

void ClampedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes every line break, so the cache is dropped and a new size is
        // requested.
        m_linesWidth = -1;
        updateGeometry();
    }
}
