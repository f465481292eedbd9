#include "engine/parallel_encode.h"

#include "engine/cancel.h"
#include "engine/loudness_meter.h"
#include "engine/segment_encoder.h"
#include "engine/segment_filler.h"
#include "engine/segment_joiner.h"
#include "logic/error_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace nuxa::encoder {
namespace {

// MP3 frames' worth of sample frames a segment holds past the last MP3 frame it encodes: the
// library reads this far ahead before it completes a frame (it needs a little under two).
constexpr int kReadAheadMp3Frames = 8;

// Buffers go round: a fresh one of megabytes would have every page faulted in again.
template <typename Buffer>
void recycle(std::vector<Buffer>& spare, Buffer& buffer)
{
    if (buffer.capacity() == 0)
        return;
    buffer.clear();
    spare.push_back(std::move(buffer));
    buffer = Buffer();
}

template <typename Buffer>
Buffer reuse(std::vector<Buffer>& spare)
{
    if (spare.empty())
        return {};
    Buffer buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

class Pipeline {
public:
    Pipeline(StreamInput& source, const ParallelPlan& plan, LameEncoder& first, const PipelineHooks& hooks,
             Mp3Stream& stream)
        : source_(source), plan_(plan), first_(first), hooks_(hooks), stream_(stream),
          mp3FrameSamples_(static_cast<std::uint64_t>(first.samplesPerFrame())), segments_(plan.chunks.size())
    {
        if (!workersRead())
            filler_.emplace(source, arrivals_, plan.sixteenBitSamples, longestSegment());
        if (hooks_.loudness)
            hooks_.loudness->emplace();
    }

    RunOutcome run(std::string& error)
    {
        startWorkers();
        const RunOutcome outcome = drive(error);
        stopWorkers();
        if (outcome == RunOutcome::Done && hooks_.progress)
            hooks_.progress(joiner_.mp3FramesWritten());
        return outcome;
    }

private:
    bool workersRead() const { return static_cast<bool>(hooks_.openReader); }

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
        queued_.notify_all();
        arrivals_.stopWaiting();
        for (std::thread& worker : workers_)
            worker.join();
    }

    // A worker: takes the next segment queued, encodes it and says it is done.
    void work()
    {
        StreamReader reader; // opened for the first segment, where workers read for themselves
        for (;;) {
            Segment* segment = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_.wait(lock, [this] { return stop_.load() || !queue_.empty(); });
                if (stop_.load())
                    return;
                segment = queue_.front();
                queue_.pop_front();
            }
            finished_.notify_one(); // room for the next to be queued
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
                segment.out.fail(failureText(Failure::LameStart));
                return;
            }
            segment.encoder = segment.owned.get();
        }
        std::string why;
        std::unique_ptr<SegmentSource> source = sourceFor(segment, reader, why);
        if (!source) {
            segment.out.fail(why);
            return;
        }
        SegmentEncoder encoder(*segment.encoder, *source, stop_);
        std::optional<LoudnessMeter> meter;
        if (hooks_.loudness) {
            meter.emplace(source_.channels(), source_.rateHz(), segment.own);
            encoder.measure(&*meter);
        }
        if (encoder.run(segment.span, false, segment.out) && meter && !meter->failed())
            segment.loudness = meter->blocks();
    }

    // The segment's samples: read here with this thread's reader (opened the first time it needs
    // one), or as the calling thread reads them.
    std::unique_ptr<SegmentSource> sourceFor(Segment& segment, StreamReader& reader, std::string& error) const
    {
        if (!workersRead())
            return std::make_unique<HeldSource>(segment.samples, segment.samplesFrom, segment.samplesArrived, arrivals_);
        if (!reader) {
            reader = hooks_.openReader(error);
            if (!reader) {
                if (error.empty())
                    error = failureText(Failure::SegmentNotReopened);
                return nullptr;
            }
        }
        return std::make_unique<ReadingSource>(reader, source_.channels(), segment.samplesTo);
    }

    // The calling thread's loop: queue (and read) segments while there is room, append them as
    // they come, and show the progress while it waits.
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
            if (roomToQueue()) {
                if (!queueNext(error))
                    return RunOutcome::Failed;
                continue;
            }
            if (failedSegment(error))
                return cancelRequested() ? RunOutcome::Cancelled : RunOutcome::Failed;
            waitForWorkers();
        }
        return RunOutcome::Done;
    }

    void waitForWorkers()
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait_for(lock, std::chrono::milliseconds(40),
                               [this] { return readyToAppend() || roomToQueueLocked(); });
        }
        showProgress();
    }

    // The frames written and those the segments under way have encoded, for the status line
    // (which shows it at most every quarter second).
    void showProgress()
    {
        if (!hooks_.progress)
            return;
        std::uint64_t frames = joiner_.mp3FramesWritten();
        for (std::size_t k = written_; k < queuedCount_; ++k)
            frames += segments_[k]->out.mp3FramesDone.load(std::memory_order_relaxed);
        hooks_.progress(frames);
    }

    bool failedSegment(std::string& error) const
    {
        for (std::size_t k = written_; k < queuedCount_; ++k) {
            const Segment& segment = *segments_[k];
            if (segment.done.load() && segment.out.failed) {
                error = segment.out.error.empty() ? failureText(Failure::EncodeInterrupted) : segment.out.error;
                return true;
            }
        }
        return false;
    }

    // One segment waits queued for the next free worker, no more. What is counted is the
    // segments holding samples, not those left to write: a segment whose join is settled keeps
    // only its few bytes, and counting it would keep a worker waiting for the next read.
    bool roomToQueue()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return roomToQueueLocked();
    }

    bool roomToQueueLocked() const
    {
        const std::size_t limit = static_cast<std::size_t>(std::max(2, plan_.segmentsInFlight));
        const std::size_t inFlight = workersRead() ? queuedCount_ - written_ : samplesHeld_;
        return queuedCount_ < segments_.size() && inFlight < limit && queue_.empty();
    }

    bool readyToAppend() const
    {
        if (written_ >= queuedCount_ || !segments_[written_]->done.load())
            return false;
        if (written_ + 1 == segments_.size())
            return true;
        return written_ + 1 < queuedCount_ && segments_[written_ + 1]->done.load();
    }

    // Queue the next segment; where the workers do not read for themselves, read its samples
    // here, and a free worker starts on it meanwhile.
    bool queueNext(std::string& error)
    {
        auto made = std::make_unique<Segment>();
        Segment& segment = *made;
        describe(segment, queuedCount_);
        segment.encoder = queuedCount_ == 0 ? &first_ : nullptr;
        segment.out.bytes = reuse(spareBytes_);
        if (filler_) {
            segment.samples = filler_->start(segment.samplesFrom, segment.samplesTo, segment.samplesArrived);
            segment.holdsSamples = true;
            ++samplesHeld_;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&segment);
            segments_[queuedCount_++] = std::move(made);
        }
        queued_.notify_one();
        if (!filler_)
            return true;
        const std::uint64_t next = queuedCount_ < segments_.size() ? samplesFrom(queuedCount_) : segment.samplesTo;
        // The status line keeps coming while a segment is read: the workers go on meanwhile.
        return filler_->fill(segment.samples, segment.samplesFrom, next, segment.samplesArrived, error,
                             [this] { showProgress(); });
    }

    void describe(Segment& segment, std::size_t k) const
    {
        segment.index = k;
        segment.span.chunk = plan_.chunks[k];
        segment.span.overlapMp3Frames = plan_.overlapMp3Frames;
        segment.samplesFrom = samplesFrom(k);
        segment.samplesTo = samplesEnd(k);
        segment.span.sampleFrames = static_cast<std::size_t>(segment.samplesTo - segment.span.chunk.firstSample);
        segment.own = ownStretch(k);
    }

    // Where segment k takes over: past its warm-up, which belongs to the segment before.
    std::uint64_t takesOverAt(std::size_t k) const
    {
        const EncodeChunk& chunk = plan_.chunks[k];
        return k == 0 ? 0 : chunk.firstSample + static_cast<std::uint64_t>(chunk.warmupMp3Frames) * mp3FrameSamples_;
    }

    TrackStretch ownStretch(std::size_t k) const
    {
        TrackStretch own;
        own.from = takesOverAt(k);
        own.to = k + 1 < plan_.chunks.size() ? takesOverAt(k + 1) : std::numeric_limits<std::uint64_t>::max();
        return own;
    }

    // Where segment k's samples start: where its encoder starts, or earlier where its loudness
    // meter needs more than the encoder's warm-up ahead of the segment's own stretch.
    std::uint64_t samplesFrom(std::size_t k) const
    {
        const std::uint64_t encoderFrom = plan_.chunks[k].firstSample;
        if (!hooks_.loudness)
            return encoderFrom;
        return std::min(encoderFrom, LoudnessMeter::feedStart(source_.rateHz(), takesOverAt(k)));
    }

    // Where segment k's samples end: its encoder reads a little past the last frame it encodes.
    std::uint64_t samplesEnd(std::size_t k) const
    {
        const EncodeChunk& chunk = plan_.chunks[k];
        if (k + 1 == plan_.chunks.size())
            return source_.frames();
        const std::uint64_t mp3Frames = static_cast<std::uint64_t>(chunk.warmupMp3Frames) + chunk.keptMp3Frames +
                                        static_cast<std::uint64_t>(plan_.overlapMp3Frames) + kReadAheadMp3Frames;
        return std::min(source_.frames(), chunk.firstSample + mp3Frames * mp3FrameSamples_);
    }

    std::size_t longestSegment() const
    {
        std::uint64_t longest = 0;
        for (std::size_t k = 0; k < plan_.chunks.size(); ++k)
            longest = std::max(longest, samplesEnd(k) - samplesFrom(k));
        return static_cast<std::size_t>(longest);
    }

    // The next segment in order: its frames up to where the one after it takes over (settled
    // now, so both let their samples go), its loudness into the track's.
    bool append(std::string& error)
    {
        Segment& a = *segments_[written_];
        Segment* next = written_ + 1 < segments_.size() ? segments_[written_ + 1].get() : nullptr;
        if (!joiner_.append(a, next, error))
            return false;
        addLoudness(a);
        recycle(spareBytes_, a.out.bytes);
        releaseSamples(a);
        if (next)
            releaseSamples(*next);
        segments_[written_++].reset();
        return true;
    }

    void addLoudness(const Segment& segment) const
    {
        std::optional<LoudnessBlocks>* track = hooks_.loudness;
        if (!track || !*track)
            return;
        if (segment.loudness)
            (*track)->merge(*segment.loudness);
        else
            track->reset();
    }

    // On this thread, with a reader of its own where workers read for themselves. Its loudness
    // was measured the first time.
    bool encodeAgain(Segment& b, std::string& error)
    {
        std::unique_ptr<LameEncoder> fresh = hooks_.makeEncoder();
        if (!fresh) {
            error = failureText(Failure::LameStart);
            return false;
        }
        b.out.bytes.clear();
        std::unique_ptr<SegmentSource> source = sourceFor(b, ownReader_, error);
        if (!source)
            return false;
        SegmentEncoder encoder(*fresh, *source, stop_);
        if (!encoder.run(b.span, true, b.out)) {
            error = b.out.error;
            return false;
        }
        b.owned = std::move(fresh);
        b.encoder = b.owned.get();
        return true;
    }

    // Once its join is settled a segment is never encoded again: its samples can go.
    void releaseSamples(Segment& segment)
    {
        if (!segment.holdsSamples)
            return;
        segment.holdsSamples = false;
        --samplesHeld_;
        filler_->giveBack(std::move(segment.samples));
    }

    StreamInput& source_;
    const ParallelPlan& plan_;
    LameEncoder& first_;
    const PipelineHooks& hooks_;
    Mp3Stream& stream_;
    const std::uint64_t mp3FrameSamples_;
    std::vector<std::unique_ptr<Segment>> segments_;
    std::size_t queuedCount_ = 0;     // segments queued (and read, where this thread reads them)
    std::size_t written_ = 0;         // segments appended to the stream
    std::size_t samplesHeld_ = 0;     // segments holding samples: what bounds the memory
    std::vector<std::vector<std::uint8_t>> spareBytes_;
    StreamReader ownReader_;          // this thread's, for a segment encoded again where workers read for themselves
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Segment*> queue_;
    std::atomic<bool> stop_{false};
    mutable Arrivals arrivals_{stop_};
    std::optional<SegmentFiller> filler_; // where this thread reads the samples
    SegmentJoiner joiner_{plan_.settleMp3Frames, plan_.overlapMp3Frames, plan_.libraryInfoFrame, mp3FrameSamples_,
                          stream_, [this](Segment& b, std::string& error) { return encodeAgain(b, error); }};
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
