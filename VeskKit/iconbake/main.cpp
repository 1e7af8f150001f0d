// Bakes the application icon's pixels at build time, for the copies a start
// draws first: the window icon, and the assistant's welcome icon at its two
// usual device sizes. Each copy is made exactly as the program makes it at
// run time (read as PNG, premultiplied, smoothly scaled), and written as a
// C++ table the program wraps in a QImage without decoding or copying.
//
//   iconbake OUT.cpp window:PNG [scaled:PNG:SIZE ...]
#include "BakedAppIcon.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <cstdio>

namespace {

QImage readPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

bool writeTable(QFile& out, const QString& name, const QImage& image)
{
    QByteArray text = "alignas(16) const unsigned char " + name.toLatin1() + "[] = {";
    const uchar* bits = image.constBits();
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i) {
        if (i % 24 == 0)
            text += "\n   ";
        text += ' ' + QByteArray::number(bits[i]) + ',';
    }
    text += "\n};\n";
    return out.write(text) == text.size();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: iconbake OUT.cpp window:PNG [scaled:PNG:SIZE ...]\n");
        return 2;
    }
    QFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QByteArray lookup;
    QByteArray window = "QImage();\n";
    out.write(
        "// Made by iconbake at build time: the application icon's first-drawn copies.\n"
        "#include \"BakedAppIcon.h\"\n\nnamespace {\n");
    for (int i = 2; i < args.size(); ++i) {
        const QStringList parts = args[i].split(QLatin1Char(':'));
        const QImage source = readPng(parts.value(1));
        if (source.isNull()) {
            std::fprintf(stderr, "iconbake: cannot read %s\n", qPrintable(parts.value(1)));
            return 1;
        }
        QImage image;
        if (parts[0] == QLatin1String("window") && parts.size() == 2) {
            image = source;
        } else if (parts[0] == QLatin1String("scaled") && parts.size() == 3 && parts[2].toInt() > 0) {
            const int size = parts[2].toInt();
            image = BakedAppIcon::scaled(source.convertToFormat(QImage::Format_ARGB32_Premultiplied), size);
        } else {
            std::fprintf(stderr, "iconbake: not an entry: %s\n", qPrintable(args[i]));
            return 1;
        }
        const QString name = QStringLiteral("copy%1").arg(i);
        if (!writeTable(out, name, image))
            return 1;
        const QByteArray made = "QImage(" + name.toLatin1() + ", " + QByteArray::number(image.width()) + ", "
                                + QByteArray::number(image.height()) + ", " + QByteArray::number(image.bytesPerLine())
                                + ", QImage::Format(" + QByteArray::number(int(image.format())) + "))";
        if (parts[0] == QLatin1String("window"))
            window = made + ";\n";
        else
            lookup +=
                "    if (devicePixels == " + QByteArray::number(image.width()) + ")\n        return " + made + ";\n";
    }
    out.write("\n}  // namespace\n\nQImage BakedAppIcon::scaledCopy(int devicePixels)\n{\n" + lookup
              + "    return QImage();\n}\n\nQImage BakedAppIcon::windowCopy()\n{\n    return " + window + "}\n");
    return out.error() == QFile::NoError ? 0 : 1;
}
