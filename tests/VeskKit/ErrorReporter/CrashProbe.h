#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/resource.h>

// One run of the program that crashes on purpose (crash/CrashProbe.cpp).
struct ProbeRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;  // the signal when it crashed
    QString output;
    // The offsets of the function the probe faults in, as it printed them.
    qint64 faultBegin = -1;
    qint64 faultEnd = -1;
};

// Runs the probe in workingFolder, without core dumps.
inline ProbeRun runProbe(const QStringList& arguments, const QString& workingFolder,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess probe;
    probe.setProgram(QStringLiteral(PV_CRASH_PROBE));
    probe.setArguments(arguments);
    probe.setWorkingDirectory(workingFolder);
    probe.setProcessEnvironment(environment);
    probe.setChildProcessModifier([] {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    });
    probe.start();
    EXPECT_TRUE(probe.waitForFinished(60000)) << arguments.join(QLatin1Char(' ')).toStdString();
    ProbeRun run;
    run.status = probe.exitStatus();
    run.code = probe.exitCode();
    run.output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("FAULT (\\d+) (\\d+)")).match(run.output);
    if (range.hasMatch()) {
        run.faultBegin = range.captured(1).toLongLong();
        run.faultEnd = range.captured(2).toLongLong();
    }
    return run;
}
