#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

// The application's icon in a size by size frame, smoothly scaled. The image is
// loaded once per run and shared by every VeskAppIcon; hidden from accessibility.
class VeskAppIcon : public QWidget {
    Q_OBJECT
public:
    explicit VeskAppIcon(double size = 96, QWidget* parent = nullptr);

    // The size in points (QWidget::size() is the widget's own size).
    double pointSize() const { return m_size; }

    // The shared image, loaded on first use from the kit's resources.
    static const QImage& icon();
    // The smallest of the kit's copies (64, 128, 256 pixels, the full image)
    // that is at least devicePixels wide, loaded once: drawing the icon at 72
    // pixels need not decode a 512-pixel image.
    static const QImage& icon(int devicePixels);
    // The loader behind icon(): the image at resourcePath, or, when that is
    // missing or unreadable, the application's window icon.
    static QImage loadIcon(const QString& resourcePath);
    // Where the kit keeps the application icon among its resources.
    static QString resourcePath();
    // Where it keeps its copy of size by size pixels; the full image's path for
    // a size it has no copy of.
    static QString resourcePath(int size);
    // The icon for window frames and the task switcher: a 64-pixel copy, so
    // that a start does not decode the large image and every window does not
    // hand a megabyte of pixels to the X server.
    static QIcon windowIcon();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    QImage m_scaled;  // icon() at the last drawn device size
};
