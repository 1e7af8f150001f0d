/*
 * Renders the slogan as rich text with each run's colour written into the HTML as an opaque hex
 * name, so the label has to rebuild its HTML whenever the palette or the kit language changes.
 * refresh() works out both colours from the current palette and emits one span per run inside a
 * space-preserving span. It then sets the plain joined text as the accessible name.
 */
#include "VeskSloganLabel.h"

#include "VeskColor.h"
#include "VeskSlogan.h"

#include <QEvent>

namespace {

// Rich text colours are most reliable opaque: lay a translucent text colour over
// the window colour by hand.
QColor opaqueOver(const QColor& color, const QColor& background)
{
    // Example: black text at alpha 0.6 over a white window gives 0.6·0 + 0.4·1 = 0.4 in each
    // channel, an opaque grey.
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + background.redF() * (1 - a)),
                            float(color.greenF() * a + background.greenF() * (1 - a)),
                            float(color.blueF() * a + background.blueF() * (1 - a)));
}

}  // namespace

VeskSloganLabel::VeskSloganLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    refresh();
}

void VeskSloganLabel::setSecondary(bool secondary)
{
    if (m_secondary == secondary)
        return;
    m_secondary = secondary;
    refresh();
}

void VeskSloganLabel::refresh()
{
    // The flag turns a call made during a running refresh into a no-op, so events raised by
    // setText cannot start a nested rebuild.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const QPalette& pal = palette();
    const QColor window = pal.color(QPalette::Window);
    const QString initialColor = opaqueOver(VeskColor::primaryText(pal), window).name();
    const QString pieceColor =
        opaqueOver(m_secondary ? VeskColor::secondaryText(pal) : VeskColor::primaryText(pal), window).name();

    QString html = QStringLiteral("<span style=\"white-space:pre\">");
    QString plain;
    for (const VeskSloganRun& run : veskSlogan()) {
        plain += run.text;
        if (run.initial)
            html += QStringLiteral("<span style=\"font-weight:800; color:%1\">%2</span>")
                        .arg(initialColor, run.text.toHtmlEscaped());
        else
            html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(pieceColor, run.text.toHtmlEscaped());
    }
    html += QStringLiteral("</span>");
    setText(html);
    setAccessibleName(plain);
    m_refreshing = false;
}

void VeskSloganLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        refresh();
}
