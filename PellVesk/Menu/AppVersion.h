#pragma once

#include <QString>
#include <QVariant>

// The application's short version, as the running install's Info.json names
// it; "?" when it names none. Worked out once per run.
QString appVersionString();

// The rule behind it: the value when it is non-empty text, else "?".
QString versionText(const QVariant& shortVersion);
