#include "console/owner_placement.h"

#include "run/window_place.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void placeBesideOwner(QWidget& window, const QWidget* owner, int cascade)
{
    if (!owner || !owner->screen())
        return;
    // Kept a little inside the screen: a window manager may add parts to this window's frame
    // (a bottom handle) that the owner's frame does not show.
    const QRect area = owner->screen()->availableGeometry().adjusted(8, 8, -8, -8);
    const QRect frame = owner->frameGeometry();
    // This window's frame is not known before it is shown; the owner's is the best guess.
    const QSize decoration = frame.size() - owner->size();
    const QSize least = window.minimumSizeHint();
    const nuxa::Box placed = nuxa::placeBeside(
        {frame.x(), frame.y(), frame.width(), frame.height()},
        {0, 0, std::min(window.width(), area.width() - decoration.width()) + decoration.width(),
         window.height() + decoration.height()},
        {area.x(), area.y(), area.width(), area.height()}, least.height() + decoration.height(),
        least.width() + decoration.width());
    window.resize(placed.width - decoration.width(), placed.height - decoration.height());
    const int step = cascade * std::max(decoration.height(), 24);
    window.move(std::clamp(placed.x + step, area.left(), std::max(area.left(), area.right() - placed.width)),
                std::clamp(placed.y + step, area.top(), std::max(area.top(), area.bottom() - placed.height)));
}
