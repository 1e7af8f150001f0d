#include "SwapScript.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Steps: wait (at most 3000 × 0.2 s) for the program to end; copy the new
// folder next to the installed one while that stays untouched, and get the
// copy onto the disk; exchange the two names in one step with the new
// release's own tool, so that the install's name never stands empty; remove
// the previous version (now under the staging name); start the program at
// the installed place in the background; remove the work folder. A copy or
// an exchange that fails leaves the install as it was. What a kill leaves
// behind, the next start removes.
const char* const body = R"SH(# Arguments: PID OLD NEW STAGE WORK. Anything else changes nothing.
[ "$#" -eq 5 ] || exit 2
PID=$1
OLD=$2
NEW=$3
STAGE=$4
WORK=$5
case "$PID" in
  ''|*[!0-9]*) exit 2 ;;
esac
for path in "$OLD" "$NEW" "$STAGE" "$WORK"; do
  case "$path" in
    /*) ;;
    *) exit 2 ;;
  esac
done

say() {
  logger -t pellvesk -- "update: $*" 2>/dev/null || :
}

# Removes a folder of ours, also one whose folders a release made read-only;
# fails when anything is left.
remove_tree() {
  if [ -d "$1" ] && [ ! -L "$1" ]; then
    find "$1" -type d ! -perm -u=rwx -user "$(id -u)" -exec chmod u+rwx {} \; 2>/dev/null
  fi
  rm -rf -- "$1" 2>/dev/null
  if [ -e "$1" ] || [ -L "$1" ]; then
    say "could not remove $1"
    return 1
  fi
  return 0
}

# A staging name a cut-off run left is ours only when it is no link and
# belongs to us; then it is removed, never moved or copied into.
free_name() {
  if [ -L "$1" ] || { [ -e "$1" ] && [ ! -O "$1" ]; }; then
    say "$1 is not ours; the update is not installed"
    return 1
  fi
  [ -e "$1" ] || return 0
  remove_tree "$1"
}

count=0
while kill -0 "$PID" 2>/dev/null; do
  sleep 0.2
  count=$((count + 1))
  if [ "$count" -gt 3000 ]; then
    exit 1
  fi
done

if free_name "$STAGE"; then
  if cp -a -- "$NEW" "$STAGE" && sync -f -- "$STAGE"; then
    if ! "$STAGE/libexec/pellvesk/exchange-folders" "$STAGE" "$OLD"; then
      say "could not put the new version in place; the installed one stays"
    fi
  else
    say "could not copy the new version; the installed one stays"
  fi
  # The copy that never went in, or, after the exchange, the previous version.
  if [ -e "$STAGE" ] || [ -L "$STAGE" ]; then
    remove_tree "$STAGE"
  fi
fi
"$OLD/bin/pellvesk" </dev/null >/dev/null 2>&1 &
remove_tree "$WORK"
exit 0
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

QString fileName()
{
    return QStringLiteral("tauschen.sh");
}

QString exchangeTool()
{
    return QStringLiteral("libexec/pellvesk/exchange-folders");
}

QString backupPath(const QString& installed)
{
    const QFileInfo info(installed);
    return info.dir().absoluteFilePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".vor-update"));
}

QString stagingPath(const QString& installed)
{
    const QFileInfo info(installed);
    return info.dir().absoluteFilePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".nach-update"));
}

QString text(const QString& productCode, const QString& label)
{
    return QStringLiteral("#!/bin/sh\n# VeskKit: ") + productCode + QStringLiteral("-Update auf ") + plainLabel(label)
           + QLatin1Char('\n') + QString::fromUtf8(body);
}

}  // namespace SwapScript
