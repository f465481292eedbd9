#include "batch/queue_fit.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace nuxa {

namespace {

constexpr double kWavBytesPerSecond = 44100.0 * 2 * 2;
// Below this much audio a thread's warm-ups cost more than its share of the work gains.
constexpr double kSecondsPerThread = 20;
// Past a few hundred files, the answer no longer changes with the rest: every core takes a file.
constexpr std::size_t kFilesLookedAt = 512;

// The time an encoder on `threads` takes over a file, in seconds of audio per thread.
double fileTime(double seconds, int threads)
{
    return seconds / std::min(threads, usefulThreads(seconds));
}

// When the last file ends, with `atOnce` encoders each taking the next waiting file.
double endOf(const std::vector<double>& seconds, std::size_t atOnce, int threads)
{
    std::priority_queue<double, std::vector<double>, std::greater<>> freeAt;
    for (std::size_t k = 0; k < atOnce; ++k)
        freeAt.push(0);
    double end = 0;
    for (const double length : seconds) {
        const double start = freeAt.top();
        freeAt.pop();
        const double done = start + fileTime(length, threads);
        end = std::max(end, done);
        freeAt.push(done);
    }
    return end;
}

} // namespace

double guessedSeconds(std::uint64_t bytes)
{
    return double(bytes) / kWavBytesPerSecond;
}

int usefulThreads(double seconds)
{
    return std::max(1, int(seconds / kSecondsPerThread));
}

QueueFit fitQueue(int cores, const std::vector<double>& seconds)
{
    const int usable = std::max(1, cores);
    if (seconds.empty())
        return {std::size_t(usable), 1};
    const std::vector<double> looked(seconds.begin(),
                                     seconds.begin() + std::ptrdiff_t(std::min(seconds.size(), kFilesLookedAt)));
    QueueFit best{std::min(looked.size(), std::size_t(usable)), 1};
    double bestEnd = endOf(looked, best.atOnce, best.threads);
    for (int threads = 2; threads <= usable; ++threads) {
        const std::size_t atOnce = std::min(looked.size(), std::size_t(usable / threads));
        const double end = endOf(looked, atOnce, threads);
        // Only a clear gain pays for the warm-ups more threads bring.
        if (end < bestEnd * 0.95) {
            best = {atOnce, threads};
            bestEnd = end;
        }
    }
    return best;
}

int threadsToStart(const QueueFit& fit, int freeCores, std::size_t waiting, std::size_t freePlaces, double seconds)
{
    if (waiting == 0 || freeCores < 1)
        return 0;
    int threads = std::min(fit.threads, freeCores);
    if (waiting <= freePlaces) {
        const int share = freeCores / int(std::min<std::size_t>(waiting, std::size_t(freeCores)));
        threads = std::max(threads, std::min(share, usefulThreads(seconds)));
    }
    return threads;
}

} // namespace nuxa
