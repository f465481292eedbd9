/*
 * Places a new window beside its owner by trying four whole-window spots in a fixed order, then a
 * shortened spot above or below, then a narrowed spot to one side, and last a spot clamped onto
 * the screen. clampInto keeps each coordinate on the screen along one axis.
 */
#include "run/window_place.h"

#include <algorithm>

namespace nuxa {

namespace {

constexpr int gap = 8;

int clampInto(int start, int length, int outerStart, int outerLength)
{
    // Pulls start back so start + length ends by the outer end, but never before outerStart: start
    // 1800, length 400 on 0..1920 gives 1520; a length wider than the outer span starts at
    // outerStart and runs past its end.
    return std::max(outerStart, std::min(start, outerStart + outerLength - length));
}

} // namespace

Box placeBeside(const Box& owner, const Box& window, const Box& screen, int minimumHeight, int minimumWidth)
{
    const int alongY = clampInto(owner.y, window.height, screen.y, screen.height);
    const int alongX = clampInto(owner.x, window.width, screen.x, screen.width);
    const Box candidates[] = {
        {owner.right() + gap, alongY, window.width, window.height},
        {owner.x - gap - window.width, alongY, window.width, window.height},
        {alongX, owner.bottom() + gap, window.width, window.height},
        {alongX, owner.y - gap - window.height, window.width, window.height},
    };
    for (const Box& candidate : candidates) {
        if (candidate.inside(screen))
            return candidate;
    }

    // Each room is the free space between the owner and the screen's edge, less the gap.
    const int roomBelow = screen.bottom() - owner.bottom() - gap;
    const int roomAbove = owner.y - screen.y - gap;
    const int room = std::max(roomBelow, roomAbove);
    if (room >= minimumHeight && window.width <= screen.width) {
        const int height = std::min(window.height, room);
        // On equal room the window goes below the owner.
        const int y = roomBelow >= roomAbove ? owner.bottom() + gap : owner.y - gap - height;
        return {alongX, y, window.width, height};
    }

    const int roomRight = screen.right() - owner.right() - gap;
    const int roomLeft = owner.x - screen.x - gap;
    const int side = std::max(roomRight, roomLeft);
    if (side >= minimumWidth && window.height <= screen.height) {
        const int width = std::min(window.width, side);
        const int x = roomRight >= roomLeft ? owner.right() + gap : owner.x - gap - width;
        return {x, alongY, width, window.height};
    }
    // Nothing fits: to the right of the owner, pulled back onto the screen, so it may cover part
    // of the owner.
    return {clampInto(owner.right() + gap, window.width, screen.x, screen.width), alongY, window.width,
            window.height};
}

} // namespace nuxa
