#pragma once

class QWidget;

// Places a window of the program beside the window that opened it, where it hides none of its
// controls (see nuxa::placeBeside), shortened or narrowed to fit the screen; `cascade` steps a
// further window of the same kind down and right, so two never lie exactly on each other.
void placeBesideOwner(QWidget& window, const QWidget* owner, int cascade = 0);
