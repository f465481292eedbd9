/*
 * Checks the encoder's console progress text and its channel downmix. statusText turns a
 * ProgressSnapshot into a Spanish-formatted line. StatusLine::redraw puts a carriage return first
 * and pads the line over any longer earlier one. nuxa::readProgressLine must then parse that
 * redrawn text back to the numbers it came from. Throttle decides which updates are shown, and
 * defaultSpeakers feeds downmixGains, whose per-channel gains are checked for their sums and
 * placement.
 */
#include "logic/downmix.h"
#include "logic/progress.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace nuxa::encoder;

TEST(ProgressText, StatusLineSaysFramesPercentSpeedAndTimeLeft)
{
    ProgressSnapshot p;
    p.framesTotal = 1000;
    p.framesDone = 250;
    p.elapsedSeconds = 2.0;
    p.audioSecondsDone = 6.53;
    // 250 of 1000 is 25,0 %. Speed is audio seconds over elapsed, 6.53 / 2.0 = 3.265, shown as
    // 3,3x. Time left is 2.0 × 750 / 250 = 6 s, shown as 0:06.
    EXPECT_EQ(statusText(p), "Tramas 250/1000  25,0 %  3,3x  quedan 0:06");

    p.framesDone = 0;
    p.elapsedSeconds = 0;
    EXPECT_EQ(statusText(p), "Tramas 0/1000  0,0 %  quedan --:--");

    // The library's estimate of the total can fall short: never above 100 %.
    p.framesDone = 1005;
    p.elapsedSeconds = 10;
    p.audioSecondsDone = 26;
    // Frames done are clamped to the total, so 1005 shows as 1000, percent stays at 100,0 and time
    // left is 0:00. Speed is 26 / 10 = 2,6x.
    EXPECT_EQ(statusText(p), "Tramas 1000/1000  100,0 %  2,6x  quedan 0:00");
}

TEST(ProgressText, WithoutATotalOnlyFramesAndSpeedAreSaidAndReadBack)
{
    ProgressSnapshot p;
    // A default snapshot has no total, so only the frame count is printed.
    EXPECT_EQ(statusText(p), "Tramas 0");
    StatusLine line;
    for (std::uint64_t done : {1ULL, 3ULL, 1409ULL, 9999999ULL}) {
        p.framesDone = done;
        p.elapsedSeconds = 2.0;
        p.audioSecondsDone = double(done) * 0.026;
        const std::string drawn = line.redraw(statusText(p));
        // substr(1) drops the carriage return that redraw puts first, leaving the text the window
        // parses.
        const auto read = nuxa::readProgressLine(drawn.substr(1));
        ASSERT_TRUE(read) << drawn;
        EXPECT_EQ(read->framesDone, done);
        EXPECT_FALSE(read->framesTotal);
        EXPECT_FALSE(read->secondsLeft);
        // Speed is done × 0.026 / 2 = done × 0.013, and the 0.05 tolerance covers the single
        // printed decimal.
        EXPECT_NEAR(*read->speed, double(done) * 0.013, 0.05);
        EXPECT_EQ(read->percent(), 0.0);
    }
}

// The encoder's window reads its progress bar from this line: every line the encoder can write,
// redrawn over a longer one or not, must read back as the numbers it was written from.
TEST(ProgressText, TheWindowReadsEveryStatusLine)
{
    // One StatusLine serves every case, so lines are drawn over longer earlier ones and their
    // padding must not spoil the read.
    StatusLine line;
    for (std::uint64_t total : {1ULL, 38ULL, 1251ULL, 250000ULL}) {
        // Stepping by total / 7 + 1 gives about eight points per total. The bound total + 3 lets
        // small totals go past the total, e.g. total 1 steps from 0 to 4, which exercises the
        // clamp.
        for (std::uint64_t done = 0; done <= total + 3; done += total / 7 + 1) {
            for (double elapsed : {0.0, 0.4, 95.0}) {
                ProgressSnapshot p;
                p.framesTotal = total;
                p.framesDone = done;
                p.elapsedSeconds = elapsed;
                p.audioSecondsDone = double(done) * 0.026;
                const std::string drawn = line.redraw(statusText(p));
                SCOPED_TRACE(drawn);
                ASSERT_EQ(drawn.front(), '\r');
                const auto read = nuxa::readProgressLine(drawn.substr(1));
                ASSERT_TRUE(read);
                const std::uint64_t shown = done < total ? done : total;
                EXPECT_EQ(read->framesDone, shown);
                EXPECT_EQ(read->framesTotal, total);
                const bool known = shown > 0 && elapsed > 0;
                ASSERT_EQ(read->secondsLeft.has_value(), known);
                if (known) {
                    // For example, total 38, shown 12 and elapsed 0.4 give 0.4 × 26 / 12 ≈ 0.87,
                    // which rounds to 1 s.
                    EXPECT_EQ(*read->secondsLeft, std::round(elapsed * double(total - shown) / double(shown)));
                }
            }
        }
    }
}

TEST(ProgressText, NumbersInSpanish)
{
    // Clock text adds hours only past an hour, so 3723 s is 1:02:03, and negative times show as
    // 0:00. Kilohertz text uses a decimal comma and drops trailing zeros, so 22050 is 22,05 and
    // 8000 is 8.
    EXPECT_EQ(clockText(0), "0:00");
    EXPECT_EQ(clockText(7.4), "0:07");
    EXPECT_EQ(clockText(754), "12:34");
    EXPECT_EQ(clockText(3723), "1:02:03");
    EXPECT_EQ(clockText(-3), "0:00");
    EXPECT_EQ(kilohertzText(44100), "44,1 kHz");
    EXPECT_EQ(kilohertzText(11025), "11,025 kHz");
    EXPECT_EQ(kilohertzText(22050), "22,05 kHz");
    EXPECT_EQ(kilohertzText(8000), "8 kHz");
    EXPECT_EQ(decimalText(3.14159, 2), "3,14");
}

TEST(StatusLine, RedrawsInPlaceAndBlanksLeftovers)
{
    StatusLine line;
    EXPECT_EQ(line.redraw("Tramas 10/100"), "\rTramas 10/100");
    // This line is two characters shorter than the last one, so two spaces blank what that line
    // left on screen.
    EXPECT_EQ(line.redraw("Tramas 9/10"), "\rTramas 9/10  ");
    EXPECT_EQ(line.redraw("Tramas 100/100"), "\rTramas 100/100");
    const std::string all = line.redraw("x");
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << "no terminal escapes";
}

TEST(Throttle, AtMostFourTimesASecond)
{
    Throttle throttle(0.25);
    EXPECT_TRUE(throttle.due(0.0)) << "the first update shows at once";
    EXPECT_FALSE(throttle.due(0.1));
    EXPECT_FALSE(throttle.due(0.249));
    // The interval is inclusive: 0.25 s after the last shown update is already due, and the next
    // interval counts from 0.25.
    EXPECT_TRUE(throttle.due(0.25));
    EXPECT_FALSE(throttle.due(0.3));
    EXPECT_TRUE(throttle.due(5.0));
}

TEST(Downmix, DefaultLayoutsPlaceEachChannel)
{
    using S = Speaker;
    EXPECT_EQ(defaultSpeakers(3), (std::vector<S>{S::Left, S::Right, S::Center}));
    EXPECT_EQ(defaultSpeakers(4), (std::vector<S>{S::Left, S::Right, S::Left, S::Right}));
    EXPECT_EQ(defaultSpeakers(5), (std::vector<S>{S::Left, S::Right, S::Center, S::Left, S::Right}));
    EXPECT_EQ(defaultSpeakers(6), (std::vector<S>{S::Left, S::Right, S::Center, S::LowFrequency, S::Left, S::Right}));
    EXPECT_EQ(defaultSpeakers(7),
              (std::vector<S>{S::Left, S::Right, S::Center, S::LowFrequency, S::Center, S::Left, S::Right}));
    EXPECT_EQ(defaultSpeakers(8).size(), 8u);
}

TEST(Downmix, GainsNeverClipAndKeepSidesApart)
{
    for (int channels = 3; channels <= 8; ++channels) {
        const auto gains = downmixGains(defaultSpeakers(channels));
        float left = 0;
        float right = 0;
        for (const auto& g : gains) {
            left += g.left;
            right += g.right;
        }
        // Each side's gains summing to 1 keeps a full-scale signal in every channel from going
        // past full scale on that side.
        EXPECT_NEAR(left, 1.0f, 1e-5f) << channels;
        EXPECT_NEAR(right, 1.0f, 1e-5f) << channels;
    }
    const auto six = downmixGains(defaultSpeakers(6));
    // Front left feeds only the left side and front right only the right, while the centre is
    // split equally between the two.
    EXPECT_EQ(six[0].right, 0.0f);
    EXPECT_EQ(six[1].left, 0.0f);
    EXPECT_EQ(six[2].left, six[2].right);
    EXPECT_GT(six[2].left, 0.0f);
    EXPECT_EQ(six[3].left, 0.0f) << "the low-frequency channel is left out";
    EXPECT_EQ(six[3].right, 0.0f);
}

} // namespace
