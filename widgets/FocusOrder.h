#pragma once

class QWidget;

// Tab through a view as it stands on screen: in the order its layouts place
// its widgets, from top to bottom and left to right, nested layouts and a
// scroll area's content included. Qt's own order is the order the widgets
// were made in, so rows and chips made later (a rebuilt picker, a new
// attachment, the bubbles of a refreshed ticket) would come last.
namespace FocusOrder {

// Puts root's Tab stops, in layout order, right after the Tab stop that
// comes before root. Call it again whenever root's widgets are rebuilt.
void followLayout(QWidget* root);

}  // namespace FocusOrder
