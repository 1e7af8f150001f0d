#include "WindowSurface.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Linux 5.14 and later; older kernels answer EINVAL and the pages fault in
// one by one as before.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

bool WindowSurface::prefault(QWidget* window)
{
    if (!window || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    // Only where the store's image exists once it is sized: on the X server
    // (and offscreen). A Wayland store, for one, gets its buffer only when a
    // paint begins.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("offscreen"))
        return false;
    QBackingStore* store = window->backingStore();
    if (!store)
        return false;
    // The same size the repaint manager gives it before the first paint,
    // which then finds nothing to change.
    if (store->size() != window->size())
        store->resize(window->size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto* image = static_cast<const QImage*>(device);
    if (image->isNull())
        return false;

    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return false;
    const auto page = std::uintptr_t(pageSize);
    const auto first = std::uintptr_t(image->constBits());
    const std::uintptr_t start = first & ~(page - 1);
    const std::uintptr_t end = (first + std::uintptr_t(image->sizeInBytes()) + page - 1) & ~(page - 1);
    // Populating maps the pages as a write would, without changing a byte.
    return madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
}
