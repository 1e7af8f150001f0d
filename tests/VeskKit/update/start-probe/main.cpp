// Stands in for bin/pellvesk in the install folders of the swap tests: it
// starts as the program does, up to the point where the program reads its
// install, then writes "started" and its own path to the file that
// share/pellvesk/start-marker of its install names, and ends.
#include "Bundle.h"
#include "update/UpdateRepair.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    UpdateRepair::atProgramStart();
    QFile markerName(Bundle::main().path() + QStringLiteral("/share/pellvesk/start-marker"));
    if (!markerName.open(QIODevice::ReadOnly))
        return 1;
    QFile marker(QString::fromUtf8(markerName.readAll().trimmed()));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    marker.write("started " + QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n');
    return marker.flush() ? 0 : 1;
}
