// The segment pipeline in-process, for what a run from outside cannot choose: segments that
// no frame lets take over (encoded again from an empty bit reservoir), and the loudness its
// workers measure segment by segment.
#include "encoder_support.h"

#include "engine/audio_input.h"
#include "engine/lame_encoder.h"
#include "engine/loudness_meter.h"
#include "engine/mp3_stream.h"
#include "engine/parallel_encode.h"
#include "engine/segment_reader.h"
#include "engine/stream_input.h"
#include "engine/temp_output.h"
#include "logic/info_tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

struct PipelineRun {
    RunOutcome outcome = RunOutcome::Failed;
    std::string error;
    int encodersMade = 0;
    std::uint64_t reported = 0;
    std::uint32_t audioFrames = 0;
    int readersOpened = 0;
};

struct RunOptions {
    std::optional<LoudnessBlocks>* loudness = nullptr;   // where the track's loudness is summed
    std::function<void(const float*, std::size_t)> onRead; // sees each block the reader takes
    std::optional<bool> sixteenBit;                          // how samples are held; else as a run would
    bool ownReaders = false;                                 // each thread reads the file itself
    std::function<long long(long long got)> readerResult;    // what a thread's reader says it read
    std::optional<int> readersAllowed;                       // those opened after fail to
};

// Encodes `wav` at 128 kbps in the given segments, `settle` frames before any may take over.
PipelineRun encodeInSegments(const std::string& wav, const std::string& out, int segments, int settle, int threads,
                             RunOptions options = {})
{
    PipelineRun result;
    std::string& error = result.error;
    std::unique_ptr<AudioInput> input = valueOrWhy(AudioInput::open(wav), error);
    std::unique_ptr<StreamInput> source = input ? valueOrWhy(StreamInput::open(*input, 44100), error) : nullptr;
    if (!source)
        return result;
    if (options.onRead)
        source->observe(std::move(options.onRead));
    EncoderSettings settings;
    settings.bitrateKbps = 128;
    settings.outputRateHz = 44100;
    const InputFormat format{2, 44100, source->frames()};
    ParallelPlan plan;
    plan.chunks = planChunks(source->frames(), 1152, segments, 8, 40);
    EXPECT_EQ(plan.chunks.size(), static_cast<std::size_t>(segments));
    plan.overlapMp3Frames = 4;
    plan.settleMp3Frames = settle;
    plan.threads = threads;
    plan.segmentsInFlight = threads + 1;
    plan.sixteenBitSamples = options.sixteenBit.value_or(source->sixteenBit());
    std::unique_ptr<LameEncoder> first = valueOrWhy(LameEncoder::create(settings, format, true), error);
    std::unique_ptr<TempOutput> output = valueOrWhy(TempOutput::create(out), error);
    if (!first || !output)
        return result;
    plan.libraryInfoFrame = first->writesInfoFrame();
    std::mutex made;
    PipelineHooks hooks;
    hooks.makeEncoder = [&] {
        const std::lock_guard<std::mutex> lock(made);
        ++result.encodersMade;
        std::string ignored;
        return valueOrWhy(LameEncoder::create(settings, format, false), ignored);
    };
    hooks.progress = [&](std::uint64_t f) { result.reported = f; };
    hooks.loudness = options.loudness;
    if (options.ownReaders)
        hooks.openReader = [&](std::string& openError) -> StreamReader {
            {
                const std::lock_guard<std::mutex> lock(made);
                if (options.readersAllowed && result.readersOpened == *options.readersAllowed) {
                    openError = "no hay más lectores";
                    return {};
                }
                ++result.readersOpened;
            }
            StreamReader reader = valueOrWhy(openSegmentReader(*input), openError);
            if (!reader || !options.readerResult)
                return reader;
            return [reader, change = options.readerResult](std::uint64_t from, std::int16_t* to, std::size_t count) {
                return change(reader(from, to, count));
            };
        };
    Mp3Stream stream(*output, false);
    EXPECT_TRUE(stream.begin({}));
    result.outcome = encodeSegments(*source, plan, *first, hooks, stream, error);
    if (result.outcome != RunOutcome::Done)
        return result;
    Mp3Stream::Ending ending;
    ending.libraryInfoFrame = first->infoFrame();
    ending.rewrite = true;
    ending.encoderDelay = first->encoderDelay();
    ending.samples = source->frames();
    Outcome finished = stream.finish(std::move(ending));
    if (finished)
        finished = output->commit();
    if (!finished) {
        error = describe(finished.problem());
        result.outcome = RunOutcome::Failed;
    }
    result.audioFrames = stream.audioFrames();
    return result;
}

TEST(ParallelEngine, SegmentsStartedAfreshStillMakeOneGaplessStream)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    const std::vector<float> samples = writeMusicWav(wav, 2, 44100, 6.0);
    for (bool ownReaders : {false, true}) {
        const std::string out = dir.file(ownReaders ? "own.mp3" : "held.mp3");
        // No frame qualifies: every join is redone (where workers read, the calling thread
        // reads what it encodes again with a reader of its own).
        RunOptions options;
        options.ownReaders = ownReaders;
        const PipelineRun run = encodeInSegments(wav, out, 3, 1000, 2, options);
        ASSERT_EQ(run.outcome, RunOutcome::Done) << run.error;
        EXPECT_EQ(run.encodersMade, 2 + 2) << "both later segments encoded, then encoded again";
        EXPECT_EQ(run.reported, run.audioFrames);
        EXPECT_EQ(run.readersOpened, ownReaders ? 3 : 0) << "one for each worker and one for the calling thread";

        const Decoded decoded = decodeWithMpg123(out, dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        EXPECT_EQ(decoded.frames(), samples.size() / 2) << "gapless length kept, every frame followed";
        EXPECT_GT(snrDb(samples, decoded.samples), 10.0);
    }
}

TEST(ParallelEngine, WorkersReadingForThemselvesWriteTheSameBytes)
{
    // The same samples, whoever reads them: the same MP3, joins found or redone, on any number
    // of threads, with a reader for each thread and not one more.
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeMusicWav(wav, 2, 44100, 12.0);
    for (int settle : {12, 1000}) {
        const PipelineRun held = encodeInSegments(wav, dir.file("held.mp3"), 7, settle, 2);
        ASSERT_EQ(held.outcome, RunOutcome::Done) << held.error;
        const std::string expected = readFile(dir.file("held.mp3"));
        for (int threads : {1, 2, 3}) {
            RunOptions options;
            options.ownReaders = true;
            const PipelineRun own = encodeInSegments(wav, dir.file("own.mp3"), 7, settle, threads, options);
            ASSERT_EQ(own.outcome, RunOutcome::Done) << own.error;
            EXPECT_TRUE(readFile(dir.file("own.mp3")) == expected) << threads << " threads, settle " << settle;
            EXPECT_EQ(own.reported, own.audioFrames);
            EXPECT_GE(own.readersOpened, 1);
            EXPECT_LE(own.readersOpened, threads + 1) << threads << " threads, settle " << settle;
        }
    }
}

TEST(ParallelEngine, AWorkersReaderThatFailsEndsTheRunWithItsReason)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeMusicWav(wav, 2, 44100, 12.0);
    struct Case {
        const char* what;
        std::function<long long(long long)> result;
        const char* error;
    };
    const Case cases[] = {
        {"an error", [](long long) { return -1LL; }, "no se puede leer la entrada"},
        {"a file cut short", [](long long got) { return got / 2; }, "la entrada se acaba antes de lo previsto"},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2}) {
            RunOptions options;
            options.ownReaders = true;
            options.readerResult = c.result;
            const PipelineRun run = encodeInSegments(wav, dir.file("out.mp3"), 5, 12, threads, options);
            EXPECT_EQ(run.outcome, RunOutcome::Failed) << c.what << ", " << threads << " threads";
            EXPECT_EQ(run.error, c.error) << c.what << ", " << threads << " threads";
        }
    }
    // A reader that cannot be opened: the workers', or the one the calling thread opens to
    // encode a segment again (on one worker, every join redone).
    for (const auto& [allowed, threads, settle] : {std::tuple{0, 2, 12}, std::tuple{1, 1, 1000}}) {
        RunOptions options;
        options.ownReaders = true;
        options.readersAllowed = allowed;
        const PipelineRun run = encodeInSegments(wav, dir.file("unread.mp3"), 5, settle, threads, options);
        EXPECT_EQ(run.outcome, RunOutcome::Failed) << allowed;
        EXPECT_EQ(run.error, "no hay más lectores") << allowed;
    }
}

TEST(ParallelEngine, EachSegmentsLoudnessMergesIntoTheWholeTracksWhateverTheThreads)
{
    // Every gating block counted once, in the step one meter over the whole stream puts it in,
    // and the same peak: whichever worker measures which stretch, however the samples reach it,
    // and with warm-ups far shorter than a block (the meter reads what it needs ahead).
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeMusicWav(wav, 2, 44100, 12.0);
    const std::vector<float> stream = streamAt(wav, 44100);
    LoudnessMeter whole(2, 44100);
    whole.add(stream.data(), stream.size() / 2);
    ASSERT_GT(whole.blocks().blocks(), 100u);
    struct Case {
        int threads;
        bool sixteenBit;
        bool ownReaders;
    };
    for (const Case& c : {Case{1, true, false}, Case{2, true, false}, Case{3, false, false}, Case{2, false, false},
                          Case{1, true, true}, Case{2, true, true}, Case{3, true, true}}) {
        for (int settle : {12, 1000}) {
            std::optional<LoudnessBlocks> loudness;
            RunOptions options;
            options.sixteenBit = c.sixteenBit;
            options.ownReaders = c.ownReaders;
            options.loudness = &loudness;
            const PipelineRun run = encodeInSegments(wav, dir.file("out.mp3"), 9, settle, c.threads, options);
            ASSERT_EQ(run.outcome, RunOutcome::Done) << run.error;
            ASSERT_TRUE(loudness);
            EXPECT_EQ(loudness->blocks(), whole.blocks().blocks())
                << c.threads << " threads" << (c.ownReaders ? ", workers reading" : "") << ", settle " << settle;
            EXPECT_TRUE(*loudness == whole.blocks()) << c.threads << " threads, settle " << settle;
            EXPECT_EQ(loudness->integratedLufs(), whole.blocks().integratedLufs());
        }
    }
}

TEST(ParallelEngine, AReaderSlowerThanTheEncodersChangesNoByte)
{
    // Workers start on a segment while it is still read: one that ran ahead of the reading
    // would encode whatever the buffer held before (another segment's samples, or nothing).
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeMusicWav(wav, 2, 44100, 12.0);
    const PipelineRun fast = encodeInSegments(wav, dir.file("fast.mp3"), 6, 12, 2);
    ASSERT_EQ(fast.outcome, RunOutcome::Done) << fast.error;
    const std::string expected = readFile(dir.file("fast.mp3"));
    for (int threads : {2, 3}) {
        const auto slowly = [](const float*, std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(4)); };
        const std::string out = dir.file("slow" + std::to_string(threads) + ".mp3");
        RunOptions options;
        options.onRead = slowly;
        const PipelineRun slow = encodeInSegments(wav, out, 6, 12, threads, options);
        ASSERT_EQ(slow.outcome, RunOutcome::Done) << slow.error;
        EXPECT_TRUE(readFile(out) == expected) << threads << " threads behind a slow reader";
    }
}

TEST(ParallelEngine, HoldingSamplesInSixteenBitsChangesNoByte)
{
    // A 16-bit file's samples held in half the room give the encoders the very same floats.
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeMusicWav(wav, 2, 44100, 12.0);
    std::vector<std::string> outputs;
    for (bool sixteenBit : {false, true}) {
        outputs.push_back(dir.file(sixteenBit ? "narrow.mp3" : "wide.mp3"));
        RunOptions options;
        options.sixteenBit = sixteenBit;
        const PipelineRun run = encodeInSegments(wav, outputs.back(), 6, 12, 2, options);
        ASSERT_EQ(run.outcome, RunOutcome::Done) << run.error;
    }
    EXPECT_TRUE(readFile(outputs[0]) == readFile(outputs[1]));
}

} // namespace
