#pragma once

#include <QList>
#include <QString>

// One run of the brand slogan: an initial of "Vesk" (upper case, shown heavy in
// the primary colour) or the rest of its word (styled by the caller).
struct VeskSloganRun {
    QString text;
    bool initial = false;
    friend bool operator==(const VeskSloganRun&, const VeskSloganRun&) = default;
};

// The brand phrase in the kit's current language as eight runs: each initial of
// "Vesk" followed by the rest of its word. VeskSloganLabel shows it.
QList<VeskSloganRun> veskSlogan();

// The runs joined into plain text.
QString veskSloganText();
