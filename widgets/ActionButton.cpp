/*
 * Implements the three kinds of page button. Standard buttons leave painting and sizing to
 * QPushButton and add only a keyboard focus ring; Prominent and Link buttons are sized and painted
 * here. applyLook() sets the font and, for Standard buttons, the minimum height and icon. It runs
 * on construction, on symbol or text-size changes and on tone changes. sizeHint(),
 * minimumSizeHint() and displayedTitle() share the same width arithmetic: title, optional symbol
 * plus gap, and padding. focusInEvent() records whether focus came by keyboard, and paintEvent()
 * reads that through showsFocusRing().
 */
#include "ActionButton.h"

#include "AccentFill.h"
#include "Mnemonics.h"
#include "PaletteStyle.h"
#include "Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace {

constexpr int iconGap = 6;
// Room around a link's title for its focus ring.
constexpr int linkPadX = 3;
constexpr int linkPadY = 2;
constexpr qreal ringWidth = 2;

// The trailing return covers a value outside the enum, which the switch leaves unhandled; the same
// holds for the two helpers below.
int controlHeight(ActionButton::Size size)
{
    switch (size) {
    case ActionButton::Size::Small:
        return 20;
    case ActionButton::Size::Regular:
        return 24;
    case ActionButton::Size::Large:
        return 30;
    }
    return 24;
}
int iconSizeFor(ActionButton::Size size)
{
    switch (size) {
    case ActionButton::Size::Small:
        return 11;
    case ActionButton::Size::Regular:
        return 13;
    case ActionButton::Size::Large:
        return 15;
    }
    return 13;
}
int sidePadding(ActionButton::Size size)
{
    switch (size) {
    case ActionButton::Size::Small:
        return 8;
    case ActionButton::Size::Regular:
        return 10;
    case ActionButton::Size::Large:
        return 16;
    }
    return 10;
}

}  // namespace

// The title is escaped so that an "&" in it is drawn, not taken as a shortcut marker.
ActionButton::ActionButton(const QString& title, Kind kind, Size size, QWidget* parent)
    : QPushButton(Mnemonics::escaped(title), parent)
    , m_kind(kind)
    , m_size(size)
    , m_textSize(size == Size::Small ? 11 : 13)
{
    // Without this, a focused button in a dialog would become the default and take Return.
    setAutoDefault(false);
    if (kind == Kind::Link)
        setCursor(Qt::PointingHandCursor);
    // Hover tracking is enabled where paintEvent() reads underMouse(): for the prominent fill and
    // the link underline.
    if (kind != Kind::Standard)
        setAttribute(Qt::WA_Hover);
    applyLook();
}

void ActionButton::setSymbol(const std::optional<QString>& symbol)
{
    m_symbol = symbol;
    applyLook();
    // A symbol adds width, so geometry is renewed; applyLook() rebuilds the icon of a Standard
    // button.
    updateGeometry();
    update();
}

void ActionButton::setTitleSuffix(const QString& suffix)
{
    m_suffix = suffix;
    // The suffix does not touch the font or icon, so only geometry and painting are renewed.
    updateGeometry();
    update();
}

QString ActionButton::displayedTitle() const
{
    const QString shown = Mnemonics::shown(text());
    // The program's own titles are never shortened; only a name is.
    if (m_kind != Kind::Link || m_suffix.isEmpty())
        return shown;
    const QFontMetrics metrics(font());
    // For example, width 200, a 40 px suffix and a Regular symbol (13 + 6) leave 200 - 6 - 40 - 19
    // = 135 px for the name.
    int room = width() - 2 * linkPadX - metrics.horizontalAdvance(m_suffix);
    if (m_symbol)
        room -= iconSizeFor(m_size) + iconGap;
    // Clamping to zero makes a very narrow link elide the whole name; the suffix is appended after
    // eliding, so it is never cut.
    return metrics.elidedText(shown, Qt::ElideMiddle, std::max(0, room)) + m_suffix;
}

void ActionButton::focusInEvent(QFocusEvent* event)
{
    // Only tab, backtab and shortcut focus count as keyboard focus; a mouse click leaves the ring
    // hidden.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

bool ActionButton::showsFocusRing() const
{
    return hasFocus() && m_keyboardFocus;
}

void ActionButton::setTextSize(int pixelSize)
{
    m_textSize = pixelSize;
    applyLook();
    updateGeometry();
    update();
}

void ActionButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // On a tone change the font and the Standard icon, whose pixmap is tinted with the palette's
    // primary colour, are rebuilt.
    if (PaletteStyle::touchesTone(event))
        PaletteStyle::applyToneNowAndLater(this, [this] { applyLook(); });
}

void ActionButton::applyLook()
{
    // setFont() and setIcon() send change events to changeEvent(), which may call back here; the
    // flag stops that recursion.
    if (m_applying)
        return;
    m_applying = true;
    setFont(PaletteStyle::systemFont(m_textSize, m_kind == Kind::Prominent ? QFont::DemiBold : QFont::Normal));
    if (m_kind == Kind::Standard) {
        setMinimumHeight(controlHeight(m_size));
        if (m_symbol) {
            const int side = iconSizeFor(m_size);
            // The pixmap is drawn at the device pixel ratio so the symbol stays sharp on
            // high-density screens.
            setIcon(QIcon(Symbols::pixmap(*m_symbol, side, PaletteStyle::primary(palette()), devicePixelRatioF())));
            setIconSize(QSize(side, side));
        } else {
            setIcon(QIcon());
        }
    }
    m_applying = false;
}

QSize ActionButton::sizeHint() const
{
    if (m_kind == Kind::Standard && m_size == Size::Small) {
        // The desktop's bezel, without its wide minimum: small buttons sit in
        // rows that have little room.
        const QFontMetrics metrics(font());
        // For example, a Small button with a 50 px title and a symbol: 50 + 2 * 8 + 11 + 6 = 83
        // wide, 20 high.
        int width = metrics.horizontalAdvance(Mnemonics::shown(text())) + 2 * sidePadding(m_size);
        if (m_symbol)
            width += iconSizeFor(m_size) + iconGap;
        return {width, controlHeight(m_size)};
    }
    if (m_kind == Kind::Standard) {
        QSize hint = QPushButton::sizeHint();
        // Keeps the style's own width and raises the height to at least this size's control
        // height.
        hint.setHeight(qMax(hint.height(), controlHeight(m_size)));
        return hint;
    }
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(Mnemonics::shown(text()));
    if (m_symbol)
        width += iconSizeFor(m_size) + iconGap;
    if (m_kind == Kind::Link)
        return {width + metrics.horizontalAdvance(m_suffix) + 2 * linkPadX, metrics.height() + 2 * linkPadY};
    return {width + 2 * sidePadding(m_size), controlHeight(m_size)};
}

QSize ActionButton::minimumSizeHint() const
{
    if (m_kind != Kind::Link || m_suffix.isEmpty())
        return sizeHint();
    // The name may shrink to a few letters around "…"; the suffix stays.
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(QStringLiteral("ab…yz")) + metrics.horizontalAdvance(m_suffix) + 2 * linkPadX;
    if (m_symbol)
        width += iconSizeFor(m_size) + iconGap;
    // Capped at the full width, so a short title's minimum is never wider than its sizeHint().
    return {std::min(width, sizeHint().width()), sizeHint().height()};
}

void ActionButton::paintEvent(QPaintEvent* event)
{
    if (m_kind == Kind::Standard) {
        // Standard buttons keep the desktop look; only the ring is drawn over it, then painting
        // stops.
        QPushButton::paintEvent(event);
        if (showsFocusRing()) {
            // The desktop style's own focus frame is a faint tint of the
            // bezel; the accent ring inside it stands out as on the other buttons.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
            painter.setPen(QPen(PaletteStyle::accent(palette()), ringWidth));
            painter.drawPath(ring);
        }
        return;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor accent = PaletteStyle::accent(pal);
    QColor content = accent;

    if (m_kind == Kind::Prominent) {
        // Field order follows AccentFill::State: enabled, hovered, pressed.
        const AccentFill::State state{isEnabled(), underMouse(), isDown()};
        content = AccentFill::content(pal, state);
        AccentFill::paint(painter, rect(), pal, state);
        if (showsFocusRing()) {
            // Inside the fill, in the colour of the title: as clear against
            // the accent as the title is, in light and dark.
            QPainterPath ring;
            // On whole pixels, so that its edges are solid.
            ring.addRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 4, 4);
            painter.setPen(QPen(PaletteStyle::onAccent(pal), ringWidth));
            painter.drawPath(ring);
        }
    } else if (isDown()) {
        // From here on only a link reaches these branches; pressed is checked first, so a link
        // that is down is darkened, never faded.
        content = content.darker(125);
    } else if (!isEnabled()) {
        content.setAlphaF(0.5);
    }

    // Icon and title as one group, centred (a link starts at its left edge).
    const QFontMetrics metrics(font());
    const int side = iconSizeFor(m_size);
    const QString shown = displayedTitle();
    const int textWidth = metrics.horizontalAdvance(shown);
    const int groupWidth = textWidth + (m_symbol ? side + iconGap : 0);
    // For example, width 120 and a group 70 wide give x = 25.
    int x = m_kind == Kind::Link ? linkPadX : (width() - groupWidth) / 2;
    if (m_kind == Kind::Link && showsFocusRing()) {
        // Around the link, in the link's own colour, which holds 3:1 and
        // more against the window and the fields in light and dark.
        QPainterPath ring;
        // The 1 px inset keeps the 2 px ring within the room that linkPadX and linkPadY leave
        // around the title.
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
        painter.setPen(QPen(accent, ringWidth));
        painter.drawPath(ring);
    }
    if (m_symbol) {
        const QPixmap image = Symbols::pixmap(*m_symbol, side, content, devicePixelRatioF());
        painter.drawPixmap(QRect(x, (height() - side) / 2, side, side), image);
        x += side + iconGap;
    }
    QFont f = font();
    if (m_kind == Kind::Link && underMouse())
        f.setUnderline(true);
    painter.setFont(f);
    painter.setPen(content);
    // The text rect runs from x to the right edge, left-aligned, so the title starts right after
    // the symbol.
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
