/*
 * Puts a shell script named pkexec in a temporary folder and puts that folder first on PATH. The
 * script reads its stderr text and exit status from files beside it, so answer() can change what
 * the next start says without rewriting the script. starts() counts the lines that each start
 * appends.
 */
#include "StandInPkexec.h"

#include <QFile>

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

}  // namespace

StandInPkexec::StandInPkexec()
    : m_oldPath(qgetenv("PATH"))
{
    // Each start leaves a line in "starts", then gives the prepared answer.
    const QByteArray script =
        "#!/bin/sh\n"
        "here=$(dirname \"$0\")\n"
        "echo started >> \"$here/starts\"\n"
        "cat \"$here/words\" >&2\n"
        "exit \"$(cat \"$here/status\")\"\n";
    // m_valid holds only when the folder exists and the script is written and made executable.
    m_valid = m_dir.isValid() && writeFile(path(), script)
              && QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Until a test calls answer(), every start fails with status 127 and the no-agent words.
    answer(127, PkexecWords::noAgent);
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
}

StandInPkexec::~StandInPkexec()
{
    qputenv("PATH", m_oldPath);
}

QString StandInPkexec::path() const
{
    return m_dir.filePath(QStringLiteral("pkexec"));
}

void StandInPkexec::answer(int exitStatus, const QByteArray& words)
{
    // The earlier m_valid stays in the conjunction, so a failure from the constructor or an
    // earlier answer is still reported.
    m_valid = writeFile(m_dir.filePath(QStringLiteral("words")), words)
              && writeFile(m_dir.filePath(QStringLiteral("status")), QByteArray::number(exitStatus)) && m_valid;
}

int StandInPkexec::starts() const
{
    QFile file(m_dir.filePath(QStringLiteral("starts")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Each start appends one line, so three starts give 3. A missing file means no start yet.
    return int(file.readAll().count('\n'));
}
