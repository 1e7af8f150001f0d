#pragma once

#include <QString>
#include <QStringList>

// An exception that nothing caught, as the terminate handler found it.
struct UncaughtException {
    // The exception's type, demangled.
    QString name;
    // Its what(); empty for an exception that is no std::exception.
    QString reason;
    // Where it was thrown, innermost first, in the layout of callStackSymbols().
    QStringList callStackSymbols;
};
