#include "VeskAppIcon.h"

#include "BakedAppIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <mutex>

// The kit is a static library: its resources must be registered by hand, or the
// linker leaves them out.
static void initKitResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(VeskKit); });
}

namespace {

// The icon is decoration next to the product's name: screen readers skip it.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* hiddenIconFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("VeskAppIcon") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

int pointsToPixels(double points)
{
    return std::max(1, int(std::lround(points)));
}

}  // namespace

VeskAppIcon::VeskAppIcon(double size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(hiddenIconFactory); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString VeskAppIcon::resourcePath()
{
    return QStringLiteral(":/VeskKit/AppIcon.png");
}

QString VeskAppIcon::resourcePath(int size)
{
    if (size == 64 || size == 128 || size == 256)
        return QStringLiteral(":/VeskKit/AppIcon-%1.png").arg(size);
    return resourcePath();
}

QIcon VeskAppIcon::windowIcon()
{
    // Baked at build time: a start decodes no PNG for it.
    QImage image = BakedAppIcon::windowCopy();
    if (image.isNull()) {
        initKitResources();
        image = BakedAppIcon::readPng(resourcePath(64));
    }
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QImage VeskAppIcon::loadIcon(const QString& resourcePath)
{
    initKitResources();
    const QImage image = BakedAppIcon::readPng(resourcePath);
    if (!image.isNull())
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const QIcon appIcon = QGuiApplication::windowIcon();
    if (appIcon.isNull())
        return {};
    const QList<QSize> sizes = appIcon.availableSizes();
    QSize largest(512, 512);
    if (!sizes.isEmpty())
        largest = *std::max_element(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) {
            return a.width() * a.height() < b.width() * b.height();
        });
    return appIcon.pixmap(largest).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage& VeskAppIcon::icon()
{
    static const QImage image = loadIcon(resourcePath());
    return image;
}

const QImage& VeskAppIcon::icon(int devicePixels)
{
    // Drawn on the GUI thread only, like every widget. Each copy is read when
    // it is first drawn, not the smaller ones with it.
    if (devicePixels <= 64) {
        static const QImage copy64 = loadIcon(resourcePath(64));
        return copy64;
    }
    if (devicePixels <= 128) {
        static const QImage copy128 = loadIcon(resourcePath(128));
        return copy128;
    }
    if (devicePixels <= 256) {
        static const QImage copy256 = loadIcon(resourcePath(256));
        return copy256;
    }
    return icon();
}

QSize VeskAppIcon::sizeHint() const
{
    return {pointsToPixels(m_size), pointsToPixels(m_size)};
}

QSize VeskAppIcon::minimumSizeHint() const
{
    return sizeHint();
}

void VeskAppIcon::paintEvent(QPaintEvent*)
{
    const QSizeF frame(m_size, m_size);
    const QRectF target(QPointF((width() - frame.width()) / 2.0, (height() - frame.height()) / 2.0), frame);
    const qreal ratio = devicePixelRatioF();
    const QSize devicePixels(pointsToPixels(m_size * ratio), pointsToPixels(m_size * ratio));
    // Scaling down in one painter step aliases; scale with area sampling
    // once per device size instead. The sizes the welcome page draws were
    // scaled so at build time already.
    if (m_scaled.size() != devicePixels) {
        m_scaled = BakedAppIcon::scaledCopy(devicePixels.width());
        if (m_scaled.isNull()) {
            const QImage& source = icon(devicePixels.width());
            if (source.isNull())
                return;
            m_scaled = BakedAppIcon::scaled(source, devicePixels.width());
        }
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, m_scaled);
}
