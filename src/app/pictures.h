#pragma once

#include <QImage>

// The window's pictures, compiled in as pixels from the PNG files in images/ (by picture_pixels
// at build time). Each image shares the program's own read-only memory.
namespace nuxa::pictures {

QImage logo();  // the author's logo, at the right of the window
QImage glyph(); // the start button's picture
QImage icon();  // the window's icon

} // namespace nuxa::pictures
