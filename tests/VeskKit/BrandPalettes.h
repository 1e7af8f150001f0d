#pragma once

#include <QPalette>

// Palettes of a light and a dark desktop, for views drawn in both appearances.
QPalette lightPalette();
QPalette darkPalette();
