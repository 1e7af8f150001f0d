#pragma once

#include <QImage>
#include <QImageReader>

// Copies of the application icon made at build time (VeskKit/iconbake), so
// that the first window of a start decodes and scales no PNG. Each is the
// very image the program would make at run time, wrapped around data in the
// program itself: read-only, shared, never copied.
class BakedAppIcon {
public:
    // The icon premultiplied and smoothly scaled to devicePixels square, as
    // VeskAppIcon draws it; a null image for a size that was not baked.
    static QImage scaledCopy(int devicePixels);
    // The 64-pixel copy as read for the window icon, or a null image.
    static QImage windowCopy();

    // The steps VeskAppIcon and the baking share. Our icons are PNGs: read
    // as that, without asking every image-format plugin whether it knows the
    // file better (which loads them all, and libjpeg with them).
    static QImage readPng(const QString& path)
    {
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }
    // How the premultiplied icon is scaled to a size.
    static QImage scaled(const QImage& premultiplied, int devicePixels)
    {
        return premultiplied.scaled(devicePixels, devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
};
