// Bakes the application icon's pixels at build time, for the copies a start
// draws first: the window icon, and the assistant's welcome icon at its two
// usual device sizes. Each copy is made exactly as the program makes it at
// run time (BakedAppIcon's steps), and written as a table that
// BakedAppIcon.cpp wraps in a QImage without decoding or copying.
//
//   iconbake OUT.inc window:PNG [scaled:PNG:SIZE ...]
#include "BakedAppIcon.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

QByteArray pixelTable(const QByteArray& name, const QImage& image)
{
    QByteArray text = "alignas(16) const unsigned char " + name + "[] = {";
    const uchar* bits = image.constBits();
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i) {
        if (i % 24 == 0)
            text += "\n   ";
        text += ' ' + QByteArray::number(bits[i]) + ',';
    }
    return text + "\n};\n";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: iconbake OUT.inc window:PNG [scaled:PNG:SIZE ...]\n");
        return 2;
    }
    QByteArray pixels;
    QByteArray copies = "const Copy copies[] = {\n";
    for (int i = 2; i < args.size(); ++i) {
        const QStringList parts = args[i].split(QLatin1Char(':'));
        const bool forWindow = parts[0] == QLatin1String("window") && parts.size() == 2;
        const bool scaled = parts[0] == QLatin1String("scaled") && parts.size() == 3 && parts[2].toInt() > 0;
        if (!forWindow && !scaled) {
            std::fprintf(stderr, "iconbake: not an entry: %s\n", qPrintable(args[i]));
            return 1;
        }
        const QImage source = BakedAppIcon::readPng(parts[1]);
        if (source.isNull()) {
            std::fprintf(stderr, "iconbake: cannot read %s\n", qPrintable(parts[1]));
            return 1;
        }
        const QImage image =
            forWindow
                ? source
                : BakedAppIcon::scaled(source.convertToFormat(QImage::Format_ARGB32_Premultiplied), parts[2].toInt());
        const QByteArray name = "copy" + QByteArray::number(i);
        pixels += pixelTable(name, image);
        copies += "    {" + QByteArray(forWindow ? "true" : "false") + ", " + QByteArray::number(image.width()) + ", "
                  + QByteArray::number(image.height()) + ", " + QByteArray::number(image.bytesPerLine())
                  + ", QImage::Format(" + QByteArray::number(int(image.format())) + "), " + name + "},\n";
    }
    const QByteArray text = "// Made by iconbake at build time: the application icon's first-drawn copies.\n" + pixels
                            + "\n" + copies + "};\n";
    QFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size())
        return 1;
    return 0;
}
