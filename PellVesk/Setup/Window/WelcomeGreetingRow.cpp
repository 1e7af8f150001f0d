/*
 * Lays out a greeting label and a wordmark side by side so that both sit on one text baseline,
 * centred as a pair in the widget. The shared baseline is the larger of two values: the label's
 * font ascent and the wordmark's own baseline offset. Each part is then moved down by the gap
 * between that baseline and its own ascent. sizeHint and place use the same arithmetic, and place
 * runs at construction and on every resize.
 */
#include "WelcomeGreetingRow.h"
#include "PaletteStyle.h"

#include "ToneLabel.h"
#include "VeskWordmark.h"

#include <QFontMetricsF>

namespace {
// One size for both the label's font and the wordmark's word font, so their ascents are measured
// at the same size.
constexpr int greetingSize = 34;
}

WelcomeGreetingRow::WelcomeGreetingRow(QWidget* parent)
    : QWidget(parent)
    , m_greeting(new ToneLabel(QStringLiteral("Willkommen bei "), PaletteStyle::Tone::Primary, this))
    , m_wordmark(new VeskWordmark(VeskApp::pell, greetingSize, this))
{
    m_greeting->setFont(PaletteStyle::systemFont(greetingSize, QFont::ExtraBold));
    m_greeting->setContentsMargins(0, 0, 0, 0);
    m_greeting->setMargin(0);
    // Fixed in both directions: with minimumSizeHint equal to sizeHint, the layout gives the row
    // exactly the size it measures.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    place();
}

QString WelcomeGreetingRow::greeting() const
{
    return m_greeting->text();
}

qreal WelcomeGreetingRow::wordmarkBaselineOffset() const
{
    const VeskWordmark::Geometry g = m_wordmark->geometry();
    // The wordmark's text baseline is the top of its prefix rectangle plus the ascent of its word
    // font at the greeting size.
    return g.prefixRect.top() + QFontMetricsF(VeskWordmark::wordFont(greetingSize)).ascent();
}

QSize WelcomeGreetingRow::sizeHint() const
{
    const QSize label = m_greeting->sizeHint();
    const QSize mark = m_wordmark->sizeHint();
    const qreal labelAscent = QFontMetricsF(m_greeting->font()).ascent();
    const qreal markAscent = wordmarkBaselineOffset();
    // Both hang from one baseline: the taller part above and the deeper part below decide.
    const qreal above = qMax(labelAscent, markAscent);
    const qreal below = qMax(label.height() - labelAscent, mark.height() - markAscent);
    // The trailing blank of the greeting is measured by horizontalAdvance, not the label's hint.
    const int labelWidth = qCeil(QFontMetricsF(m_greeting->font()).horizontalAdvance(m_greeting->text()));
    return {labelWidth + mark.width(), qCeil(above + below)};
}

void WelcomeGreetingRow::resizeEvent(QResizeEvent*)
{
    place();
}

void WelcomeGreetingRow::place()
{
    const QSize mark = m_wordmark->sizeHint();
    const QFontMetricsF metrics(m_greeting->font());
    const qreal labelAscent = metrics.ascent();
    const qreal markAscent = wordmarkBaselineOffset();
    const qreal baseline = qMax(labelAscent, markAscent);
    const int labelWidth = qCeil(metrics.horizontalAdvance(m_greeting->text()));
    // For example, a width of 500 with parts 200 and 180 wide gives left 60; a widget narrower
    // than both parts gives a negative left.
    const int left = (width() - (labelWidth + mark.width())) / 2;
    m_greeting->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Label ascent 30 and wordmark offset 38 give baseline 38: the label moves down 8, the
    // wordmark stays at 0, and both baselines land at 38.
    m_greeting->setGeometry(left, qRound(baseline - labelAscent), labelWidth, qCeil(metrics.height()));
    m_wordmark->setGeometry(left + labelWidth, qRound(baseline - markAscent), mark.width(), mark.height());
}

qreal WelcomeGreetingRow::greetingBaseline() const
{
    return m_greeting->y() + QFontMetricsF(m_greeting->font()).ascent();
}

qreal WelcomeGreetingRow::wordmarkBaseline() const
{
    return m_wordmark->y() + wordmarkBaselineOffset();
}
