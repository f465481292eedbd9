#pragma once

namespace nuxa {

// A window's frame on the screen, in pixels.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool inside(const Box& outer) const
    {
        return x >= outer.x && y >= outer.y && right() <= outer.right() && bottom() <= outer.bottom();
    }
};

// Where a new window goes beside its owner, so it hides none of the owner's controls: to the
// right, else to the left, else below, else above, each where the whole window fits on the
// screen. When none has room, the window goes below or above (where there is more room), shorter
// down to minimumHeight; else beside, at its whole height, narrower down to minimumWidth (its text
// wraps); only when even that does not fit does it cover part of the owner, kept on the screen.
Box placeBeside(const Box& owner, const Box& window, const Box& screen, int minimumHeight, int minimumWidth);

} // namespace nuxa
