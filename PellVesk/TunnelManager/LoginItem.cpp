#include "LoginItem.h"

#include "AtomicFile.h"
#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mkdir -p, keeping the errno of the step that failed.
int makePath(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path.at(i) != '/')
            continue;
        const QByteArray part = path.left(i);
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

}  // namespace

QString LoginItem::entryPath() { return Paths::configHome() + QStringLiteral("/autostart/pellvesk.desktop"); }

QString LoginItem::execValue(const QString& program)
{
    // Inside a quoted Exec argument ", `, $ and \ need a backslash; the value as
    // a whole is a desktop-entry string, where a backslash is written twice,
    // and a literal % is written %%.
    QString quoted;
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
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return EINVAL;
    const QString path = entryPath();
    if (const int error = makePath(path.left(path.lastIndexOf(QLatin1Char('/')))))
        return error;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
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
    if (::unlink(QFile::encodeName(entryPath()).constData()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}
