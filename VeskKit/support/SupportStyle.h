#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

// The small helpers the support window's views share; their text styles and
// colours come from PaletteStyle.
namespace SupportStyle {

// A colour at a share of its own opacity (a style "at opacity 0.3").
QColor faint(QColor color, qreal opacity);

// Outside text (a subject, a file name) as a tooltip that shows it as it is:
// a tooltip would otherwise read anything that looks like markup as markup.
QString plainToolTip(const QString& text);

// Ctrl+Return (and Ctrl+Enter) anywhere in host runs action.
void addSendShortcut(QWidget* host, std::function<void()> action);

}  // namespace SupportStyle
