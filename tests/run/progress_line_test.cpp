/*
 * Tests that readProgressLine accepts only the encoder's own status line, in its exact shape, and
 * rejects every near miss and any other program's text. The tests also check that a line written
 * by progressLineText reads back to the same frames, time and percentage. They cover the
 * percentage worked out from the frames, and the Spanish clock and decimal texts. Table cases go
 * through the Reading struct, and each case is named by testName.
 */
#include "run/progress_line.h"

#include <gtest/gtest.h>

#include <optional>

#include <cctype>
#include <cmath>
#include <string>

namespace {

using nuxa::ProgressLine;
using nuxa::readProgressLine;

// One table case: the text, whether it must be read, and the fields expected if it is; a speed or
// time left of -1 expects the field to be absent.
struct Reading {
    const char* name;
    std::string text;
    bool read;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total = std::nullopt;
    double speed = -1;   // -1: none
    double left = -1;    // -1: none
};

class ProgressLineCases : public testing::TestWithParam<Reading> {};

TEST_P(ProgressLineCases, ReadsOurShapeAndNothingElse)
{
    const Reading& c = GetParam();
    const auto line = readProgressLine(c.text);
    // ASSERT ends the case on a wrong accept or reject, so the field checks below only run on a
    // line that was read.
    ASSERT_EQ(line.has_value(), c.read);
    if (!line)
        return;
    EXPECT_EQ(line->framesDone, c.done);
    EXPECT_EQ(line->framesTotal, c.total);
    // value_or(-1) folds "absent" into -1, so one check covers both presence and value; "before a
    // speed" expects -1 for both speed and time left.
    EXPECT_EQ(line->speed.value_or(-1), c.speed);
    EXPECT_EQ(line->secondsLeft.value_or(-1), c.left);
}

// gtest accepts only letters, digits and underscores in a case name, so every other character
// becomes '_': "no total, one blank" gives "no_total__one_blank".
std::string testName(const testing::TestParamInfo<Reading>& param)
{
    std::string name;
    for (const char* c = param.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Time left is read into seconds: "quedan 0:06" gives 6, and "2:05:09" gives 2*3600 + 5*60 + 9 =
// 7509.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLineCases,
    testing::Values(
        Reading{"full line", "Tramas 250/1000  25,0 %  3,3x  quedan 0:06", true, 250, 1000, 3.3, 6},
        Reading{"before a speed", "Tramas 0/1000  0,0 %  quedan --:--", true, 0, 1000},
        Reading{"hours left", "Tramas 1/90000  0,0 %  0,2x  quedan 2:05:09", true, 1, 90000, 0.2, 7509},
        Reading{"blanks a redraw left", "  Tramas 9/10  90,0 %  12,0x  quedan 0:01    ", true, 9, 10, 12, 1},
        Reading{"done", "Tramas 1251/1251  100,0 %  9,9x  quedan 0:00", true, 1251, 1251, 9.9, 0},
        Reading{"speed without time left", "Tramas 1/10  10,0 %  3,0x  quedan --:--", true, 1, 10, 3},
        Reading{"no total", "Tramas 250  3,3x", true, 250, std::nullopt, 3.3},
        Reading{"no total before a speed", "Tramas 0", true, 0},
        Reading{"no total, blanks a redraw left", "Tramas 7  1,5x          ", true, 7, std::nullopt, 1.5},
        Reading{"no total, no x", "Tramas 250  3,3", false},
        Reading{"no total, one blank", "Tramas 250 3,3x", false},
        Reading{"no total, time left", "Tramas 250  3,3x  quedan 0:01", false},
        Reading{"no total, a percentage", "Tramas 250  25,0 %", false},
        Reading{"foreign percentage", "Progreso:  50%", false},
        Reading{"lame's progress", "  1234/5678   (22%)| 0:01/ 0:05| 0:01/ 0:05| 25.63x| 0:04", false},
        Reading{"our first line", "Codificando \"tema.wav\" (PCM de 16 bits) en \"tema.mp3\": 48 kHz", false},
        Reading{"empty", "", false},
        Reading{"more done than total", "Tramas 11/10  100,0 %  quedan --:--", false},
        Reading{"point for comma", "Tramas 1/10  10.0 %  quedan --:--", false},
        Reading{"one blank between", "Tramas 1/10 10,0 %  quedan --:--", false},
        Reading{"minutes of one digit", "Tramas 1/10  10,0 %  1,0x  quedan 0:7", false},
        Reading{"seconds past 59", "Tramas 1/10  10,0 %  1,0x  quedan 0:75", false},
        Reading{"text after it", "Tramas 1/10  10,0 %  quedan --:-- fin", false},
        Reading{"cut short", "Tramas 1/10  10,0 %", false},
        Reading{"number too long", "Tramas 1/123456789012345678901  0,0 %  quedan --:--", false},
        Reading{"far too long a line", "Tramas 1/10  10,0 %  quedan --:--" + std::string(400, ' '), false}),
    testName);

TEST(ProgressLine, WhatIsWrittenReadsBack)
{
    for (std::uint64_t total : {1ULL, 7ULL, 1251ULL, 90000ULL}) {
        // The step is total/13 + 1, so 1251 steps by 97 and stops at 1164; done starts at 0 but
        // does not always reach the total.
        for (std::uint64_t done = 0; done <= total; done += (total / 13) + 1) {
            for (bool known : {false, true}) {
                ProgressLine line;
                line.framesDone = done;
                line.framesTotal = total;
                if (known) {
                    line.speed = 12.3;
                    // Whole seconds that differ on each pass, so the exact comparison of
                    // secondsLeft below checks the clock text both ways.
                    line.secondsLeft = double(total - done);
                }
                const std::string text = nuxa::progressLineText(line);
                SCOPED_TRACE(text);
                const auto read = readProgressLine(text);
                ASSERT_TRUE(read);
                EXPECT_EQ(read->framesDone, done);
                EXPECT_EQ(read->framesTotal, total);
                // Only the speed's presence is compared, not its value after the round trip.
                EXPECT_EQ(read->speed.has_value(), known);
                EXPECT_EQ(read->secondsLeft, line.secondsLeft);
                EXPECT_DOUBLE_EQ(read->percent(), line.percent());
            }
        }
    }
}

// The percentage is done/total*100: 74/200 gives 37. It is 0 with no total and never goes past 100
// (250/200 gives 100).
TEST(ProgressLine, PercentComesFromTheFrames)
{
    ProgressLine line;
    EXPECT_EQ(line.percent(), 0.0) << "no total yet";
    line.framesTotal = 200;
    line.framesDone = 74;
    EXPECT_DOUBLE_EQ(line.percent(), 37.0);
    line.framesDone = 250;
    EXPECT_DOUBLE_EQ(line.percent(), 100.0) << "never past the end";
}

// wholePercent follows the one-decimal text, not the exact ratio. 3396/9189 is 36.96, shown "37,0
// %", whole 37. 3390/9189 is 36.89, shown "36,9 %", whole 36. 9188/9189 rounds up to "100,0 %",
// whole 100.
TEST(ProgressLine, TheWholePercentAgreesWithTheText)
{
    const struct {
        std::uint64_t done, total;
        int whole;
        const char* shown;
    } cases[] = {
        {3396, 9189, 37, "37,0 %"}, {3390, 9189, 36, "36,9 %"}, {9188, 9189, 100, "100,0 %"},
        {9100, 9189, 99, "99,0 %"}, {0, 9189, 0, "0,0 %"},      {1, 3, 33, "33,3 %"},
    };
    for (const auto& c : cases) {
        ProgressLine line;
        line.framesDone = c.done;
        line.framesTotal = c.total;
        EXPECT_EQ(line.wholePercent(), c.whole) << c.done << "/" << c.total;
        // The percentage is searched for between two blanks on each side, the way the line
        // separates its fields.
        EXPECT_NE(nuxa::progressLineText(line).find(std::string("  ") + c.shown + "  "), std::string::npos)
            << nuxa::progressLineText(line);
    }
}

TEST(ProgressLine, NumbersInSpanish)
{
    // clockText rounds down (7.4 gives 0:07), pads the seconds, adds an hours field only from 3600
    // on, and shows a negative time as 0:00.
    EXPECT_EQ(nuxa::clockText(0), "0:00");
    EXPECT_EQ(nuxa::clockText(7.4), "0:07");
    EXPECT_EQ(nuxa::clockText(754), "12:34");
    EXPECT_EQ(nuxa::clockText(3723), "1:02:03");
    EXPECT_EQ(nuxa::clockText(-3), "0:00");
    EXPECT_EQ(nuxa::decimalText(3.14159, 2), "3,14");
}

} // namespace
