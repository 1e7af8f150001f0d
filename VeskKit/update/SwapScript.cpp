#include "SwapScript.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Steps: wait (at most 3000 × 0.2 s) for the program to end; drop a backup a
// failed run left; move the installed folder aside; copy the new one into
// its place, or put the old one back when that fails; start the program at
// the installed place in the background; remove the work folder.
const char* const body = R"SH(# Arguments: PID OLD NEW BACKUP WORK. Anything else changes nothing.
[ "$#" -eq 5 ] || exit 2
PID=$1
OLD=$2
NEW=$3
BACKUP=$4
WORK=$5
case "$PID" in
  ''|*[!0-9]*) exit 2 ;;
esac
for path in "$OLD" "$NEW" "$BACKUP" "$WORK"; do
  case "$path" in
    /*) ;;
    *) exit 2 ;;
  esac
done

count=0
while kill -0 "$PID" 2>/dev/null; do
  sleep 0.2
  count=$((count + 1))
  if [ "$count" -gt 3000 ]; then
    exit 1
  fi
done

rm -rf "$BACKUP"
if mv "$OLD" "$BACKUP"; then
  if cp -a "$NEW" "$OLD"; then
    rm -rf "$BACKUP"
  else
    rm -rf "$OLD"
    mv "$BACKUP" "$OLD"
  fi
fi
"$OLD/bin/pellvesk" </dev/null >/dev/null 2>&1 &
rm -rf "$WORK"
)SH";

QString plainLabel(const QString& label)
{
    QString kept;
    for (const QChar c : label) {
        if (c.isLetterOrNumber() || c == u' ' || c == u'.' || c == u'-' || c == u'_' || c == u'(' || c == u')')
            kept += c;
    }
    return kept;
}

}  // namespace

namespace SwapScript {

QString fileName() { return QStringLiteral("tauschen.sh"); }

QString backupPath(const QString& installed)
{
    const QFileInfo info(installed);
    return info.dir().absoluteFilePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".vor-update"));
}

QString text(const QString& productCode, const QString& label)
{
    return QStringLiteral("#!/bin/sh\n# VeskKit: ") + productCode + QStringLiteral("-Update auf ") + plainLabel(label)
        + QLatin1Char('\n') + QString::fromUtf8(body);
}

}  // namespace SwapScript
