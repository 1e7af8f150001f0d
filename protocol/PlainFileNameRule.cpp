/*
 * A single-expression check that a name stays one entry of a folder.
 */
#include "PlainFileNameRule.h"

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}
