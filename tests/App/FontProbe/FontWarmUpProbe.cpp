// Prints the font families Qt's font database finds and the family a default
// font resolves to, with fontconfig read ahead on the start's own thread
// (--warm-up) or by Qt alone; the start-up test holds the two against each
// other. Exits 3 when the warm-up says fontconfig could not be set up.
#include "FontWarmUp.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <optional>

int main(int argc, char** argv)
{
    std::optional<FontWarmUp> warmUp;
    if (argc > 1 && std::strcmp(argv[1], "--warm-up") == 0)
        warmUp.emplace();
    // Qt asks fontconfig right away, while the warm-up may still be reading.
    QGuiApplication app(argc, argv);
    const QStringList families = QFontDatabase::families();
    const QString resolved = QFontInfo(QFont()).family();
    std::printf("%s\n--\n%s\n", qPrintable(families.join(QLatin1Char('\n'))), qPrintable(resolved));
    if (warmUp && !warmUp->wait())
        return 3;
    return 0;
}
