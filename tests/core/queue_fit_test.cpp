#include "batch/queue_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FitCase {
    const char* name;
    int cores;
    std::vector<double> seconds;
    std::size_t atOnce;
    int threads;
};

std::vector<double> many(std::size_t count, double seconds) { return std::vector<double>(count, seconds); }

class QueueFitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(QueueFitTable, FitsTheCoresAndTheLengths)
{
    const FitCase& c = GetParam();
    const nuxa::QueueFit fit = nuxa::fitQueue(c.cores, c.seconds);
    EXPECT_EQ(fit.atOnce, c.atOnce);
    EXPECT_EQ(fit.threads, c.threads);
    EXPECT_LE(int(fit.atOnce) * fit.threads, std::max(1, c.cores)) << "more threads than cores";
}

INSTANTIATE_TEST_SUITE_P(
    CoresByLengths, QueueFitTable,
    ::testing::Values(
        // Many short files: one encoder a core, one thread each.
        FitCase{"clips15", 15, many(200, 4), 15, 1}, FitCase{"clips2", 2, many(200, 4), 2, 1},
        FitCase{"songs15", 15, many(60, 240), 15, 1}, FitCase{"songs2", 2, many(60, 240), 2, 1},
        // As many files as cores: each on its own core.
        FitCase{"fifteenSongs", 15, many(15, 240), 15, 1},
        // A few long files: fewer encoders, more threads.
        FitCase{"oneHour", 15, many(1, 3600), 1, 15}, FitCase{"oneHourTwoCores", 2, many(1, 3600), 1, 2},
        FitCase{"threeHours", 15, many(3, 3600), 3, 5}, FitCase{"fiveHours", 15, many(5, 3600), 5, 3},
        FitCase{"twentyHours", 15, many(20, 3600), 5, 3},
        // A short file is worth few threads: its warm-ups would cost more than its share gains.
        FitCase{"oneClip", 15, many(1, 4), 1, 1}, FitCase{"oneMinute", 15, many(1, 60), 1, 3},
        FitCase{"twoSongs", 15, many(2, 240), 2, 7},
        // One long file among short ones: it alone would hold the end, so it gets the threads.
        FitCase{"longAmongShort", 4, [] { std::vector<double> s = many(8, 30); s.insert(s.begin(), 3600); return s; }(), 1, 4},
        // Nothing known of the machine, or nothing waiting.
        FitCase{"noCores", 0, many(3, 240), 1, 1}, FitCase{"nothing", 15, {}, 15, 1},
        FitCase{"oneCore", 1, many(10, 3600), 1, 1}),
    [](const ::testing::TestParamInfo<FitCase>& row) { return std::string(row.param.name); });

struct StartCase {
    const char* name;
    nuxa::QueueFit fit;
    int freeCores;
    std::size_t waiting;
    std::size_t freePlaces;
    double seconds;
    int threads;
};

class ThreadsToStartTable : public ::testing::TestWithParam<StartCase> {};

TEST_P(ThreadsToStartTable, GivesTheFitsThreadsOrTheIdleCores)
{
    const StartCase& c = GetParam();
    EXPECT_EQ(nuxa::threadsToStart(c.fit, c.freeCores, c.waiting, c.freePlaces, c.seconds), c.threads);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ThreadsToStartTable,
    ::testing::Values(
        StartCase{"fitsThreads", {5, 3}, 15, 10, 5, 3600, 3},
        // The last file, with every other encoder ended: the idle cores are its.
        StartCase{"lastTakesIdleCores", {3, 5}, 15, 1, 3, 3600, 15},
        StartCase{"lastTwoShare", {3, 5}, 15, 2, 3, 3600, 7},
        // No more than the file is worth.
        StartCase{"lastShortFile", {15, 1}, 15, 1, 15, 60, 3},
        // More files waiting than places: the fit, not the idle cores.
        StartCase{"notYetTheEnd", {3, 5}, 15, 4, 3, 3600, 5},
        // Cores taken: fewer threads than the fit, or none and the start waits.
        StartCase{"fewerCoresLeft", {5, 3}, 2, 10, 1, 3600, 2},
        StartCase{"noCoreLeft", {5, 3}, 0, 10, 1, 3600, 0},
        StartCase{"nothingWaits", {5, 3}, 15, 0, 5, 3600, 0}),
    [](const ::testing::TestParamInfo<StartCase>& row) { return std::string(row.param.name); });

TEST(GuessedSeconds, ReadsTheSizeAsCdWav)
{
    EXPECT_DOUBLE_EQ(nuxa::guessedSeconds(44100 * 4 * 240), 240);
    EXPECT_DOUBLE_EQ(nuxa::guessedSeconds(0), 0);
}

} // namespace
