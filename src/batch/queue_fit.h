#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuxa {

// How the queue shares the machine: how many encoders run at once and how many threads each is
// given, never more threads in all than cores.
struct QueueFit {
    std::size_t atOnce = 1;
    int threads = 1;
};

// The audio a file of a queue holds, guessed from its size as CD-quality WAV (16-bit stereo at
// 44.1 kHz); a compressed input holds more than its size says, and is only given fewer threads.
double guessedSeconds(std::uint64_t bytes);

// The most threads a file of `seconds` is worth: each must get a stretch of audio long enough to
// pay for the warm-up its segments begin with (bench/encoder_vs_lame.sh measures it).
int usefulThreads(double seconds);

// The fit for the waiting files (their audio in seconds, in the order they will start) on
// `cores`: the one that ends them soonest, each encoder taking the next file as it frees, with
// every file given no more threads than it is worth. Where two end alike, fewer threads each:
// one encoder on one thread spends the least processor time per file.
QueueFit fitQueue(int cores, const std::vector<double>& seconds);

// The threads for a file about to start: the fit's, or, for the last files of the queue, when
// every one left has an encoder's place free, a share of the cores left idle (as many as the file
// is worth), so the end of a batch does not run on one thread while other cores wait.
// `freeCores` are the cores no running encoder's threads take; `waiting` counts the files not
// started, this one included; `freePlaces` the encoders that may still start.
int threadsToStart(const QueueFit& fit, int freeCores, std::size_t waiting, std::size_t freePlaces, double seconds);

} // namespace nuxa
