#pragma once

#include "PaletteStyle.h"

#include <QColor>
#include <QFont>

#include <functional>

class KitConfiguration;
class QPalette;
class QWidget;

// The support window's text styles, in device-independent pixels, and the
// small helpers its views share.
namespace SupportStyle {

using TextStyle = PaletteStyle::TextStyle;

using PaletteStyle::font;
QFont monospaced(TextStyle style);

// A colour at a share of its own opacity (a style "at opacity 0.3").
QColor faint(QColor color, qreal opacity);

// Outside text (a subject, a file name) as a tooltip that shows it as it is:
// a tooltip would otherwise read anything that looks like markup as markup.
QString plainToolTip(const QString& text);

// Ctrl+Return (and Ctrl+Enter) anywhere in host runs action.
void addSendShortcut(QWidget* host, std::function<void()> action);

}  // namespace SupportStyle
