#pragma once

#include <string_view>

// Whether name is one plain file name: not empty, not "." or "..", without a
// "/" or a NUL, so that joined to a folder it names an entry of that folder
// and no other place. The helper asks it of every name it joins to a folder
// of its own; the application's Qt face of it is platform's PlainFileName.
bool isPlainFileName(std::string_view name);
