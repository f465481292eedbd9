#include "engine/parallel_encode.h"

#include "engine/cancel.h"
#include "logic/stream_join.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace nuxa::encoder {
namespace {

struct ChunkState {
    std::vector<std::uint8_t> bytes;
    std::string error;                // empty when it only stopped because another failed
    bool failed = false;
    std::atomic<std::uint64_t> framesDone{0};
    std::atomic<bool> finished{false};
};

// Feeds the encoder one frame's worth of samples at a time, so its frame counter can be
// stopped exactly where a chunk ends.
class ChunkEncoder {
public:
    ChunkEncoder(WavInput& reader, LameEncoder& lame, const std::atomic<bool>& stop,
                 LoudnessMeter* loudness = nullptr)
        : reader_(reader), lame_(lame), stop_(stop), loudness_(loudness),
          step_(static_cast<std::size_t>(lame.samplesPerFrame())),
          pcm_(step_ * kReadFrames * static_cast<std::size_t>(reader.channels()))
    {
    }

    // With `restart`, the warm-up frames are completed and dropped and the bit reservoir
    // emptied, so the first kept frame needs nothing from before it; without, everything
    // the encoder makes is kept and the join is found later in the bytes.
    bool run(const EncodeChunk& chunk, int overlap, bool restart, ChunkState& state)
    {
        if (!reader_.seek(chunk.firstSample))
            return fail(state, "no se puede leer la entrada");
        buffered_ = next_ = 0;
        ended_ = false;
        restart_ = restart;
        if (chunk.keptFrames > 0) {
            // Room for every frame at the largest size the library makes, so the buffer never moves.
            const std::size_t frames = static_cast<std::size_t>(chunk.warmupFrames + overlap) + chunk.keptFrames;
            state.bytes.reserve(frames * (static_cast<std::size_t>(lame_.samplesPerFrame()) / 8 * 320 * 1000 /
                                          static_cast<std::size_t>(lame_.outputRateHz()) + 1));
        }
        const int warmup = chunk.warmupFrames;
        if (restart && warmup > 0) {
            while (lame_.framesEncoded() < warmup) {
                if (!feed(state))
                    return false;
                if (ended_)
                    return fail(state, "la entrada se acaba antes de lo previsto");
            }
            if (lame_.framesEncoded() != warmup || lame_.flushNoGap(piece_) < 0)
                return fail(state, "no se puede empezar un fragmento en su trama");
        } else if (!restart) {
            keepAll_ = true;
        }

        const bool last = chunk.keptFrames == 0;
        const int target = warmup + static_cast<int>(chunk.keptFrames) + overlap;
        while (last || lame_.framesEncoded() < target) {
            if (!feed(state))
                return false;
            keep(state);
            const int done = lame_.framesEncoded() - warmup;
            state.framesDone.store(done > 0 ? static_cast<std::uint64_t>(done) : 0, std::memory_order_relaxed);
            if (ended_) {
                if (!last)
                    return fail(state, "la entrada se acaba antes de lo previsto");
                break;
            }
        }
        const int n = last ? lame_.flush(piece_) : lame_.flushNoGap(piece_);
        if (n < 0)
            return fail(state, encodeErrorText(n));
        if (!last && lame_.framesEncoded() != target)
            return fail(state, "un fragmento no termina en su trama");
        keep(state);
        return true;
    }

private:
    bool feed(ChunkState& state)
    {
        if (stop_.load(std::memory_order_relaxed) || cancelRequested())
            return fail(state, "");
        // Read several frames at a time, hand them over one by one.
        const std::size_t channels = static_cast<std::size_t>(reader_.channels());
        if (next_ == buffered_) {
            const long long got = reader_.read(pcm_.data(), step_ * kReadFrames);
            if (got < 0)
                return fail(state, "no se puede leer la entrada");
            buffered_ = static_cast<std::size_t>(got);
            next_ = 0;
            // An encode again after a failed join reads the same samples: they are measured once.
            if (loudness_ && !restart_)
                loudness_->add(pcm_.data(), buffered_);
        }
        if (buffered_ == 0) {
            ended_ = true;
            piece_.clear();
            return true;
        }
        const std::size_t count = std::min(step_, buffered_ - next_);
        const int n = lame_.encode(pcm_.data() + next_ * channels, static_cast<int>(count), piece_);
        next_ += count;
        if (n < 0)
            return fail(state, encodeErrorText(n));
        if (keepAll_)
            keep(state);
        return true;
    }

    void keep(ChunkState& state)
    {
        state.bytes.insert(state.bytes.end(), piece_.begin(), piece_.end());
        piece_.clear();
    }

    static bool fail(ChunkState& state, const std::string& what)
    {
        state.error = what;
        state.failed = true;
        return false;
    }

    WavInput& reader_;
    LameEncoder& lame_;
    const std::atomic<bool>& stop_;
    LoudnessMeter* loudness_;
    bool restart_ = false;
    std::size_t step_;
    static constexpr std::size_t kReadFrames = 8;
    std::vector<float> pcm_;
    std::size_t buffered_ = 0;       // samples per channel in pcm_
    std::size_t next_ = 0;
    std::vector<std::uint8_t> piece_;
    bool ended_ = false;
    bool keepAll_ = false;
};

bool numberFrames(const std::vector<std::uint8_t>& bytes, std::size_t skip, long long firstFrame,
                  NumberedFrames& out)
{
    std::size_t end = 0;
    out.bytes = bytes.data() + skip;
    out.frames = splitFrames(out.bytes, bytes.size() - skip, &end);
    out.firstFrame = firstFrame;
    return end == bytes.size() - skip;
}

} // namespace

RunOutcome encodeChunks(const WavInput& input, const ParallelPlan& plan,
                        std::vector<std::unique_ptr<LameEncoder>>& encoders,
                        const std::function<std::unique_ptr<LameEncoder>()>& makeEncoder, Mp3Stream& stream,
                        const std::function<void(std::uint64_t)>& progress, std::string& error)
{
    const std::vector<EncodeChunk>& chunks = plan.chunks;
    std::vector<std::unique_ptr<WavInput>> readers;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        readers.push_back(input.reopen(error));
        if (!readers.back())
            return RunOutcome::Failed;
    }

    std::atomic<bool> stop{false};
    std::vector<ChunkState> states(chunks.size());
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        workers.emplace_back([&, k] {
            ChunkEncoder encoder(*readers[k], *encoders[k], stop, k < plan.loudness.size() ? plan.loudness[k] : nullptr);
            if (!encoder.run(chunks[k], plan.overlapFrames, false, states[k]))
                stop.store(true);
            states[k].finished.store(true);
        });
    }

    bool cancelled = false;
    for (;;) {
        bool all = true;
        std::uint64_t frames = 0;
        for (const ChunkState& state : states) {
            all = all && state.finished.load();
            frames += state.framesDone.load(std::memory_order_relaxed);
        }
        if (cancelRequested()) {
            cancelled = true;
            stop.store(true);
        }
        if (all || stop.load())
            break;
        progress(frames);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    for (std::thread& worker : workers)
        worker.join();
    if (cancelled || cancelRequested())
        return RunOutcome::Cancelled;
    for (const ChunkState& state : states) {
        if (state.failed && !state.error.empty()) {
            error = state.error;
            return RunOutcome::Failed;
        }
    }
    if (stop.load()) {
        error = "la codificación se ha interrumpido";
        return RunOutcome::Failed;
    }

    // The frames of each chunk, numbered in the whole stream. The first chunk may begin with
    // the library's placeholder for the Info frame, which goes ahead of everything.
    const std::uint64_t frameSamples = static_cast<std::uint64_t>(encoders.front()->samplesPerFrame());
    std::size_t placeholder = 0;
    if (plan.libraryInfoFrame) {
        const auto header = parseFrameHeader(states[0].bytes.data(), states[0].bytes.size());
        if (!header) {
            error = "libmp3lame ha generado tramas no válidas";
            return RunOutcome::Failed;
        }
        placeholder = static_cast<std::size_t>(header->frameBytes);
    }
    std::vector<NumberedFrames> numbered(chunks.size());
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const long long first = static_cast<long long>(chunks[k].firstSample / frameSamples);
        if (!numberFrames(states[k].bytes, k == 0 ? placeholder : 0, first, numbered[k])) {
            error = "libmp3lame ha generado tramas no válidas";
            return RunOutcome::Failed;
        }
    }

    // Where each chunk takes over: a frame past its warm-up whose reservoir fits in what the
    // previous chunk's frame had, the bytes it reaches back to copied there. Should there be
    // none, the chunk is encoded again starting from an empty reservoir at its first frame.
    std::vector<long long> joins(chunks.size(), 0);
    long long start = static_cast<long long>(chunks[0].firstSample / frameSamples);
    for (std::size_t k = 1; k < chunks.size(); ++k) {
        const long long nominal = start + static_cast<long long>(chunks[k - 1].keptFrames);
        start = nominal;
        const long long earliest = std::max(joins[k - 1] + 1, numbered[k].firstFrame + plan.settleFrames);
        if (const auto join = chooseJoin(numbered[k - 1], numbered[k], earliest, nominal + plan.overlapFrames - 1)) {
            std::uint8_t* previous = states[k - 1].bytes.data() + (k == 1 ? placeholder : 0);
            if (!copyReservoir(previous, numbered[k - 1], numbered[k], *join)) {
                error = "no se pueden unir los fragmentos del MP3";
                return RunOutcome::Failed;
            }
            joins[k] = *join;
            continue;
        }
        std::unique_ptr<LameEncoder> fresh = makeEncoder();
        if (!fresh) {
            error = "no se puede iniciar libmp3lame";
            return RunOutcome::Failed;
        }
        ChunkState redo;
        std::atomic<bool> noStop{false};
        ChunkEncoder encoder(*readers[k], *fresh, noStop);
        if (!encoder.run(chunks[k], plan.overlapFrames, true, redo)) {
            if (cancelRequested())
                return RunOutcome::Cancelled;
            error = redo.error;
            return RunOutcome::Failed;
        }
        states[k].bytes = std::move(redo.bytes);
        if (!numberFrames(states[k].bytes, 0, nominal, numbered[k])) {
            error = "libmp3lame ha generado tramas no válidas";
            return RunOutcome::Failed;
        }
        joins[k] = nominal;
        encoders[k] = std::move(fresh);
    }

    if (placeholder > 0 && !stream.append(states[0].bytes.data(), placeholder)) {
        error = stream.failure();
        return RunOutcome::Failed;
    }
    std::uint64_t frames = 0;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const NumberedFrames& n = numbered[k];
        const long long from = k == 0 ? n.firstFrame : joins[k];
        const std::size_t begin = n.offsetOf(from);
        const std::size_t end = k + 1 < chunks.size() ? n.offsetOf(joins[k + 1])
                                                      : states[k].bytes.size() - (k == 0 ? placeholder : 0);
        if (!stream.append(n.bytes + begin, end - begin)) {
            error = stream.failure();
            return RunOutcome::Failed;
        }
        frames += static_cast<std::uint64_t>(k + 1 < chunks.size() ? joins[k + 1] - from
                                                                    : static_cast<long long>(n.frames.size()) - (from - n.firstFrame));
    }
    progress(frames);
    return RunOutcome::Done;
}

} // namespace nuxa::encoder
