#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// The menu's look: the text styles of the desktop the design was drawn for,
// in device-independent pixels, and its colours, worked out from the palette
// each time so that light and dark both hold.
namespace MenuStyle {

enum class TextStyle { Body, Callout, Subheadline, Headline, Caption, Caption2 };

int pixelSize(TextStyle style);
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospaced(TextStyle style, QFont::Weight weight = QFont::Normal);

enum class Tone { Primary, Secondary, Green, Orange, Red, Accent, OnAccent };

bool isDark(const QPalette& palette);
// Text and symbol colours; green and orange are the readable text variants.
QColor color(Tone tone, const QPalette& palette);
// `widget`'s own palette with its text in `tone`. The tone is worked out
// from the surroundings' palette (the parent's, else the application's), not
// from the widget's own, which already carries the last tone.
QPalette tonedPalette(const QWidget& widget, Tone tone);
// The vivid fills of status dots.
QColor dotGreen(const QPalette& palette);
QColor dotOrange(const QPalette& palette);
QColor dotGray(const QPalette& palette);
// The colour of dividers and hairlines.
QColor separator(const QPalette& palette);
// The tint behind the error banner: orange at 10 %.
QColor bannerBackground(const QPalette& palette);
// The product colour of PellVesk in the current appearance.
QColor accent(const QPalette& palette);

}  // namespace MenuStyle
