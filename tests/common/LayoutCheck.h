#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a person would see as a broken layout, found on geometry: under root,
// every visible widget must lie within its parent (inside a scroll area's
// viewport only across: the content may be taller than the view), must get at
// least the height its width needs, and must not overlap a visible sibling
// that the same layout places. Each finding names the widgets and their
// rectangles; an empty list is a sound layout.
QStringList layoutProblems(const QWidget* root);

// The same, as one text for a test's failure message.
QString layoutReport(const QWidget* root);
