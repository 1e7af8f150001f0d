#pragma once

#include <QColor>
#include <QtGlobal>

class QPalette;
class QWidget;

// A brand colour with a light and a dark variant. It is resolved whenever it is
// drawn, from the palette it is drawn with, so a view follows a change between
// light and dark without being rebuilt.
class VeskColor {
public:
    // Both values are 0xRRGGBB; bits 24 to 31 are ignored.
    constexpr VeskColor(quint32 light, quint32 dark) noexcept
        : m_light(light & 0xFFFFFFu)
        , m_dark(dark & 0xFFFFFFu)
    {}

    constexpr quint32 light() const noexcept { return m_light; }
    constexpr quint32 dark() const noexcept { return m_dark; }

    QColor resolve(const QPalette& palette) const;
    // With the widget's palette (the application's when the widget is null).
    QColor resolve(const QWidget* widget) const;
    // With the application's palette.
    QColor resolve() const;

    // The brand's gold; the same value for the whole run.
    static const VeskColor& veskGold();

    // An opaque sRGB colour from 0xRRGGBB; bits 24 to 31 are ignored.
    static QColor fromHex(quint32 hex);

    // Qt 6.4 has no colour-scheme hint, so the palette decides: a dark window
    // background means a dark appearance.
    static bool isDark(const QPalette& palette);

    // Text colours of the current appearance: primary is the palette's window
    // text, secondary the same at reduced opacity.
    static QColor primaryText(const QPalette& palette);
    static QColor secondaryText(const QPalette& palette);

    friend constexpr bool operator==(VeskColor, VeskColor) = default;

private:
    quint32 m_light;
    quint32 m_dark;
};
