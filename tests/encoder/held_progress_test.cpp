// The status line while a held input is read: a segment of a converted rate takes a while to read
// and convert, and the bar must move meanwhile, not only between segments. The encoder is held
// still and let go in small steps, so what it prints does not depend on the machine's speed.
#include "encoder_support.h"

#include "../run/held_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace nuxa::encoder::testing;

// The frames each "Tramas N/T" status line gave, in order.
std::vector<long> framesShown(const std::string& err)
{
    static const std::regex line(R"(Tramas (\d+)/(\d+))");
    std::vector<long> frames;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        frames.push_back(std::stol((*it)[1].str()));
    return frames;
}

TEST(HeldProgress, TheStatusLineMovesWhileTheFirstSegmentIsRead)
{
    TempDir dir;
    // Converted from 44.1 to 48 kHz: one thread reads it into segments of about half a minute,
    // which the workers encode as the samples arrive.
    writeToneWav(dir.file("in.wav"), ToneWav{2, 44100, 0, 40.0});
    const std::string launcher = dir.file("Nuxa.exe");
    writeFile(launcher, nuxa::held::launcherScript(NUXA_ENCODER_EXE));
    ASSERT_EQ(chmod(launcher.c_str(), 0700), 0);

    Background encode({launcher, "--threads", "2", "-d", "48", dir.file("in.wav"), dir.file("out.mp3")},
                      dir.file("err.txt"));
    const pid_t pid = encode.pid();
    ASSERT_TRUE(waitUntil([pid] { return !nuxa::held::heldChildren("Nuxa.exe").empty(); }, 30));
    ASSERT_TRUE(nuxa::held::pinToTwoCores(pid));
    // It prints at most every quarter second of wall time: held 10 ms for every 2 ms it runs.
    while (!nuxa::held::hasEnded(pid)) {
        ASSERT_TRUE(nuxa::held::step(pid, std::chrono::milliseconds(2)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const RunResult r = encode.wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<long> frames = framesShown(r.err);
    ASSERT_GE(frames.size(), 2u) << r.err;
    // The first line comes at the start, not once the first segment has been read, and more
    // follow while it is read.
    EXPECT_LT(frames.front() * 20, frames.back()) << "the first status line came late:\n" << r.err;
    std::size_t early = 0;
    for (long shown : frames)
        early += shown > 0 && shown * 4 < frames.back() ? 1 : 0;
    EXPECT_GE(early, 2u) << "the bar stood still while the first segment was read:\n" << r.err;
}

} // namespace
