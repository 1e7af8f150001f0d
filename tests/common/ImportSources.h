#pragma once

#include <QStringList>
#include <QTemporaryDir>

// Files a user might pick in the import dialog, most of which cannot become
// a tunnel: a name wg-quick refuses, a named pipe, a file over the helper's
// limit, random bytes, commands for wg-quick to run, a file without ".conf";
// and one good configuration.
struct ImportSources {
    ImportSources();
    QTemporaryDir dir;
    QStringList paths;  // in the order the dialog hands them over
};
