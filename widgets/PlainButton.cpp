/*
 * A bezel-less QAbstractButton that sizes and paints its own symbol, title and optional chevron.
 * The text is stored escaped and shown through Mnemonics::shown, so sizeHint and paintEvent
 * measure the same string. padding() and chevronWidth() depend on the hover-highlight flag and the
 * menu, so both are used by sizeHint and paintEvent and their setters call updateGeometry. Hover,
 * keyboard focus and an open menu are tracked in fields and read only at paint time.
 */
#include "PlainButton.h"

#include "Mnemonics.h"
#include "Symbols.h"

#include <QEnterEvent>
#include <QMenu>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

PlainButton::PlainButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(Mnemonics::escaped(text));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The menu opens on press, not on release, as a menu button does.
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (m_menu)
            showMenu();
    });
}

void PlainButton::setSymbol(const QString& name, int pixelSize)
{
    m_symbol = name;
    m_symbolSize = pixelSize;
    updateGeometry();
    update();
}

void PlainButton::setTone(PaletteStyle::Tone tone)
{
    m_tone = tone;
    update();
}

void PlainButton::setHoverHighlight(bool on)
{
    m_hoverHighlight = on;
    updateGeometry();
    update();
}

void PlainButton::setMenu(QMenu* menu)
{
    m_menu = menu;
    if (menu) {
        // Repaints when the menu opens and closes, since paintEvent draws the hover background
        // while the menu is open.
        connect(menu, &QMenu::aboutToShow, this, qOverload<>(&QWidget::update));
        connect(menu, &QMenu::aboutToHide, this, qOverload<>(&QWidget::update));
    }
    updateGeometry();
    update();
}

void PlainButton::showMenu()
{
    if (!m_menu || m_menu->isVisible())
        return;
    // Clears the pressed state first, so the button is not drawn dimmed while the menu is up.
    setDown(false);
    // The menu's top-left corner sits two pixels below the button's bottom-left corner.
    m_menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

QMargins PlainButton::padding() const
{
    // A highlight or a menu needs room around the content for the rounded background; otherwise
    // the button is just its content.
    return m_hoverHighlight || m_menu ? QMargins(5, 2, 5, 2) : QMargins(0, 0, 0, 0);
}

int PlainButton::chevronWidth() const
{
    return m_menu ? 11 : 0;
}

QSize PlainButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int w = 0;
    int h = 0;
    if (!m_symbol.isEmpty()) {
        w += m_symbolSize;
        h = m_symbolSize;
    }
    if (!text().isEmpty()) {
        if (w)
            w += gap();
        // The label form is converted first, so "R&&D" is measured as the three characters shown.
        w += metrics.horizontalAdvance(Mnemonics::shown(text()));
        h = std::max(h, metrics.height());
    }
    // For example, a 14-pixel symbol, a 40-pixel title and a menu give 14 + 4 + 40 + 11 = 69, plus
    // 10 of side padding: 79 pixels wide.
    w += chevronWidth();
    const QMargins p = padding();
    return {w + p.left() + p.right(), h + p.top() + p.bottom()};
}

void PlainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = PaletteStyle::color(m_tone, palette());
    // Disabled ink keeps 35 % of its alpha and pressed ink 55 %; the multiplication keeps any
    // alpha the tone already has, as for Secondary.
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.35f);
    else if (isDown())
        ink.setAlphaF(ink.alphaF() * 0.55f);

    const bool menuOpen = m_menu && m_menu->isVisible();
    if (isEnabled() && m_hoverHighlight && (m_hovered || menuOpen)) {
        QColor fill = PaletteStyle::color(PaletteStyle::Tone::Primary, palette());
        fill.setAlphaF(PaletteStyle::isDark(palette()) ? 0.12f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    if (hasFocus() && m_keyboardFocus) {
        QPen ring(PaletteStyle::accent(palette()), 1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen width, so the 1.5-pixel ring lies fully inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }

    const QRect area = rect().marginsRemoved(padding());
    // The content group is centred in the padded area, which matters when a layout makes the
    // button wider than its hint.
    const QSize content = sizeHint().shrunkBy(padding());
    int x = area.left() + (area.width() - content.width()) / 2;
    if (!m_symbol.isEmpty()) {
        const QPixmap image = Symbols::pixmap(m_symbol, m_symbolSize, ink, devicePixelRatioF());
        painter.drawPixmap(QPoint(x, area.top() + (area.height() - m_symbolSize) / 2), image);
        x += m_symbolSize + gap();
    }
    if (!text().isEmpty()) {
        const QString shown = Mnemonics::shown(text());
        painter.setPen(ink);
        painter.setFont(font());
        const int textWidth = fontMetrics().horizontalAdvance(shown);
        // One extra pixel of width keeps the last glyph from being clipped when it is drawn into a
        // rectangle exactly as wide as its advance.
        painter.drawText(QRect(x, area.top(), textWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        x += textWidth;
    }
    if (m_menu) {
        // A small downward chevron says that a menu opens here.
        const qreal cx = x + 6.5, cy = area.center().y() + 1;
        QPainterPath chevron(QPointF(cx - 2.5, cy - 1.4));
        chevron.lineTo(cx, cy + 1.2);
        chevron.lineTo(cx + 2.5, cy - 1.4);
        painter.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(chevron);
    }
}

void PlainButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PlainButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PlainButton::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard is, not where the pointer clicked.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}
