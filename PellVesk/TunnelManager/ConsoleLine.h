#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// One line to standard output, flushed at once: what the switches and the
// MTU rule did, for whoever started PellVesk from a terminal.
inline void consoleLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
