#pragma once

#include <QString>

// Qt reads "&x" in the text of an action or a button as a keyboard mnemonic:
// it hides the "&" (or underlines the next letter) and grabs Alt+x. Our labels
// have no mnemonics, so every "&" in them, a tunnel called "R&D" included, is
// written as "&&", which Qt shows as one "&".
namespace Mnemonics {

// The label text that shows `text` as it is.
QString escaped(const QString& text);
// What a label text shows: "&&" as "&", a single "&" not at all.
QString shown(const QString& label);

}  // namespace Mnemonics
