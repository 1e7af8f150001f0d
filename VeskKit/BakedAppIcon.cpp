#include "BakedAppIcon.h"

namespace {

struct Copy {
    bool forWindow;  // the window icon's copy, else a scaled one
    int width;
    int height;
    int bytesPerLine;
    QImage::Format format;
    const unsigned char* bits;
};

// The copies[] table and the pixels it points to, written by iconbake.
#include "BakedAppIconTable.inc"

QImage wrapped(const Copy& copy)
{
    return QImage(copy.bits, copy.width, copy.height, copy.bytesPerLine, copy.format);
}

}  // namespace

QImage BakedAppIcon::scaledCopy(int devicePixels)
{
    for (const Copy& copy : copies) {
        if (!copy.forWindow && copy.width == devicePixels)
            return wrapped(copy);
    }
    return QImage();
}

QImage BakedAppIcon::windowCopy()
{
    for (const Copy& copy : copies) {
        if (copy.forWindow)
            return wrapped(copy);
    }
    return QImage();
}
