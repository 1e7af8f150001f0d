#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

// Symbol images by the names the views use ("lock.shield.fill", "trash", …).
// Every name is drawn by us as a vector shape, so nothing depends on the icon
// theme of the desktop, and every image scales cleanly to any size.
namespace Symbols {

// Every name we draw, in no particular order.
QStringList names();
bool contains(const QString& name);

// The shape of a symbol in a 24 × 24 box, to be filled (winding rule). An
// unknown name gives a placeholder (a framed question mark), never nothing.
QPainterPath shape(const QString& name);

// The shape as its path operations draw it, without the copy baked at build
// time (BakedSymbols.h); nothing for an unknown name. The baking records it.
std::optional<QPainterPath> drawnShape(const QString& name);

// The symbol as a one-colour icon (black on transparent); callers tint it, or
// let a button draw it. Disabled buttons get it faded.
QIcon icon(const QString& name);

// The symbol tinted in `color`, `pixelSize` device-independent pixels square.
QPixmap pixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);

// The tray's image of a symbol: a dark shape inside a light rim, so it reads
// on light and dark panels alike. Filled symbols ("….fill") take `accent`
// instead of the dark tone when it is valid.
QIcon trayIcon(const QString& name, const QColor& accent = {});
QPixmap trayPixmap(const QString& name, int pixelSize, const QColor& accent = {}, qreal devicePixelRatio = 1.0);

}  // namespace Symbols
