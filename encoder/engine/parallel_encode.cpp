#include "engine/parallel_encode.h"

#include "engine/cancel.h"
#include "engine/platform.h"
#include "logic/error_text.h"
#include "logic/mp3_frame.h"
#include "logic/segment_samples.h"
#include "logic/stream_join.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace nuxa::encoder {
namespace {

// Frames of samples a segment holds past the last frame it encodes: the library reads this
// far ahead before it completes a frame (it needs a little under two).
constexpr int kReadAheadFrames = 8;

const char* const kBadFrames = "libmp3lame ha generado tramas no válidas";

// Where a worker meets the reader: a segment is handed to a worker as soon as its reading
// starts, and its encoder waits only where it catches up with the reading, so no core sits
// idle while a whole segment is read.
class Arrivals {
public:
    explicit Arrivals(const std::atomic<bool>& stop) : stop_(stop) {}

    // The reader: the first `frames` frames of a segment are there.
    void publish(std::atomic<std::size_t>& read, std::size_t frames)
    {
        read.store(frames, std::memory_order_release);
        { std::lock_guard<std::mutex> lock(mutex_); } // no worker between its check and its wait
        arrived_.notify_all();
    }

    // A worker: true once `frames` frames are there, false if the run stops first.
    bool await(const std::atomic<std::size_t>& read, std::size_t frames)
    {
        if (read.load(std::memory_order_acquire) >= frames)
            return true;
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [&] { return stop_.load() || read.load(std::memory_order_acquire) >= frames; });
        return read.load(std::memory_order_acquire) >= frames;
    }

    // After the stop flag is set: no worker waits for samples that will not come.
    void stopWaiting()
    {
        { std::lock_guard<std::mutex> lock(mutex_); }
        arrived_.notify_all();
    }

private:
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable arrived_;
};

struct Segment {
    EncodeChunk chunk;
    std::size_t index = 0;
    std::size_t frames = 0;           // of samples its encoder reads, from chunk.firstSample on
    SegmentSamples samples;           // those samples where the reading thread reads them; sized before it is read
    std::atomic<std::size_t> framesRead{0}; // how many of them are there yet
    bool allRead = false;             // under the pipeline's lock: the stream's measure may see it
    std::unique_ptr<LameEncoder> owned;
    LameEncoder* encoder = nullptr;
    std::vector<std::uint8_t> bytes;
    NumberedFrames numbered;
    std::string error;                // empty when it only stopped because the run did
    bool failed = false;
    std::atomic<std::uint64_t> framesDone{0};
    std::atomic<bool> done{false};
    bool holdsSamples = false;        // until its join with the segment before it is settled
};

// Feeds the encoder one frame's worth of samples at a time, so its frame counter can be
// stopped exactly where a segment ends. The samples are the segment's own, as the reading
// thread reads them, or what `reader` (this thread's) reads.
class SegmentEncoder {
public:
    SegmentEncoder(LameEncoder& lame, const Segment& segment, const std::atomic<bool>& stop, Arrivals& arrivals,
                   const StreamReader* reader, int channels)
        : lame_(lame), samples_(segment.samples), framesRead_(segment.framesRead), stop_(stop), arrivals_(arrivals),
          reader_(reader), first_(segment.chunk.firstSample), frames_(segment.frames), channels_(channels),
          step_(static_cast<std::size_t>(lame.samplesPerFrame()))
    {
    }

    // With `restart`, the warm-up frames are completed and dropped and the bit reservoir
    // emptied, so the first kept frame needs nothing from before it; without, everything
    // the encoder makes is kept and the join is found later in the bytes.
    bool run(const EncodeChunk& chunk, int overlap, bool restart, Segment& out)
    {
        reserve(out);
        const int warmup = chunk.warmupFrames;
        if (restart && warmup > 0 && !dropWarmup(warmup, out))
            return false;
        keepAll_ = !restart;
        const bool last = chunk.keptFrames == 0;
        const int target = warmup + static_cast<int>(chunk.keptFrames) + overlap;
        while (last || lame_.framesEncoded() < target) {
            if (!feed(out))
                return false;
            keep(out);
            const int done = lame_.framesEncoded() - warmup;
            out.framesDone.store(done > 0 ? static_cast<std::uint64_t>(done) : 0, std::memory_order_relaxed);
            if (ended()) {
                if (!last)
                    return fail(out, kInputEndsEarly);
                break;
            }
        }
        const int n = last ? lame_.flush(piece_) : lame_.flushNoGap(piece_);
        if (n < 0)
            return fail(out, encodeErrorText(n));
        if (!last && lame_.framesEncoded() != target)
            return fail(out, "un fragmento no termina en su trama");
        keep(out);
        return true;
    }

private:
    std::size_t frames() const { return frames_; }
    bool ended() const { return next_ == frames(); }

    // Room for every frame at the largest size the library makes, so the buffer never moves.
    void reserve(Segment& out) const
    {
        const std::size_t largest =
            static_cast<std::size_t>(largestFrameBytes(static_cast<int>(step_), lame_.outputRateHz()));
        out.bytes.reserve((frames() / step_ + 2) * largest);
    }

    bool dropWarmup(int warmup, Segment& out)
    {
        while (lame_.framesEncoded() < warmup) {
            if (!feed(out))
                return false;
            if (ended())
                return fail(out, kInputEndsEarly);
        }
        if (lame_.framesEncoded() != warmup || lame_.flushNoGap(piece_) < 0)
            return fail(out, "no se puede empezar un fragmento en su trama");
        piece_.clear();
        return true;
    }

    bool feed(Segment& out)
    {
        if (stop_.load(std::memory_order_relaxed) || cancelRequested())
            return fail(out, "");
        const std::size_t count = std::min(step_, frames() - next_);
        if (count == 0) {
            piece_.clear();
            return true;
        }
        const float* pcm = reader_ ? readOwn(count) : held(count);
        if (!pcm)
            return fail(out, readFailure_);
        const int n = lame_.encode(pcm, static_cast<int>(count), piece_);
        next_ += count;
        if (n < 0)
            return fail(out, encodeErrorText(n));
        if (keepAll_)
            keep(out);
        return true;
    }

    // The segment's samples, once the reading thread has them; none if the run stops first.
    const float* held(std::size_t count)
    {
        if (!arrivals_.await(framesRead_, next_ + count))
            return nullptr;
        return samples_.load(next_, count, wide_);
    }

    // Read here, a block at a time.
    const float* readOwn(std::size_t count)
    {
        constexpr std::size_t kBlockFrames = 8192;
        if (next_ + count > ownFrom_ + own_.frames()) {
            const std::size_t block = std::min(std::max(kBlockFrames, count), frames() - next_);
            own_.resize(block, channels_);
            const long long got = (*reader_)(first_ + next_, own_.sixteenBitAt(0), block);
            if (got != static_cast<long long>(block)) {
                readFailure_ = got < 0 ? kInputUnreadable : kInputEndsEarly;
                return nullptr;
            }
            ownFrom_ = next_;
        }
        return own_.load(next_ - ownFrom_, count, wide_);
    }

    void keep(Segment& out)
    {
        out.bytes.insert(out.bytes.end(), piece_.begin(), piece_.end());
        piece_.clear();
    }

    static bool fail(Segment& out, const std::string& what)
    {
        out.error = what;
        out.failed = true;
        return false;
    }

    LameEncoder& lame_;
    const SegmentSamples& samples_;
    const std::atomic<std::size_t>& framesRead_;
    const std::atomic<bool>& stop_;
    Arrivals& arrivals_;
    const StreamReader* reader_;
    std::uint64_t first_;
    std::size_t frames_;
    int channels_;
    std::size_t step_;
    std::size_t next_ = 0;            // frames of samples handed over
    std::vector<std::uint8_t> piece_;
    std::vector<float> wide_;         // a frame's samples, where they are held in 16 bits
    SegmentSamples own_{true};        // what readOwn() read last, from frame ownFrom_ of the segment
    std::size_t ownFrom_ = 0;
    std::string readFailure_;         // empty when the samples stopped coming only because the run did
    bool keepAll_ = false;
};

bool numberFrames(Segment& segment, std::size_t skip, long long firstFrame)
{
    std::size_t end = 0;
    NumberedFrames& out = segment.numbered;
    out.bytes = segment.bytes.data() + skip;
    out.frames = splitFrames(out.bytes, segment.bytes.size() - skip, &end);
    out.firstFrame = firstFrame;
    return end == segment.bytes.size() - skip;
}

class Pipeline {
public:
    Pipeline(StreamInput& source, const ParallelPlan& plan, LameEncoder& first, const PipelineHooks& hooks,
             Mp3Stream& stream)
        : source_(source), plan_(plan), first_(first), hooks_(hooks), stream_(stream),
          frameSamples_(static_cast<std::uint64_t>(first.samplesPerFrame())), segments_(plan.chunks.size())
    {
    }

    RunOutcome run(std::string& error)
    {
        startWorkers();
        const RunOutcome outcome = drive(error);
        stopWorkers();
        if (outcome == RunOutcome::Done && hooks_.progress)
            hooks_.progress(framesWritten_);
        return outcome;
    }

private:
    // Run the workers: each takes the next segment read, encodes it and says it is done.
    void startWorkers()
    {
        for (int k = 0; k < std::max(1, plan_.threads); ++k)
            workers_.emplace_back([this] { work(); });
    }

    void stopWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
        }
        wake_.notify_all();
        arrivals_.stopWaiting();
        for (std::thread& worker : workers_)
            worker.join();
    }

    // The stream's measure goes first: it is short, and it lets go of samples sooner.
    void work()
    {
        std::vector<float> scratch;
        StreamReader reader; // opened for the first segment, where workers read for themselves
        for (;;) {
            Segment* segment = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_.load() || showable() || !queue_.empty(); });
                if (stop_.load())
                    return;
                if (showable()) {
                    showNext(lock, scratch);
                    continue;
                }
                segment = queue_.front();
                queue_.pop_front();
            }
            finished_.notify_one(); // room for the next to be read
            encode(*segment, reader);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                segment->done.store(true);
            }
            finished_.notify_one();
        }
    }

    void encode(Segment& segment, StreamReader& reader)
    {
        if (!segment.encoder) {
            segment.owned = hooks_.makeEncoder();
            if (!segment.owned) {
                segment.error = "no se puede iniciar libmp3lame";
                segment.failed = true;
                return;
            }
            segment.encoder = segment.owned.get();
        }
        if (!readerFor(reader, segment.error)) {
            segment.failed = true;
            return;
        }
        const StreamReader* own = ownReaders() ? &reader : nullptr;
        SegmentEncoder encoder(*segment.encoder, segment, stop_, arrivals_, own, source_.channels());
        if (encoder.run(segment.chunk, plan_.overlapFrames, false, segment) && hooks_.segmentSamples)
            passSamples(segment, own);
    }

    bool ownReaders() const { return static_cast<bool>(hooks_.openReader); }

    // Opens `reader` the first time a thread needs one.
    bool readerFor(StreamReader& reader, std::string& error) const
    {
        if (!ownReaders() || reader)
            return true;
        reader = hooks_.openReader(error);
        if (!reader && error.empty())
            error = "no se puede abrir de nuevo la entrada";
        return static_cast<bool>(reader);
    }

    void passSamples(const Segment& segment, const StreamReader* reader) const
    {
        const std::size_t own = segment.chunk.keptFrames == 0
                                    ? segment.frames
                                    : static_cast<std::size_t>((static_cast<std::uint64_t>(segment.chunk.warmupFrames) +
                                                                segment.chunk.keptFrames) * frameSamples_);
        const std::size_t shown = std::min(own, segment.frames);
        std::vector<float> wide;
        if (!reader) {
            hooks_.segmentSamples(segment.index, segment.samples.load(0, shown, wide), shown);
            return;
        }
        SegmentSamples again(true);
        again.resize(shown, source_.channels());
        if ((*reader)(segment.chunk.firstSample, again.sixteenBitAt(0), shown) == static_cast<long long>(shown))
            hooks_.segmentSamples(segment.index, again.load(0, shown, wide), shown);
    }

    // The main thread's loop: queue (and read) segments while there is room, append them as they
    // come, and in between, where the workers read for themselves, measure the stream.
    RunOutcome drive(std::string& error)
    {
        const std::size_t count = segments_.size();
        while (written_ < count) {
            if (cancelRequested())
                return RunOutcome::Cancelled;
            while (readyToAppend()) {
                if (!append(error))
                    return cancelRequested() ? RunOutcome::Cancelled : RunOutcome::Failed;
            }
            if (written_ == count)
                break;
            if (roomToFeed()) {
                if (!feed(error))
                    return RunOutcome::Failed;
                continue;
            }
            if (failedSegment(error))
                return cancelRequested() ? RunOutcome::Cancelled : RunOutcome::Failed;
            if (measuring()) {
                if (!measureNextBlock(error))
                    return RunOutcome::Failed;
                continue;
            }
            waitForWorkers();
        }
        while (measuring()) {
            if (!measureNextBlock(error))
                return RunOutcome::Failed;
        }
        return RunOutcome::Done;
    }

    // Where the workers read for themselves, this thread reads the source in order for the
    // stream's measure alone, a block at a time between its other work.
    bool measuring() const
    {
        return ownReaders() && hooks_.streamSamples && source_.position() < source_.frames();
    }

    bool measureNextBlock(std::string& error)
    {
        constexpr std::size_t kBlockFrames = 8192;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, source_.frames() - source_.position()));
        measured_.resize(count, source_.channels());
        const long long got = source_.read(measured_.sixteenBitAt(0), count);
        if (got != static_cast<long long>(count)) {
            error = got < 0 ? source_.error() : kInputEndsEarly;
            return false;
        }
        hooks_.streamSamples(measured_.load(0, count, scratch_), count);
        return true;
    }

    void waitForWorkers()
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait_for(lock, std::chrono::milliseconds(40),
                               [this] { return readyToAppend() || roomToFeedLocked(); });
        }
        std::uint64_t frames = framesWritten_;
        for (std::size_t k = written_; k < fed_; ++k)
            frames += segments_[k]->framesDone.load(std::memory_order_relaxed);
        if (hooks_.progress)
            hooks_.progress(frames);
    }

    bool failedSegment(std::string& error) const
    {
        for (std::size_t k = written_; k < fed_; ++k) {
            const Segment& segment = *segments_[k];
            if (segment.done.load() && segment.failed) {
                error = segment.error.empty() ? "la codificación se ha interrumpido" : segment.error;
                return true;
            }
        }
        return false;
    }

    // One segment waits queued for the next free worker, no more. What is counted is the
    // segments holding samples, not those left to write: a segment whose join is settled keeps
    // only its few bytes, and counting it would keep a worker waiting for the next read.
    bool roomToFeed()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return roomToFeedLocked();
    }

    bool roomToFeedLocked() const
    {
        const std::size_t limit = static_cast<std::size_t>(std::max(2, plan_.segmentsInFlight));
        const std::size_t inFlight = ownReaders() ? fed_ - written_ : samplesHeld_;
        return fed_ < segments_.size() && inFlight < limit && queue_.empty();
    }

    bool readyToAppend() const
    {
        if (written_ >= fed_ || !segments_[written_]->done.load())
            return false;
        if (written_ + 1 == segments_.size())
            return true;
        return written_ + 1 < fed_ && segments_[written_ + 1]->done.load();
    }

    // Queue the next segment; where the workers do not read for themselves, read its samples
    // (its head from what the previous one left), and a free worker starts on it meanwhile.
    bool feed(std::string& error)
    {
        auto segment = std::make_unique<Segment>();
        segment->index = fed_;
        segment->chunk = plan_.chunks[fed_];
        const std::uint64_t begin = segment->chunk.firstSample;
        segment->frames = static_cast<std::size_t>(samplesEnd(fed_) - begin);
        segment->encoder = fed_ == 0 ? &first_ : nullptr;
        segment->bytes = reuse(spareBytes_);
        const bool last = fed_ + 1 == segments_.size();
        const bool read = !ownReaders();
        Segment& queued = *segment;
        if (read) {
            queued.samples = spareSamples();
            queued.holdsSamples = true;
            ++samplesHeld_;
            queued.samples.resize(queued.frames, source_.channels()); // never moves while it is read
            queued.framesRead.store(carriedHead(queued.samples, begin), std::memory_order_relaxed);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&queued);
            segments_[fed_++] = std::move(segment);
        }
        wake_.notify_one();
        if (!read)
            return true;
        if (!fill(queued, begin, error))
            return false;
        if (!last)
            keepTail(queued.samples, begin, plan_.chunks[fed_].firstSample);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued.allRead = true;
        }
        wake_.notify_one();
        return true;
    }

    // Where segment k's samples end: its encoder reads a little past the last frame it encodes.
    std::uint64_t samplesEnd(std::size_t k) const
    {
        const EncodeChunk& chunk = plan_.chunks[k];
        if (k + 1 == plan_.chunks.size())
            return source_.frames();
        const std::uint64_t frames = static_cast<std::uint64_t>(chunk.warmupFrames) + chunk.keptFrames +
                                     static_cast<std::uint64_t>(plan_.overlapFrames) + kReadAheadFrames;
        return std::min(source_.frames(), chunk.firstSample + frames * frameSamples_);
    }

    // The stream's measure is work like the encoding: whichever worker is free takes the next
    // segment read, in order and one at a time, so no core carries it alone (the one that did
    // fell behind the others by all of it).
    bool showable() const
    {
        return hooks_.streamSamples && !ownReaders() && !showing_ && shown_ < fed_ && segments_[shown_]->allRead;
    }

    // Shows the next segment to the measure, without the lock meanwhile.
    void showNext(std::unique_lock<std::mutex>& lock, std::vector<float>& scratch)
    {
        showing_ = true;
        const Segment& segment = *segments_[shown_];
        lock.unlock();
        show(segment, scratch);
        lock.lock();
        showing_ = false;
        ++shown_;
        wake_.notify_one();     // the next segment may be there to show
        finished_.notify_one(); // the main thread may wait to let this one go
    }

    // Each segment's own stretch, from where it takes over to where the next one does (its
    // warm-up and overlap belong to its neighbours).
    void show(const Segment& segment, std::vector<float>& scratch) const
    {
        constexpr std::size_t kShownFrames = 8192;
        const std::size_t from = static_cast<std::size_t>(segment.chunk.warmupFrames * frameSamples_);
        const std::size_t end = segment.chunk.keptFrames == 0
                                    ? segment.samples.frames()
                                    : from + static_cast<std::size_t>(segment.chunk.keptFrames * frameSamples_);
        for (std::size_t at = from; at < end; at += kShownFrames) {
            const std::size_t count = std::min(kShownFrames, end - at);
            hooks_.streamSamples(segment.samples.load(at, count, scratch), count);
        }
    }

    // The measure has seen every segment up to `last`, read already: what no worker has taken yet
    // is shown here, what one is showing is waited for.
    void showStreamThrough(std::size_t last)
    {
        if (!hooks_.streamSamples)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        while (shown_ <= last) {
            if (showing_)
                finished_.wait(lock);
            else
                showNext(lock, scratch_);
        }
    }

    // Copies what the previous segment read of this one's head; returns how many frames.
    std::size_t carriedHead(SegmentSamples& samples, std::uint64_t begin) const
    {
        const std::size_t channels = static_cast<std::size_t>(source_.channels());
        const std::uint64_t end = begin + samples.frames();
        const std::uint64_t carryEnd = carryFrom_ + tail_.size() / channels;
        if (begin < carryFrom_ || begin >= carryEnd)
            return 0;
        const std::size_t have = static_cast<std::size_t>(std::min(end, carryEnd) - begin);
        samples.store(0, tail_.data() + (begin - carryFrom_) * channels, have);
        return have;
    }

    // Reads the rest of a queued segment, a block at a time, each handed to its worker at once.
    bool fill(Segment& segment, std::uint64_t begin, std::string& error)
    {
        constexpr std::size_t kBlockFrames = 8192;
        const std::size_t size = segment.samples.frames();
        std::size_t have = segment.framesRead.load(std::memory_order_relaxed);
        if (have < size && source_.position() != begin + have) {
            error = "los fragmentos no se leen en orden";
            return false;
        }
        // 16-bit samples go straight where they are held: no floats in between, nothing to guard.
        const bool direct = plan_.sixteenBitSamples && source_.sixteenBit();
        if (!direct)
            block_.resize(kBlockFrames * static_cast<std::size_t>(source_.channels()));
        while (have < size) {
            const std::size_t count = std::min(kBlockFrames, size - have);
            const long long got = direct ? source_.read(segment.samples.sixteenBitAt(have), count)
                                         : source_.read(block_.data(), count);
            if (got <= 0) {
                error = got < 0 ? source_.error() : kInputEndsEarly;
                return false;
            }
            if (!direct)
                segment.samples.store(have, block_.data(), static_cast<std::size_t>(got));
            have += static_cast<std::size_t>(got);
            arrivals_.publish(segment.framesRead, have);
        }
        return true;
    }

    // What the next segment starts with is read already: keep it.
    void keepTail(const SegmentSamples& samples, std::uint64_t begin, std::uint64_t next)
    {
        const std::size_t channels = static_cast<std::size_t>(source_.channels());
        const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(next - begin, samples.frames()));
        const std::size_t count = samples.frames() - from;
        const float* floats = samples.load(from, count, scratch_);
        tail_.assign(floats, floats + count * channels);
        carryFrom_ = begin + from;
    }

    // Number the frames, choose where the next segment takes over (or encode it again),
    // append this one's frames up to there and let it go.
    bool append(std::string& error)
    {
        Segment& a = *segments_[written_];
        if (written_ == 0 && !startStream(a, error))
            return false;
        const bool last = written_ + 1 == segments_.size();
        long long until = a.numbered.firstFrame + static_cast<long long>(a.numbered.frames.size());
        if (!last && !takeOver(a, *segments_[written_ + 1], until, error))
            return false;
        const std::size_t skip = static_cast<std::size_t>(a.numbered.bytes - a.bytes.data());
        const std::size_t begin = a.numbered.offsetOf(joinedAt_);
        const std::size_t end = last ? a.bytes.size() - skip : a.numbered.offsetOf(until);
        if (!stream_.append(a.numbered.bytes + begin, end - begin)) {
            error = stream_.failure();
            return false;
        }
        framesWritten_ += static_cast<std::uint64_t>(until - joinedAt_);
        joinedAt_ = until;
        keep(spareBytes_, a.bytes);
        releaseSamples(a);
        segments_[written_++].reset();
        return true;
    }

    // The first segment may begin with the library's placeholder for the Info frame, which
    // goes ahead of everything.
    bool startStream(Segment& a, std::string& error)
    {
        if (a.failed) {
            error = a.error;
            return false;
        }
        std::size_t placeholder = 0;
        if (plan_.libraryInfoFrame) {
            const auto header = parseFrameHeader(a.bytes.data(), a.bytes.size());
            if (!header) {
                error = kBadFrames;
                return false;
            }
            placeholder = static_cast<std::size_t>(header->frameBytes);
        }
        if (!numberFrames(a, placeholder, static_cast<long long>(a.chunk.firstSample / frameSamples_))) {
            error = kBadFrames;
            return false;
        }
        joinedAt_ = a.numbered.firstFrame;
        if (placeholder > 0 && !stream_.append(a.bytes.data(), placeholder)) {
            error = stream_.failure();
            return false;
        }
        return true;
    }

    // Where `b` takes over from `a`: a frame past its warm-up whose reservoir fits in what a's
    // frame had, the bytes it reaches back to copied there. Should there be none, b is encoded
    // again starting from an empty reservoir at its first frame.
    bool takeOver(Segment& a, Segment& b, long long& join, std::string& error)
    {
        if (b.failed) {
            error = b.error;
            return false;
        }
        const long long nominal = static_cast<long long>(b.chunk.firstSample / frameSamples_) + b.chunk.warmupFrames;
        if (!numberFrames(b, 0, static_cast<long long>(b.chunk.firstSample / frameSamples_))) {
            error = kBadFrames;
            return false;
        }
        const long long earliest = std::max(joinedAt_ + 1, b.numbered.firstFrame + plan_.settleFrames);
        if (const auto found = chooseJoin(a.numbered, b.numbered, earliest, nominal + plan_.overlapFrames - 1)) {
            join = *found;
            if (!copyReservoir(a.bytes.data() + (a.numbered.bytes - a.bytes.data()), a.numbered, b.numbered, join)) {
                error = "no se pueden unir los fragmentos del MP3";
                return false;
            }
        } else {
            join = nominal;
            if (!encodeAfresh(b, nominal, error))
                return false;
        }
        releaseSamples(b);
        return true;
    }

    bool encodeAfresh(Segment& b, long long nominal, std::string& error)
    {
        std::unique_ptr<LameEncoder> fresh = hooks_.makeEncoder();
        if (!fresh) {
            error = "no se puede iniciar libmp3lame";
            return false;
        }
        b.bytes.clear();
        if (!readerFor(ownReader_, error))
            return false;
        SegmentEncoder encoder(*fresh, b, stop_, arrivals_, ownReaders() ? &ownReader_ : nullptr, source_.channels());
        if (!encoder.run(b.chunk, plan_.overlapFrames, true, b)) {
            error = b.error;
            return false;
        }
        b.owned = std::move(fresh);
        b.encoder = b.owned.get();
        if (!numberFrames(b, 0, nominal)) {
            error = kBadFrames;
            return false;
        }
        return true;
    }

    // Once its join is settled a segment is never encoded again: its samples can go, after the
    // stream's measure has seen them.
    void releaseSamples(Segment& segment)
    {
        if (!segment.holdsSamples)
            return;
        showStreamThrough(segment.index);
        segment.holdsSamples = false;
        --samplesHeld_;
        segment.samples.clear();
        spareSamples_.push_back(std::move(segment.samples));
    }

    SegmentSamples spareSamples()
    {
        if (spareSamples_.empty()) {
            // Room for the longest segment from the start: a buffer that had to grow later would
            // be taken, and its pages faulted in, a second time.
            std::uint64_t longest = 0;
            for (std::size_t k = 0; k < plan_.chunks.size(); ++k)
                longest = std::max(longest, samplesEnd(k) - plan_.chunks[k].firstSample);
            SegmentSamples samples(plan_.sixteenBitSamples, platform::adviseLargePages);
            samples.resize(static_cast<std::size_t>(longest), source_.channels());
            samples.clear();
            return samples;
        }
        SegmentSamples samples = std::move(spareSamples_.back());
        spareSamples_.pop_back();
        return samples;
    }

    // Buffers go round: a fresh one of megabytes would have every page faulted in again.
    template <typename Buffer>
    static void keep(std::vector<Buffer>& spare, Buffer& buffer)
    {
        if (buffer.capacity() == 0)
            return;
        buffer.clear();
        spare.push_back(std::move(buffer));
        buffer = Buffer();
    }

    template <typename Buffer>
    static Buffer reuse(std::vector<Buffer>& spare)
    {
        if (spare.empty())
            return {};
        Buffer buffer = std::move(spare.back());
        spare.pop_back();
        return buffer;
    }

    StreamInput& source_;
    const ParallelPlan& plan_;
    LameEncoder& first_;
    const PipelineHooks& hooks_;
    Mp3Stream& stream_;
    const std::uint64_t frameSamples_;
    std::vector<std::unique_ptr<Segment>> segments_;
    std::size_t fed_ = 0;             // segments queued (and read, where this thread reads them)
    std::size_t written_ = 0;         // segments appended to the stream
    std::size_t shown_ = 0;           // under mutex_: segments whose own samples streamSamples has seen
    bool showing_ = false;            // under mutex_: a thread shows segment shown_
    long long joinedAt_ = 0;          // the stream's frame where the next segment to append takes over
    std::uint64_t framesWritten_ = 0;
    std::size_t samplesHeld_ = 0;     // segments holding samples: what bounds the memory
    std::vector<SegmentSamples> spareSamples_;
    std::vector<std::vector<std::uint8_t>> spareBytes_;
    std::vector<float> tail_;         // the last samples read, from carryFrom_ on
    std::vector<float> block_;        // what the source gives at a time
    std::vector<float> scratch_;      // 16-bit samples widened on this thread (kept: a fresh one faults in again)
    SegmentSamples measured_{true};   // the block the stream's measure sees, where workers read for themselves
    StreamReader ownReader_;          // this thread's, for a segment encoded again where workers read for themselves
    std::uint64_t carryFrom_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Segment*> queue_;
    std::atomic<bool> stop_{false};
    Arrivals arrivals_{stop_};
    std::vector<std::thread> workers_;
};

} // namespace

RunOutcome encodeSegments(StreamInput& source, const ParallelPlan& plan, LameEncoder& first,
                          const PipelineHooks& hooks, Mp3Stream& stream, std::string& error)
{
    Pipeline pipeline(source, plan, first, hooks, stream);
    return pipeline.run(error);
}

} // namespace nuxa::encoder
