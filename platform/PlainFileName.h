#pragma once

#include <QString>

// Whether name is one plain file name: not empty, not "." or "..", without a
// "/" or a NUL, so that joined to a folder it names an entry of that folder
// and no other place.
bool isPlainFileName(const QString& name);
