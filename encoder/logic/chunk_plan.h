#pragma once

#include <cstdint>
#include <vector>

namespace nuxa::encoder {

// One piece of a parallel encode. Its encoder starts reading `warmupMp3Frames` MP3 frames
// before the piece, so the analysis has the same recent past as in a single-thread encode;
// those frames are encoded and dropped.
struct EncodeChunk {
    std::uint64_t firstSample = 0;    // the sample frame where its encoder starts reading
    int warmupMp3Frames = 0;
    std::uint64_t keptMp3Frames = 0;  // 0 for the last chunk: up to the end of the input
};

// Splits the input into `pieces` contiguous pieces of whole frames, as even as possible, or fewer
// where a piece would be shorter than `minChunkFrames`.
// Each encoder starts at least `warmupFrames` early, on a multiple of `alignFrames`: the
// library pads constant-bitrate frames in a pattern that repeats every so many frames from
// its start, and two encoders can only agree byte for byte when their patterns line up.
// One chunk (a single-thread encode) when one piece is asked for or the input holds less than
// two pieces' worth. Every piece but the last ends at least `minChunkFrames` frames
// before the input does, so its encoder has the samples past its end that it reads ahead.
// The last pieces shrink: `tailPieces` of them half the length of the others, then `tailPieces`
// an eighth (unless that would make them shorter than `minChunkFrames`, or leave no piece of
// full length): each worker takes the next piece when it is free, and shrinking last pieces
// let the workers finish close together whatever their pace.
std::vector<EncodeChunk> planChunks(std::uint64_t inputSamples, int samplesPerFrame, int pieces, int warmupFrames,
                                    int minChunkFrames, int alignFrames = 1, int tailPieces = 0);

// The most pieces an encode is ever cut into: months of audio at the usual segment lengths. A
// length past that is a header's claim rather than audio (or no plan would be worth its room),
// and is encoded in order instead.
inline constexpr std::uint64_t kMostSegments = 1 << 16;

// How many pieces of about `segmentFrames` frames the input makes (at least one, at most
// kMostSegments + 1, which says "too many"): an encode
// cut into many short segments keeps every thread busy and holds few of them at a time.
int segmentCount(std::uint64_t inputSamples, int samplesPerFrame, int segmentFrames);

// How an encode on `threads` workers is cut, for planChunks.
struct SegmentLayout {
    int pieces = 1;
    int tailPieces = 0;
};

// One piece per worker where the input holds no more than that many segments of
// `segmentFrames` frames; one piece (an encode in order) where it would take more than
// kMostSegments; else a shrinking tail of a round of halves and a round of eighths
// after as few full pieces as keep each within `segmentFrames`. Cores are seldom equally fast
// (another program, a busier sibling): with pieces of one length, the slower one is left
// finishing a whole piece while the other waits.
// With `cores` (where fewer than the threads), the tail is cut for the cores: threads beyond them
// take turns, and a piece each would only add warm-ups; every thread still has a piece.
SegmentLayout segmentLayout(std::uint64_t inputSamples, int samplesPerFrame, int threads, int segmentFrames,
                            int cores = 0);

// How many frames the padding pattern of a constant-bitrate stream takes to repeat: frames at
// 44.1 kHz and its halves do not hold a whole number of bytes.
int paddingPeriodFrames(int sampleRateHz, int samplesPerFrame, int bitrateKbps);

} // namespace nuxa::encoder
