/*
 * Works out shared fonts and colours from the application font and a palette at each call, so the
 * results follow light and dark. Greys are the palette's window text at a reduced alpha, and
 * isDark picks between light and dark variants. The accent is a replaceable rule kept behind a
 * mutex. Toned widgets get a palette rebuilt from their parent's, and applyToneNowAndLater
 * reapplies it one event-loop turn later.
 */
#include "PaletteStyle.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QFontDatabase>
#include <QMutex>
#include <QWidget>

namespace {

// Guards accentRule, so setAccent and accent may run on different threads.
QMutex accentMutex;
PaletteStyle::ColorRule accentRule;

}  // namespace

namespace PaletteStyle {

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospaced(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::Title2:
        return 17;
    case TextStyle::Title3:
        return 15;
    case TextStyle::Headline:
        return 13;
    case TextStyle::Body:
        return 13;
    case TextStyle::Callout:
        return 12;
    case TextStyle::Subheadline:
        return 11;
    case TextStyle::Caption:
        return 10;
    case TextStyle::Caption2:
        return 10;
    }
    // Reached only for a value outside the enum, which then gets the Body size.
    return 13;
}

QFont font(TextStyle style, QFont::Weight weight)
{
    // Only a regular-weight headline is promoted; an explicit weight such as Bold is kept.
    if (style == TextStyle::Headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    return systemFont(pixelSize(style), weight);
}

QFont monospaced(TextStyle style, QFont::Weight weight)
{
    QFont font = monospaced(pixelSize(style));
    font.setWeight(weight);
    return font;
}

bool isDark(const QPalette& palette)
{
    // The window background's lightness decides: below 0.5 counts as dark.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// Strong enough for 4.5:1 against the window, the text fields and the faint
// fills of bubbles and sidebars, in light and dark.
QColor secondary(const QPalette& palette)
{
    return withAlpha(primary(palette), isDark(palette) ? 0.62 : 0.6);
}

QColor tertiary(const QPalette& palette)
{
    return withAlpha(primary(palette), isDark(palette) ? 0.3 : 0.28);
}

QColor quaternary(const QPalette& palette)
{
    return withAlpha(primary(palette), isDark(palette) ? 0.12 : 0.1);
}

void setAccent(ColorRule accent)
{
    QMutexLocker lock(&accentMutex);
    accentRule = std::move(accent);
}

QColor accent(const QPalette& palette)
{
    // The rule is copied under the lock and run after it is released, so a rule that itself calls
    // accent() or setAccent() does not block on the non-recursive mutex.
    ColorRule rule;
    {
        QMutexLocker lock(&accentMutex);
        rule = accentRule;
    }
    return rule ? rule(palette) : palette.color(QPalette::Active, QPalette::Highlight);
}

QColor onAccent(const QPalette& palette)
{
    const QColor a = accent(palette);
    // Relative luminance (sRGB, roughly): pale colours take dark text.
    const qreal luminance = 0.2126 * a.redF() + 0.7152 * a.greenF() + 0.0722 * a.blueF();
    return luminance > 0.45 ? QColor(0x10, 0x1B, 0x2E) : QColor(Qt::white);
}

QColor separator(const QPalette& palette)
{
    return withAlpha(primary(palette), isDark(palette) ? 0.16 : 0.12);
}

QColor signalGreen(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xCD, 0x41);
}

QColor signalOrange(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QColor dotGreen(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xC8, 0x40);
}

QColor dotOrange(const QPalette& palette)
{
    return signalOrange(palette);
}

QColor dotGray(const QPalette& palette)
{
    return withAlpha(isDark(palette) ? QColor(0x98, 0x98, 0x9D) : QColor(0x8E, 0x8E, 0x93), 0.3);
}

QColor color(Tone tone, const QPalette& palette)
{
    const bool dark = isDark(palette);
    switch (tone) {
    case Tone::Primary:
        return primary(palette);
    case Tone::Secondary:
        return secondary(palette);
    // The readable variants hold 4.5:1 against the window and the text fields.
    case Tone::Green:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x17, 0x7A, 0x34);
    case Tone::Orange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xA6, 0x50, 0x00);
    case Tone::Red:
        return dark ? QColor(0xFF, 0x69, 0x61) : QColor(0xC4, 0x00, 0x0F);
    case Tone::Accent:
        return accent(palette);
    case Tone::OnAccent:
        return onAccent(palette);
    case Tone::White:
        return QColor(Qt::white);
    case Tone::SignalGreen:
        return signalGreen(palette);
    case Tone::SignalOrange:
        return signalOrange(palette);
    case Tone::Tertiary:
        return tertiary(palette);
    }
    return primary(palette);
}

QPalette tonedPalette(const QWidget& widget, Tone tone)
{
    // A top-level widget has no parent, so its tone comes from the application palette.
    const QPalette base = widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette();
    QPalette own = widget.palette();
    const QColor c = color(tone, base);
    // All three colour groups are set, so the tone also holds while the window is inactive or the
    // widget is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::WindowText, c);
        own.setColor(group, QPalette::Text, c);
    }
    return own;
}

bool touchesTone(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        return true;
    default:
        return false;
    }
}

void applyToneNowAndLater(QWidget* widget, const std::function<void()>& apply)
{
    apply();
    static const char* const pending = "pellvesk.tonePending";
    // The property marks a queued second pass; further calls in the same turn still apply at once
    // but queue no more.
    if (widget->property(pending).toBool())
        return;
    widget->setProperty(pending, true);
    QPointer<QWidget> guard(widget);
    // The widget as context drops the call if it is destroyed first, and the guard checks again
    // before use; the flag is cleared before apply so a call made from within apply can queue a
    // new pass.
    QTimer::singleShot(0, widget, [guard, apply] {
        if (!guard)
            return;
        guard->setProperty(pending, false);
        apply();
    });
}

}  // namespace PaletteStyle
