#pragma once

class QWidget;

// The pixels of a window's first paint. The first paint fills the whole
// backing store, and each of its pages is then mapped by a fault of its own;
// for a window of the assistant's size that is several hundred faults, which
// on a virtual machine cost more than the painting itself. Mapping them in
// one call beforehand does the same work at a fraction of the cost.
class WindowSurface {
public:
    // Gives a shown top-level window's backing store the window's size now
    // (what its first paint would do) and maps the store's pages at once.
    // False where there is nothing to map: a window not created yet, a
    // platform other than X and offscreen, a store that is no image, or a
    // kernel that cannot populate a range.
    static bool prefault(QWidget* window);
};
