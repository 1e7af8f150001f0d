#include "SwapScript.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Steps: wait (at most 3000 × 0.2 s) for the program to end; take the swap
// lock without waiting (held by another swap: leave everything alone); make
// a staging folder under a fresh name next to the install and copy the new
// folder into it while the install stays untouched, and get the copy onto
// the disk; exchange the two names in one step with the verified release's
// own tool from the work folder, so that the install's name never stands
// empty; check that the install is now the whole copy (else exchange back);
// remove the previous version (now under the staging name), and only the
// folder that was there before; start the program at the installed place in
// the background; remove the work folder, all but the outcome of a swap
// that failed. A copy or an exchange that fails leaves the install as it
// was. What a kill leaves behind, the next start removes.
const char* const body = R"SH(# Arguments: PID OLD NEW STAGE WORK. Anything else changes nothing.
# STAGE is the start of the staging folder's name; the script makes the
# folder itself under a fresh name that begins with it.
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
# The lock lies beside the work folders, in the user's own folder; the
# start's repair takes it too.
LOCK=${WORK%/*}/tauschen.lock
RESULT=$WORK/ergebnis
TOOL=$NEW/libexec/pellvesk/exchange-folders

say() {
  logger -t pellvesk -- "update: $*" 2>/dev/null || :
}

# What the restarted program tells the user: one word, the detail is logged.
outcome() {
  say "$2"
  printf '%s\n' "$1" > "$RESULT" 2>/dev/null || :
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

# Device and inode: which folder stands at a name (a link is not followed).
identity() {
  stat -c '%d:%i' -- "$1" 2>/dev/null
}

# Removes the staging folder only while it is the one given by its identity.
remove_if() {
  if [ -n "$1" ] && [ "$(identity "$STAGING")" = "$1" ]; then
    remove_tree "$STAGING"
  fi
}

# Whether the install is the copy this run made, whole.
installed_whole() {
  [ "$(identity "$OLD")" = "$copied" ] &&
    LC_ALL=C diff -r --no-dereference -q -- "$NEW" "$OLD" >/dev/null 2>&1
}

count=0
while kill -0 "$PID" 2>/dev/null; do
  sleep 0.2
  count=$((count + 1))
  if [ "$count" -gt 3000 ]; then
    exit 1
  fi
done

swap() {
  previous=$(identity "$OLD")
  if [ -z "$previous" ] || [ ! -d "$OLD" ] || [ -L "$OLD" ]; then
    outcome exchange "$OLD is no folder to replace"
    return
  fi
  # A fresh name made in one step, 0700, never one that was there before.
  if ! STAGING=$(mktemp -d -- "${STAGE}XXXXXXXX" 2>"$WORK/stage.err"); then
    outcome copy "could not make a staging folder: $(cat -- "$WORK/stage.err" 2>/dev/null)"
    return
  fi
  copied=$(identity "$STAGING")
  if ! LC_ALL=C cp -aT -- "$NEW" "$STAGING" 2>"$WORK/copy.err" || ! sync -f -- "$STAGING" 2>>"$WORK/copy.err"; then
    if grep -q -e 'No space left' -e 'Disk quota exceeded' -- "$WORK/copy.err" 2>/dev/null; then
      outcome space "could not copy the new version: $(cat -- "$WORK/copy.err")"
    else
      outcome copy "could not copy the new version: $(cat -- "$WORK/copy.err" 2>/dev/null)"
    fi
    remove_if "$copied"
    return
  fi
  # The tool of the verified release, from the user's own work folder.
  if ! LC_ALL=C "$TOOL" "$STAGING" "$OLD" 2>"$WORK/exchange.err"; then
    outcome exchange "could not put the new version in place: $(cat -- "$WORK/exchange.err" 2>/dev/null)"
    remove_if "$copied"
    return
  fi
  if installed_whole; then
    # Now the staging name holds the previous version.
    remove_if "$previous"
    return
  fi
  # Not what was copied: the previous version goes back in place.
  if [ "$(identity "$STAGING")" = "$previous" ] && LC_ALL=C "$TOOL" "$STAGING" "$OLD" 2>>"$WORK/exchange.err"; then
    remove_if "$copied"
  fi
  outcome incomplete "the new version was not whole in place; the previous one was put back"
}

# One swap at a time, and the start's repair never meets one in progress:
# the lock is held (on descriptor 9) until the swap is done. Whoever holds it
# now is left alone, and so is everything it works on.
if command exec 9>>"$LOCK" && flock -n 9; then
  swap
  exec 9>&-
else
  exec 9>&- 2>/dev/null
  say "another update is being installed; this one is left out"
fi
"$OLD/bin/pellvesk" </dev/null >/dev/null 2>&1 &
if [ -e "$RESULT" ]; then
  # Only the outcome stays, for the program to show.
  for entry in "$WORK"/* "$WORK"/.[!.]* "$WORK"/..?*; do
    [ "$entry" != "$RESULT" ] || continue
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    remove_tree "$entry"
  done
else
  remove_tree "$WORK"
fi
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

QString stagingPrefix(const QString& installed)
{
    return stagingPath(installed) + QLatin1Char('.');
}

bool isStagingName(const QString& installed, const QString& name)
{
    const QString legacy = QFileInfo(stagingPath(installed)).fileName();
    if (name == legacy)
        return true;
    const QString prefix = legacy + QLatin1Char('.');
    if (!name.startsWith(prefix) || name.size() != prefix.size() + 8)
        return false;
    for (const QChar c : QStringView(name).mid(prefix.size())) {
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

QString lockFileName()
{
    return QStringLiteral("tauschen.lock");
}

QString resultFileName()
{
    return QStringLiteral("ergebnis");
}

QString text(const QString& productCode, const QString& label)
{
    return QStringLiteral("#!/bin/sh\n# VeskKit: ") + productCode + QStringLiteral("-Update auf ") + plainLabel(label)
           + QLatin1Char('\n') + QString::fromUtf8(body);
}

}  // namespace SwapScript
