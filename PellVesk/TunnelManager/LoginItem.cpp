/*
 * Keeps PellVesk's XDG autostart entry and application-menu entry in line with a program path.
 * execValue quotes the path for the Exec key, and programOfExec undoes that quoting so that
 * programOfOurEntry can read back which program an existing entry of this user runs. followProgram
 * combines these at start: it repoints the autostart entry and writes the menu entry from the
 * install's template. Failures come back as errno values, and 0 means success.
 */
#include "LoginItem.h"

#include "Bundle.h"

#include "AtomicFile.h"
#include "BoundedFile.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mkdir -p, keeping the errno of the step that failed.
int makePath(const QString& dir)
{
    // Tries each prefix that ends before a slash, then the whole path: "/a/b" makes "/a", then
    // "/a/b". i starts at 1, so the root alone is never tried.
    const QByteArray path = QFile::encodeName(dir);
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path.at(i) != '/')
            continue;
        const QByteArray part = path.left(i);
        // A prefix that already exists passes only when stat, which follows links, shows a
        // directory; a file there gives ENOTDIR.
        if (::mkdir(part.constData(), 0755) == 0 || errno == EEXIST) {
            struct stat st {};
            if (::stat(part.constData(), &st) != 0)
                return errno;
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            continue;
        }
        return errno;
    }
    return 0;
}

// A small desktop entry of this user's own, read whole: a regular file (no
// link followed, no pipe waited on) owned by the user, of at most 64 KiB.
std::optional<QByteArray> readOwnEntry(const QString& path)
{
    BoundedFile::Options ownOnly;
    ownOnly.followLinks = false;
    ownOnly.ownedByUser = true;
    BoundedFile::Result file = BoundedFile::read(path, BoundedFile::smallLimit, ownOnly);
    if (!file)
        return std::nullopt;
    return std::move(file.data);
}

// The value of `key` in the [Desktop Entry] group; nothing when absent.
std::optional<QString> entryValue(const QByteArray& text, const QByteArray& key)
{
    bool inMainGroup = false;
    // Any group header switches the search on or off, so a key under another group is ignored; the
    // first matching line wins.
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // The match needs "key=" with no blank before the "=", and the value is returned as it
        // stands, without unescaping.
        if (inMainGroup && line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return std::nullopt;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// bin/pellvesk's install folder.
QString installFolderOf(const QString& program)
{
    // Two levels up: /opt/p/bin/pellvesk gives /opt/p.
    return QFileInfo(QFileInfo(program).absolutePath()).absolutePath();
}

}  // namespace

QString LoginItem::entryPath()
{
    return Paths::configHome() + QStringLiteral("/autostart/pellvesk.desktop");
}

QString LoginItem::menuEntryPath()
{
    return Paths::dataHome() + QStringLiteral("/applications/pellvesk.desktop");
}

QString LoginItem::execValue(const QString& program)
{
    // Inside a quoted Exec argument ", `, $ and \ need a backslash; the value as
    // a whole is a desktop-entry string, where a backslash is written twice,
    // and a literal % is written %%.
    QString quoted;
    // Example: /a"b is first escaped to /a\"b; doubling the backslash then gives /a\\"b, and the
    // result is that text in quotes.
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int LoginItem::registerProgram(const QString& program)
{
    // A line break cannot be carried in the one-line Exec value, so such a path is refused with
    // EINVAL before any folder is made.
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return EINVAL;
    const QString path = entryPath();
    if (const int error = makePath(path.left(path.lastIndexOf(QLatin1Char('/')))))
        return error;
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=PellVesk\n"
                              "Comment=WireGuard-Tunnel in der Leiste\n"
                              "Exec=%1\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(program));
    return AtomicFile::write(path, entry.toUtf8(), 0644);
}

int LoginItem::unregister()
{
    // A missing entry counts as removed; errno is read straight after unlink, before any other
    // call can change it.
    if (::unlink(QFile::encodeName(entryPath()).constData()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

std::optional<QString> LoginItem::programOfExec(const QString& value)
{
    // A value not wrapped in a pair of quotes is taken only as a bare absolute path with no
    // spaces, backslashes, % or quotes.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"'))) {
        // A bare absolute path, as a hand-made entry may have it.
        if (value.startsWith(QLatin1Char('/')) && !value.contains(QLatin1Char(' '))
            && !value.contains(QLatin1Char('\\')) && !value.contains(QLatin1Char('%'))
            && !value.contains(QLatin1Char('"')))
            return value;
        return std::nullopt;
    }
    // execValue() backwards: the string's doubled backslashes and %%, then
    // the quoted argument's backslash escapes.
    const QString inner = value.mid(1, value.size() - 2);
    QString unstring;
    // First pass: every backslash and % must come doubled and is halved, so "\\\\" gives "\\"; a
    // single one means execValue did not write the value.
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char('%')) {
            if (i + 1 >= inner.size() || inner.at(i + 1) != c)
                return std::nullopt;
            ++i;
        }
        unstring += c;
    }
    QString program;
    // Second pass: a backslash takes the next character literally, and an unescaped quote,
    // backtick or dollar refuses the value.
    for (qsizetype i = 0; i < unstring.size(); ++i) {
        QChar c = unstring.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            return std::nullopt;  // would have been escaped
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= unstring.size())
                return std::nullopt;
            c = unstring.at(++i);
        }
        program += c;
    }
    return program;
}

bool LoginItem::isInstallFolder(const QString& folder)
{
    return Bundle::isInstallFolder(folder);
}

std::optional<QString> LoginItem::programOfOurEntry(const QString& path)
{
    const std::optional<QByteArray> text = readOwnEntry(path);
    // A missing Name compares unequal, so an entry without one is not ours.
    if (!text || entryValue(*text, "Name") != QStringLiteral("PellVesk"))
        return std::nullopt;
    const std::optional<QString> exec = entryValue(*text, "Exec");
    if (!exec)
        return std::nullopt;
    const std::optional<QString> program = programOfExec(*exec);
    if (!program || !program->endsWith(QStringLiteral("/bin/pellvesk")))
        return std::nullopt;
    return program;
}

std::optional<QByteArray> LoginItem::menuEntryText(const QString& program)
{
    const QString folder = installFolderOf(program);
    QFile file(folder + QStringLiteral("/share/pellvesk/pellvesk.desktop"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 KiB of the template is read; an unreadable template yields nothing, and
    // followProgram then leaves the menu entry alone.
    const QByteArray shipped = file.read(64 * 1024);
    QByteArray text;
    const QString icon = folder + QStringLiteral("/share/icons/hicolor/512x512/apps/pellvesk.png");
    // Comment lines are dropped and Exec is replaced by the quoted program. Icon becomes the
    // absolute icon path only when that PNG exists; every other line is copied.
    for (const QByteArray& line : shipped.split('\n')) {
        if (line.startsWith('#'))
            continue;  // the template's own notes
        if (line.startsWith("Exec="))
            text += "Exec=" + execValue(program).toUtf8();
        else if (line.startsWith("Icon=") && QFileInfo::exists(icon) && !icon.contains(QLatin1Char('\n')))
            text += "Icon=" + icon.toUtf8();
        else
            text += line;
        text += '\n';
    }
    // Splitting text that ends in a newline yields a final empty piece, which adds one more
    // newline: "a\n" becomes "a\n\n" and is cut back to "a\n".
    while (text.endsWith("\n\n"))
        text.chop(1);
    return text;
}

int LoginItem::followProgram(const QString& program)
{
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return EINVAL;
    const bool installed = isInstallFolder(installFolderOf(program));
    int failure = 0;
    // Without an entry of ours nothing is created here; a failed rewrite is kept in failure while
    // the menu entry is still tried.
    if (const std::optional<QString> current = programOfOurEntry(entryPath())) {
        // A build tree never takes the entry from an installed program that is still there.
        if (*current != program && (installed || !isExecutableFile(*current)))
            failure = registerProgram(program);
    }
    // Only an installed program gets a menu entry; for a build tree, only the autostart result is
    // returned.
    if (!installed)
        return failure;
    const QString menu = menuEntryPath();
    struct stat st {};
    // lstat counts any entry, a dangling link too, as existing; an existing file that
    // programOfOurEntry rejects is left untouched.
    const bool exists = ::lstat(QFile::encodeName(menu).constData(), &st) == 0;
    const std::optional<QString> listed = exists ? programOfOurEntry(menu) : std::nullopt;
    if (exists && (!listed || *listed == program))
        return failure;  // not ours, or right already
    const std::optional<QByteArray> text = menuEntryText(program);
    if (!text)
        return failure;
    if (const int error = makePath(menu.left(menu.lastIndexOf(QLatin1Char('/')))))
        return failure ? failure : error;
    const int error = AtomicFile::write(menu, *text, 0644);
    return failure ? failure : error;
}
