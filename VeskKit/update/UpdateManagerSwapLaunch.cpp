/*
 * Writes the swap script into the work folder and starts it detached under /bin/sh. Its arguments
 * are this process's id, the old and new folders, the staging prefix and the work folder, and its
 * pid is kept in m_swapScriptPid. Failing to write the script or to start it throws
 * std::runtime_error.
 */
#include "UpdateManager.h"

#include "AtomicFile.h"
#include "SwapScript.h"

#include <QProcess>

#include <cstring>
#include <stdexcept>

void UpdateManager::launchSwapScript(const QString& old, const QString& newFolder, const QString& work)
{
    const QString scriptPath = work + QLatin1Char('/') + SwapScript::fileName();
    const QString label = m_available ? m_available->label() : QStringLiteral("?");
    // AtomicFile::write returns an errno value, nonzero on failure, which strerror turns into the
    // message.
    if (const int error = AtomicFile::write(scriptPath, SwapScript::text(m_configuration.productCode, label).toUtf8()))
        throw std::runtime_error(scriptPath.toStdString() + ": " + std::strerror(error));

    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(
        {scriptPath, QString::number(m_seams.processId()), old, newFolder, SwapScript::stagingPrefix(old), work});
    // All three streams go to the null device, so the detached script keeps no pipe to this
    // process.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw std::runtime_error((QStringLiteral("/bin/sh: ") + process.errorString()).toStdString());
    m_swapScriptPid = pid;
}
