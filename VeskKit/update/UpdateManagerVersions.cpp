/*
 * Orders version strings by their runs of numeric characters, so "2.10" ranks above "2.9" and
 * missing trailing parts count as 0. isNewer compares the manifest's version and, on a tie, its
 * build with the running program's. systemVersion reduces the kernel version to three plain
 * numbers, which systemIsAtLeast compares with a minimum the same way.
 */
#include "UpdateManager.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

bool UpdateManager::isNewer(const UpdateManifest& manifest) const
{
    int order = compareVersions(manifest.version, m_currentVersion);
    if (order == 0)
        order = compareVersions(manifest.build, m_currentBuild);
    // Only strictly greater counts. A manifest equal in both version and build is not offered.
    return order == 1;
}

QList<qint64> UpdateManager::versionComponents(const QString& version)
{
    // A run is made of whole characters (a digit with a combining mark stays
    // one character), judged by their first code point.
    QList<qint64> components;
    QString run;
    const auto endRun = [&] {
        if (run.isEmpty())
            return;
        bool ascii = true;
        for (const QChar c : run)
            ascii = ascii && c >= u'0' && c <= u'9';
        bool ok = false;
        // A run holding non-ASCII digits, or too long for qint64 so that toLongLong fails, becomes
        // 0. It still takes its position, so the later components stay aligned.
        const qint64 value = ascii ? run.toLongLong(&ok) : 0;
        components.append(ok ? value : 0);
        run.clear();
    };
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, version);
    qsizetype start = 0;
    while (start < version.size()) {
        qsizetype end = graphemes.toNextBoundary();
        // toNextBoundary returns -1 at the end of the text. Taking the string's size then ends the
        // loop.
        if (end <= start)
            end = version.size();
        const QString character = version.mid(start, end - start);
        const char32_t first = character.toUcs4().value(0);
        if (QChar::isNumber(first))
            run += character;
        else
            endRun();
        start = end;
    }
    endRun();
    return components;
}

int UpdateManager::compareVersions(const QString& a, const QString& b)
{
    const QList<qint64> x = versionComponents(a);
    const QList<qint64> y = versionComponents(b);
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 xi = x.value(i, 0);
        const qint64 yi = y.value(i, 0);
        if (xi != yi)
            return xi > yi ? 1 : -1;
    }
    return 0;
}

QString UpdateManager::systemVersion()
{
    // "6.1.0-18-amd64": the distribution's suffix says nothing comparable.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(QSysInfo::kernelVersion());
    const auto part = [&](int i) {
        const QString text = match.captured(i);
        // A missing part becomes 0, and toLongLong drops leading zeros. "6.1.0-18-amd64" gives
        // "6.1.0", "5" gives "5.0.0", and a string that does not start with a digit gives "0.0.0".
        return text.isEmpty() ? QStringLiteral("0") : QString::number(text.toLongLong());
    };
    return part(1) + QLatin1Char('.') + part(2) + QLatin1Char('.') + part(3);
}

bool UpdateManager::systemIsAtLeast(const QString& minimum)
{
    return compareVersions(systemVersion(), minimum) >= 0;
}
