/*
 * Table tests for placeBeside, which places a window of a given size next to its owner's frame and
 * inside a screen's box. The cases, in turn: the right side, then the left, then below, then
 * above. Failing all of these, it goes shorter or narrower where there is most room, and over the
 * owner only when the screen is too small.
 */
#include "run/window_place.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using nuxa::Box;

// One case: the owner's frame, the window to place, the screen, and the box expected back.
struct Place {
    const char* name;
    Box owner;
    Box window; // only its size counts
    Box screen;
    Box placed;
};

class PlaceCases : public testing::TestWithParam<Place> {};

TEST_P(PlaceCases, BesideTheOwner)
{
    const Place& c = GetParam();
    // The expected boxes keep an 8-pixel gap from the owner. For "right when it fits", 689 + 542 +
    // 8 = 1239; below, 300 + 470 + 8 = 778. When a box would leave the screen it is pushed back
    // against the edge: 1080 - 400 = 680.
    const Box placed = nuxa::placeBeside(c.owner, c.window, c.screen, 200, 300);
    EXPECT_EQ(placed.x, c.placed.x);
    EXPECT_EQ(placed.y, c.placed.y);
    EXPECT_EQ(placed.width, c.placed.width);
    EXPECT_EQ(placed.height, c.placed.height);
}

const Box screen{0, 0, 1920, 1080};
const Box owner{689, 300, 542, 470}; // centred on the screen, frame included

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceCases,
    testing::Values(
        Place{"right when it fits", owner, {0, 0, 600, 400}, screen, {1239, 300, 600, 400}},
        Place{"left when only that fits", {1200, 300, 542, 470}, {0, 0, 600, 400}, screen, {592, 300, 600, 400}},
        Place{"below when neither side fits", owner, {0, 0, 1100, 290}, screen, {689, 778, 1100, 290}},
        Place{"kept on the screen along the side", {689, 800, 542, 200}, {0, 0, 600, 400}, screen,
              {1239, 680, 600, 400}},
        Place{"below shifted left to stay on the screen", {1000, 100, 542, 300}, {0, 0, 1100, 400}, screen,
              {820, 408, 1100, 400}},
        Place{"above when below has no room", {689, 700, 542, 370}, {0, 0, 1100, 400}, screen,
              {689, 292, 1100, 400}},
        Place{"shorter, where there is more room, when nothing fits whole", {369, 292, 542, 470},
              {0, 0, 1180, 330}, {0, 0, 1280, 1024}, {100, 0, 1180, 284}},
        Place{"shorter below when below has more room", {369, 200, 542, 470}, {0, 0, 1180, 400},
              {0, 0, 1280, 1024}, {100, 678, 1180, 346}},
        // 1280x800, the main window centred: no room above or below, but a column beside it.
        Place{"narrower beside when neither below nor above has room", {365, 167, 550, 466}, {0, 0, 576, 270},
              {8, 8, 1264, 784}, {923, 167, 349, 270}},
        Place{"narrower on the left when that side has more room", {700, 167, 550, 466}, {0, 0, 800, 270},
              {8, 8, 1264, 784}, {8, 167, 684, 270}},
        Place{"over the owner only on a screen too small", {0, 0, 542, 470}, {0, 0, 700, 500},
              {0, 0, 800, 600}, {100, 0, 700, 500}},
        Place{"a screen that does not start at zero", {2000, 100, 300, 300}, {0, 0, 400, 300},
              {1920, 0, 1280, 1024}, {2308, 100, 400, 300}}),
    [](const testing::TestParamInfo<Place>& param) {
        // Same renaming as testName in the progress line tests: anything that is not a letter or
        // digit becomes '_'.
        std::string name;
        for (const char* c = param.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

} // namespace
