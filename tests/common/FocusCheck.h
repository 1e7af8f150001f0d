#pragma once

#include <QList>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace FocusCheck {

// What the keyboard meets in a window: its Tab stops in the order Tab goes
// through them, and whether each one shows that it has the focus.

// Tabs from `first` once round the window: the stops in the order met.
QList<QWidget*> tabRound(QWidget* first, int most = 60);

// How a stop shows its focus: the pixels around it (its area and 3 px
// beyond) grabbed with the focus on it, as Tab left it, and again with the
// focus taken away. `changed` counts the pixels that differ, `strong` those
// whose colour with the focus stands at 3:1 or more against their colour
// without it.
struct FocusLook {
    int changed = 0;
    int strong = 0;
    // The length of the stop's outline, in pixels of the grab.
    int outline = 0;
};
FocusLook focusLook(QWidget* stop, const QString& savePath = {});

// A stop shows its focus when a line of it (a caret's height or a ring's
// side at least) changes at 3:1 or more, and the change goes round it as a
// frame or ring does: a caret alone is too little to find a field by.
bool showsFocus(const FocusLook& look);

// The name a table gives a stop: its object name, else its class and what it
// shows (a button's title, a field's placeholder).
std::string stopName(const QWidget* stop);

// Tab once round from `first`, and every stop met that does not show its
// focus, with what it shows. Saves each focused grab as PREFIX-N.png where a
// prefix is given.
struct TabTable {
    std::vector<std::string> stops;
    std::vector<std::string> unseen;
};
TabTable tabTable(QWidget* first, const QString& savePrefix = {});

}  // namespace FocusCheck
