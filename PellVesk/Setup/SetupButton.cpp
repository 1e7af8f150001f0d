/*
 * A push button in one of three looks (standard, a filled accent button, a borderless link) and
 * two sizes, with an optional tinted symbol. Every part of the look is set by applyLook(). The
 * constructor, setSymbol() and any palette, parent or enabled change call it, and each call
 * rewrites the font, style sheet, minimum height and icon from the parent's palette.
 */
#include "SetupButton.h"

#include "SetupStyle.h"

#include <QApplication>
#include <QEvent>

SetupButton::SetupButton(const QString& title, Kind kind, Size size, QWidget* parent)
    : QPushButton(title, parent), m_kind(kind), m_size(size)
{
    // Not auto-default, so having focus in a dialog does not make it the button that Enter
    // presses.
    setAutoDefault(false);
    if (kind == Kind::Link)
        setCursor(Qt::PointingHandCursor);
    applyLook();
}

void SetupButton::setSymbol(const std::optional<QString>& symbol)
{
    m_symbol = symbol;
    applyLook();
}

void SetupButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange
        || event->type() == QEvent::EnabledChange)
        applyLook();
}

void SetupButton::applyLook()
{
    // The flag keeps a change event raised while the look is being applied from starting applyLook
    // again.
    if (m_applying)
        return;
    m_applying = true;

    // Colours come from where the button sits, not from its own palette, which
    // the style sheet below rewrites.
    const QPalette surrounding = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor accent = SetupStyle::accent(surrounding);
    // 30 px when large, 24 otherwise; the prominent look also writes it into its style sheet as
    // min-height.
    const int height = m_size == Size::Large ? 30 : 24;
    const int fontSize = SetupStyle::pixelSize(SetupStyle::TextStyle::Body);
    setFont(SetupStyle::systemFont(fontSize, m_kind == Kind::Prominent ? QFont::DemiBold : QFont::Normal));

    QColor iconColor = SetupStyle::primary(surrounding);
    switch (m_kind) {
    case Kind::Standard:
        // An empty sheet clears an earlier one and leaves the platform's own button look.
        setStyleSheet({});
        setMinimumHeight(height);
        break;
    case Kind::Prominent: {
        iconColor = Qt::white;
        // Dark surroundings brighten the accent on hover and press (lighter 110, 120), light ones
        // darken it (darker 108, 120).
        const QColor hover = SetupStyle::isDark(surrounding) ? accent.lighter(110) : accent.darker(108);
        const QColor pressed = SetupStyle::isDark(surrounding) ? accent.lighter(120) : accent.darker(120);
        QColor disabled = accent;
        // The disabled look is the accent at 45% opacity, so its colour is written with alpha as
        // #AARRGGBB.
        disabled.setAlphaF(0.45);
        // The three-argument arg fills %1 to %3, and each later arg fills the lowest placeholder
        // left. A large button thus gets padding 16 (%4), min-height 30 (%5) and the disabled
        // colour (%6).
        setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                     " border-radius: 6px; padding: 0 %4px; min-height: %5px; }"
                                     "QPushButton:hover { background-color: %2; }"
                                     "QPushButton:pressed { background-color: %3; }"
                                     "QPushButton:disabled { background-color: %6; }"
                                     "QPushButton:focus { outline: none; }")
                          .arg(accent.name(), hover.name(), pressed.name())
                          .arg(m_size == Size::Large ? 16 : 10)
                          .arg(height)
                          .arg(disabled.name(QColor::HexArgb)));
        break;
    }
    case Kind::Link:
        iconColor = accent;
        setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; padding: 0; }"
                                     "QPushButton:hover { text-decoration: underline; }")
                          .arg(accent.name()));
        break;
    }

    if (m_symbol) {
        const int iconSize = m_size == Size::Large ? 15 : 13;
        // Drawn at the device pixel ratio so it stays sharp, in the look's icon colour: white, the
        // accent or the primary colour.
        setIcon(QIcon(SetupStyle::symbol(*m_symbol, iconSize, iconColor, devicePixelRatioF())));
        setIconSize(QSize(iconSize, iconSize));
    } else {
        // An empty icon removes a symbol set earlier.
        setIcon(QIcon());
    }
    m_applying = false;
}
