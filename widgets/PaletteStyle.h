#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <functional>

class QEvent;
class QWidget;

// What every window of PellVesk draws alike: the system fonts at a pixel size
// and the colours that come from the palette (worked out each time, so that
// light and dark both hold), and the desktop's text styles. A window's own
// style adds only what no other window draws.
namespace PaletteStyle {

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(int pixelSize);

// The text styles of the desktop the design was drawn for, in
// device-independent pixels: a window's second-level title down to captions.
enum class TextStyle { Title2, Title3, Headline, Body, Callout, Subheadline, Caption, Caption2 };
int pixelSize(TextStyle style);
// The font of a text style. A headline asked for at the regular weight is
// semibold, as the desktop draws it.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The monospaced font at a text style's size. Its weight is always set, so
// that it does not take one over from the widget around it.
QFont monospaced(TextStyle style, QFont::Weight weight = QFont::Normal);

// Qt 6.4 has no colour-scheme hint, so the palette decides: a dark window
// background means a dark appearance.
bool isDark(const QPalette& palette);
QColor withAlpha(QColor color, qreal alpha);
// The palette's window text, and the same at reduced opacity.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
// Fainter still: placeholders and empty-state notes (tertiary), and the
// faint fills of tracks, chips and sidebars (quaternary).
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);

// The product colour the widgets tint with (prominent buttons, switches,
// accents). The program names it once at start, before any window exists;
// until then the palette's highlight colour stands in.
using ColorRule = std::function<QColor(const QPalette&)>;
void setAccent(ColorRule accent);
QColor accent(const QPalette& palette);
// Text and symbols drawn on the accent: white on a deep accent, near-black on
// a pale one, so either stays legible.
QColor onAccent(const QPalette& palette);
// The colour of dividers and hairlines.
QColor separator(const QPalette& palette);

// The vivid fills of signals: status dots, the assistant's ticks and warnings.
QColor signalGreen(const QPalette& palette);
QColor signalOrange(const QPalette& palette);
// The status dots' fills: a live tunnel, one without a handshake, one that is off.
QColor dotGreen(const QPalette& palette);
QColor dotOrange(const QPalette& palette);
QColor dotGray(const QPalette& palette);

// Text and symbol colours by role. Green, Orange and Red are the readable
// text variants; SignalGreen and SignalOrange the vivid ones.
enum class Tone {
    Primary,
    Secondary,
    Green,
    Orange,
    Red,
    Accent,
    OnAccent,
    White,
    SignalGreen,
    SignalOrange,
    Tertiary
};
QColor color(Tone tone, const QPalette& palette);
// `widget`'s own palette with its text in `tone`. The tone is worked out
// from the surroundings' palette (the parent's, else the application's), not
// from the widget's own, which already carries the last tone.
QPalette tonedPalette(const QWidget& widget, Tone tone);

// Whether `event` may have changed the palette a toned widget works its tone
// out from: its own or its parent's palette, a new parent, the application's
// palette, style or theme.
bool touchesTone(const QEvent* event);
// Runs `apply` for `widget` now and once more when the event loop next turns
// (at most once per turn). Qt hands a palette change to the widgets of a window
// in no fixed order, so a widget may see its parent's palette of before; by
// the next turn every palette has settled.
void applyToneNowAndLater(QWidget* widget, const std::function<void()>& apply);

}  // namespace PaletteStyle
