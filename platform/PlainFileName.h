#pragma once

#include <QString>

// Whether name is one plain file name: not empty, not "." or "..", without a
// "/" or a NUL, so that joined to a folder it names an entry of that folder
// and no other place. The helper's rule (PlainFileNameRule.h), for a QString.
bool isPlainFileName(const QString& name);
