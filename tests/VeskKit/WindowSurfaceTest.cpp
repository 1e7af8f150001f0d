#include "WindowSurface.h"

#include <QBackingStore>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

const QImage* storeImage(QWidget& window)
{
    QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
}

// The whole pages inside the image: its first and last page may hold other data.
std::pair<std::uintptr_t, std::uintptr_t> innerPages(const QImage& image)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = std::uintptr_t(image.constBits());
    const std::uintptr_t start = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = (first + std::uintptr_t(image.sizeInBytes())) & ~(page - 1);
    return {start, end};
}

// How many of the pages from start to end are mapped now, and how many there are.
std::pair<size_t, size_t> residentPages(std::pair<std::uintptr_t, std::uintptr_t> range)
{
    const auto [start, end] = range;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, flags.data()) != 0)
        return {0, flags.size()};
    size_t resident = 0;
    for (unsigned char f : flags)
        resident += f & 1;
    return {resident, flags.size()};
}

}  // namespace

// A shown window's store gets the window's size and all of its pages before
// the first paint, which then draws into that very store.
TEST(WindowSurface, MapsTheStoreOfTheFirstPaintAndTheFirstPaintUsesIt)
{
    QWidget window;
    window.resize(1300, 900);  // some megabytes: a store of its own mapping, not yet touched
    window.show();
    ASSERT_TRUE(window.testAttribute(Qt::WA_WState_Created));

    // What the first paint would find without the call: a store sized, with
    // pages no one has touched. The heap may hand the store memory that
    // earlier tests touched, so its inner pages are given back first (their
    // contents are not painted yet).
    window.backingStore()->resize(window.size());
    const QImage* untouched = storeImage(window);
    ASSERT_NE(untouched, nullptr);
    const auto inner = innerPages(*untouched);
    ASSERT_EQ(madvise(reinterpret_cast<void*>(inner.first), inner.second - inner.first, MADV_DONTNEED), 0);
    const auto [before, pages] = residentPages(inner);
    ASSERT_LT(before, pages);

    ASSERT_TRUE(WindowSurface::prefault(&window));
    EXPECT_EQ(window.backingStore()->size(), window.size());
    const QImage* image = storeImage(window);
    ASSERT_EQ(image, untouched) << "the store that was sized is the one mapped";
    const auto [after, total] = residentPages(innerPages(*image));
    EXPECT_EQ(after, total) << "of " << total << " pages, " << before << " were mapped before";

    // The paint keeps the store as it is and fills it.
    const uchar* bits = image->constBits();
    window.update();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QImage* painted = storeImage(window);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->constBits(), bits);
    EXPECT_EQ(window.grab().toImage().pixelColor(650, 450), window.palette().color(QPalette::Window));
}

// Nothing to map: no window, a child, a window never shown; and a store
// already mapped is mapped again without harm.
TEST(WindowSurface, LeavesWhatHasNoStoreOfItsOwn)
{
    EXPECT_FALSE(WindowSurface::prefault(nullptr));

    QWidget hidden;
    hidden.resize(300, 200);
    EXPECT_FALSE(WindowSurface::prefault(&hidden));
    EXPECT_FALSE(hidden.testAttribute(Qt::WA_WState_Created)) << "the call creates no window";

    QWidget window;
    auto* child = new QWidget(&window);
    window.resize(300, 200);
    window.show();
    EXPECT_FALSE(WindowSurface::prefault(child));
    EXPECT_TRUE(WindowSurface::prefault(&window));
    EXPECT_TRUE(WindowSurface::prefault(&window));
}
