#pragma once

#include "PaletteStyle.h"

#include <QColor>
#include <QFont>

class KitConfiguration;
class QPalette;
class QWidget;

// The support window's text styles, in device-independent pixels, and the
// small helpers its views share.
namespace SupportStyle {

enum class TextStyle { Body, Callout, Caption, Title2, Title3 };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospaced(TextStyle style);

// A colour at a share of its own opacity (a style "at opacity 0.3").
QColor faint(QColor color, qreal opacity);

// Outside text (a subject, a file name) as a tooltip that shows it as it is:
// a tooltip would otherwise read anything that looks like markup as markup.
QString plainToolTip(const QString& text);

// The text without blanks (any Unicode space separator) and tabs at either
// end; line breaks stay (unlike QString::trimmed(), which takes them too).
QString trimSpacesAndTabs(const QString& text);

}  // namespace SupportStyle
