#include "ErrorReporter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

namespace {

// The current user's password entry: home folder and login name.
struct Account {
    QString home;
    QString login;
};

Account readPasswordEntry()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return {};
    return {QFile::decodeName(entry.pw_dir), QFile::decodeName(entry.pw_name)};
}

// Read once: the process keeps its user for the whole run.
const Account& passwordEntry()
{
    static const Account account = readPasswordEntry();
    return account;
}

QRegularExpression fixedExpression(const QString& pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    // The patterns are ours, the home path enters them escaped.
    if (!expression.isValid())
        qFatal("report scrubbing: pattern does not compile: %s", qPrintable(expression.errorString()));
    return expression;
}

// Pass 1: paths below the home folder and the folders that hold other
// people's homes or removable volumes.
QRegularExpression pathsExpression(const QString& home)
{
    const QString name = QStringLiteral("[^/\\s\"'“”]+");
    // A folder counts only as a whole component ("/rootfs" is another folder
    // than "/root", "/home/annabel" another than "/home/anna"), also when the
    // punctuation of a sentence follows it.
    const QString boundary = QStringLiteral("(?=[/\\s\"'“”<>]|[.,;:)\\]}]*(?:[\\s\"'“”<>]|$))");
    const QString rootFolder = QStringLiteral("/root") + boundary;
    QStringList places;
    // An empty home would match between any two characters and "/" every
    // slash on its own, which would leave the names after it in place.
    const QString cleanHome = home.isEmpty() ? QString() : QDir::cleanPath(home);
    if (!cleanHome.isEmpty() && cleanHome != QLatin1String("/"))
        places.append(QRegularExpression::escape(cleanHome) + boundary);
    places << QStringLiteral("/Users/") + name << QStringLiteral("/Volumes/") + name << QStringLiteral("/home/") + name
           << rootFolder << QStringLiteral("/run/user/\\d+");
    return fixedExpression(QStringLiteral("(?:") + places.join(QLatin1Char('|'))
                           + QStringLiteral(")(?:/[^\\s\"'“”<>]*)?"));
}

// Pass 3: the login name as a whole word; invalid when it cannot be built.
QRegularExpression loginExpression(const QString& login)
{
    return QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(login) + QStringLiteral("\\b"),
                              QRegularExpression::UseUnicodePropertiesOption);
}

// An expression made anew only when the text it is made from changes (HOME
// may move within a run, in tests it does). Copies share the compiled
// pattern, which Qt matches from any thread.
class CachedExpression {
public:
    using Make = QRegularExpression (*)(const QString&);
    explicit CachedExpression(Make make)
        : m_make(make)
    {}

    QRegularExpression operator()(const QString& source)
    {
        std::lock_guard guard(m_lock);
        if (!m_expression || m_source != source) {
            m_expression = m_make(source);
            m_source = source;
        }
        return *m_expression;
    }

private:
    const Make m_make;
    std::mutex m_lock;
    QString m_source;
    std::optional<QRegularExpression> m_expression;
};

}  // namespace

QString ErrorReporter::redact(const QString& text)
{
    const Account& account = passwordEntry();
    const QString home = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : account.home;
    return redact(text, home, account.login);
}

QString ErrorReporter::redact(const QString& text, const QString& home, const QString& login)
{
    // Pass 1: every path found is shortened to its kind.
    static CachedExpression pathsFor(pathsExpression);
    const QRegularExpression paths = pathsFor(home);
    QString withoutPaths;
    qsizetype copied = 0;
    for (auto it = paths.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        withoutPaths += QStringView(text).mid(copied, match.capturedStart() - copied);
        withoutPaths += shortenPath(match.captured());
        copied = match.capturedEnd();
    }
    withoutPaths += QStringView(text).mid(copied);

    // Pass 2: the names of quoted files; their kind stays.
    static const QRegularExpression quotedNames =
        fixedExpression(QStringLiteral("([“\"„‘'])([^“”\"„‘’'\\n]{1,200}?)\\.([A-Za-z0-9]{1,5})([”\"“’'])"));
    QString withoutNames = withoutPaths;
    withoutNames.replace(quotedNames, QStringLiteral("\\1*.\\3\\4"));

    // Pass 3: the login name as a whole word; short names would hit ordinary words.
    if (login.size() < 3)
        return withoutNames;
    static CachedExpression userFor(loginExpression);
    const QRegularExpression user = userFor(login);
    if (!user.isValid())
        return withoutNames;
    return withoutNames.replace(user, QStringLiteral("<user>"));
}

QString ErrorReporter::shortenPath(const QString& path)
{
    static const QString trimmedOff = QStringLiteral(".,;:)]}");
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && trimmedOff.contains(path.at(begin)))
        ++begin;
    while (end > begin && trimmedOff.contains(path.at(end - 1)))
        --end;
    const QString trimmed = path.mid(begin, end - begin);
    const QString tail = path.mid(trimmed.size());

    // The extension as path rules give it: after the last "." of the last
    // component, none for a name that only begins with one.
    QString last = trimmed;
    while (last.endsWith(QLatin1Char('/')))
        last.chop(1);
    last = last.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? last.mid(dot + 1) : QString();

    if (extension.isEmpty() || extension.size() > 5)
        return QStringLiteral("~/…") + tail;
    return QStringLiteral("~/…/*.") + extension + tail;
}
