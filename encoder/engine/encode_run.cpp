#include "engine/encode_run.h"

#include "engine/audio_source.h"
#include "engine/cancel.h"
#include "engine/lame_encoder.h"
#include "engine/loudness_meter.h"
#include "engine/mp3_stream.h"
#include "engine/parallel_encode.h"
#include "engine/platform.h"
#include "engine/run_console.h"
#include "engine/segment_reader.h"
#include "engine/stream_input.h"
#include "engine/temp_output.h"
#include "logic/chunk_plan.h"
#include "logic/error_text.h"
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/progress.h"
#include "logic/rate_conversion.h"
#include "logic/riff_wave.h"
#include "logic/sample_guard.h"

#include <numeric>
#include <optional>


namespace nuxa::encoder {
namespace {

// A segment's encoder starts this many frames early, and all but the last run on this many past
// their end: long enough for two encoders of the same signal to reach the same reservoir and
// analysis state, which is what lets the next segment take over without a seam.
constexpr int kWarmupFrames = 64;
constexpr int kOverlapFrames = 16;
constexpr int kSettleFrames = 12;
constexpr int kMinChunkFrames = 80;

// The frames after which the library's padding pattern repeats; for VBR, whatever bitrate a
// frame gets.
int paddingPeriod(const LameEncoder& lame, const EncoderSettings& settings)
{
    const int rate = lame.outputRateHz();
    const int frame = lame.samplesPerFrame();
    if (!settings.vbrQuality)
        return paddingPeriodFrames(rate, frame, lame.bitrateKbps());
    long long period = 1;
    for (int kbps : allowedBitrates(rate)) {
        const long long p = paddingPeriodFrames(rate, frame, kbps);
        period = period / std::gcd(period, p) * p;
    }
    return static_cast<int>(period);
}

// Everything one run holds, from the opened input to the committed output.
struct Job {
    explicit Job(const EncoderSettings& asked) : settings(asked), encoderSettings(asked) {}

    const EncoderSettings& settings;
    EncoderSettings encoderSettings;  // the output rate fixed: every encoder gets the same
    InputFormat format;               // what every encoder is given
    std::unique_ptr<AudioSource> input;
    std::unique_ptr<StreamInput> source;
    std::unique_ptr<LameEncoder> first;
    std::vector<EncodeChunk> segments;
    int workers = 1;
    bool workersRead = false;         // each worker reads its segments itself: none holds samples
    std::unique_ptr<TempOutput> output;
    std::optional<Mp3Stream> stream;
    std::optional<ProgressReporter> progress;
    // ReplayGain, as the lame command line computes it unless told not to: from one meter that
    // sees the stream in order on one thread, or from each segment's stretch measured by its
    // worker and merged in order.
    std::optional<ReplayGain> replayGain;
    std::unique_ptr<LoudnessMeter> inOrderLoudness; // watching `source` on the in-order path
};

// The rate the MP3 is written at: the one asked for, or the one the library picks for the
// input and the bitrate.
Result<int> outputRate(const Job& job)
{
    if (job.settings.outputRateHz != 0)
        return job.settings.outputRateHz;
    InputFormat probe{job.input->channels(), job.input->sampleRateHz(), std::nullopt};
    if (job.input->lengthKnown())
        probe.frames = job.input->frames();
    const Result<std::unique_ptr<LameEncoder>> lame = LameEncoder::create(job.settings, probe, false);
    if (!lame)
        return lame.problem();
    return lame.value()->outputRateHz();
}

// A rate far below any audio's would have the converter make hours of output from a few seconds
// of file: refused rather than encoded for what it would cost.
Outcome plausibleRate(const AudioSource& input, int outputRateHz)
{
    const int rate = input.sampleRateHz();
    if (conversionAllowed(rate, outputRateHz))
        return {};
    return Problem{Failure::RateTooLow, input.path(), 0,
                   {std::to_string(rate), kilohertzText(outputRateHz),
                    decimalText(double(outputRateHz) / rate, outputRateHz % rate ? 1 : 0),
                    std::to_string(kMostConversion)}};
}

// The encoder whose Info frame heads the stream, which says what the run is about to do.
Outcome openFirstEncoder(Job& job, int rate)
{
    const EncoderSettings& settings = job.settings;
    job.encoderSettings.outputRateHz = rate;
    job.format = InputFormat{job.input->channels(), rate, std::nullopt, job.input->sampleRateHz()};
    if (job.source->lengthKnown())
        job.format.frames = job.source->frames();
    Result<std::unique_ptr<LameEncoder>> first = LameEncoder::create(job.encoderSettings, job.format, true);
    if (!first)
        return first.problem();
    job.first = std::move(first.value());
    for (const std::string& warning : job.first->warnings())
        say(warning + "\n");
    say(describeJob(settings, *job.input, *job.first));
    return {};
}

// Open and check: the input, the output's place, the rate conversion, the first encoder.
Outcome openAndCheck(Job& job)
{
    const EncoderSettings& settings = job.settings;
    Result<std::unique_ptr<AudioSource>> input = openAudioSource(settings.input);
    if (!input)
        return input.problem();
    job.input = std::move(input.value());
    if (const auto output = platform::statusOf(settings.output); output && output->kind != platform::FileKind::Regular)
        return Problem{Failure::OutputNotRegular, settings.output};
    for (const std::string& warning : job.input->warnings())
        say(warning + "\n");
    const Result<int> rate = outputRate(job);
    if (!rate)
        return rate.problem();
    if (Outcome plausible = plausibleRate(*job.input, rate.value()); !plausible)
        return plausible;
    // The library never converts the rate itself: the stream reaches it at the output rate,
    // so every piece of it can be encoded on its own.
    Result<std::unique_ptr<StreamInput>> source = StreamInput::open(*job.input, rate.value());
    if (!source)
        return source.problem();
    job.source = std::move(source.value());
    return openFirstEncoder(job, rate.value());
}

// Plan: one piece for one thread or a short input; else segments of the room of about
// `segmentFrames` stereo float frames, at least one per thread.
void plan(Job& job, const EncodeTuning& tuning)
{
    const int cores = platform::usableCores();
    const int threads = job.settings.threads > 0 ? job.settings.threads : cores;
    const LameEncoder& lame = *job.first;
    job.segments.assign(1, EncodeChunk{});
    // Segments are cut from the length: without one, the stream is encoded in order as it comes.
    if (threads < 2 || !job.source->lengthKnown())
        return;
    const int frame = lame.samplesPerFrame();
    // Where each worker can read its own segments, no segment holds samples, only its MP3 bytes
    // until they are written: segments can be longer, and their warm-ups fewer. Elsewhere fewer,
    // longer segments where a frame takes less room: fewer warm-ups for the same memory.
    job.workersRead = job.input->readsAnywhere() && !job.source->resamples();
    const int bytesPerFrame = job.source->channels() * (job.source->sixteenBit() ? 2 : 4);
    const int segmentFrames =
        job.workersRead ? tuning.segmentFrames * 4 : tuning.segmentFrames * (2 * 4) / bytesPerFrame;
    const SegmentLayout layout =
        segmentLayout(job.source->frames(), frame, threads, segmentFrames, cores);
    job.segments = planChunks(job.source->frames(), frame, layout.pieces, kWarmupFrames, kMinChunkFrames,
                              paddingPeriod(lame, job.encoderSettings), layout.tailPieces);
    job.workers = std::min(threads, static_cast<int>(job.segments.size()));
}

Outcome openOutput(Job& job)
{
    Result<std::unique_ptr<TempOutput>> output = TempOutput::create(job.settings.output);
    if (!output)
        return output.problem();
    job.output = std::move(output.value());
    for (const std::string& warning : job.output->warnings())
        say(warning + "\n");
    const LameEncoder& lame = *job.first;
    job.stream.emplace(*job.output, job.settings.riffWave);
    job.stream->setTags(job.input->tags());
    // libebur128 measures nothing shorter than one 400 ms block. A length nobody knows may be
    // long enough: the room is kept, and holds a filler frame should no figure come.
    if (!job.source->lengthKnown() || job.source->frames() * 5 >= std::uint64_t(job.source->rateHz()) * 2) {
        std::string software = lame.infoFrameFields().encoder;
        software.erase(software.find_last_not_of(' ') + 1);
        job.stream->expectReplayGain(software);
    }
    std::optional<std::uint64_t> total;
    if (job.source->lengthKnown())
        total = static_cast<std::uint64_t>(lame.estimatedFrames());
    job.progress.emplace(total, lame.samplesPerFrame(), lame.outputRateHz());
    const bool libraryTag = lame.writesInfoFrame();
    if (!job.stream->begin(libraryTag ? std::vector<std::uint8_t>() : buildInfoFrame(lame.infoFrameFields())))
        return job.stream->problem();
    return {};
}

[[noreturn]] void cancelled(Job& job)
{
    cancelled(*job.output, *job.progress, job.settings.output);
}

// The plain path: the whole stream through one encoder, in order.
Outcome encodeOnOneThread(Job& job)
{
    StreamInput& input = *job.source;
    LameEncoder& lame = *job.first;
    // Four frames' samples at a time.
    const std::size_t blockFrames = 4 * static_cast<std::size_t>(lame.samplesPerFrame());
    job.inOrderLoudness = std::make_unique<LoudnessMeter>(input.channels(), input.rateHz());
    LoudnessMeter& loudness = *job.inOrderLoudness;
    input.observe([&loudness](const float* samples, std::size_t frames) { loudness.add(samples, frames); });
    std::vector<float> pcm(blockFrames * static_cast<std::size_t>(input.channels()));
    std::vector<std::uint8_t> mp3;
    // Takes what the encoder returned (a byte count, or a negative error) and its bytes.
    const auto keep = [&](int result) -> Outcome {
        if (result < 0)
            return encodeProblem(result);
        if (!job.stream->append(mp3))
            return job.stream->problem();
        return {};
    };
    std::uint64_t read = 0;
    for (;;) {
        if (cancelRequested())
            cancelled(job);
        const long long got = input.read(pcm.data(), blockFrames);
        if (got < 0)
            return input.problem();
        if (got == 0)
            break;
        read += static_cast<std::uint64_t>(got);
        if (Outcome kept = keep(lame.encode(pcm.data(), static_cast<int>(got), mp3)); !kept)
            return kept;
        job.progress->update(static_cast<std::uint64_t>(lame.framesEncoded()));
    }
    if (read == 0)
        return Problem{Failure::InputNoSamples, job.settings.input};
    // Cut short after its header was written (a download or a recording interrupted): what there
    // is, is encoded, as with a WAV whose data ends early.
    if (input.endedEarly()) {
        job.progress->endLine();
        say(incompleteInputWarning(job.settings.input, input.inputFramesRead(), job.input->frames()) + "\n");
    }
    job.replayGain = loudness.replayGain();
    return keep(lame.flush(mp3));
}

// The pipeline hands its reasons over as text: those that concern the input are named again,
// with the input's name, and the rest are shown as given.
Problem pipelineProblem(const std::string& error, const std::string& input)
{
    for (const Failure inputFailure : {Failure::InputEndsEarly, Failure::InputUnreadable}) {
        if (error == failureText(inputFailure))
            return Problem{inputFailure, input};
    }
    return Problem{Failure::AsGiven, {}, 0, {error}};
}

Outcome encodeOnSegments(Job& job)
{
    ParallelPlan pipeline;
    pipeline.chunks = job.segments;
    pipeline.overlapMp3Frames = kOverlapFrames;
    pipeline.settleMp3Frames = kSettleFrames;
    pipeline.libraryInfoFrame = job.first->writesInfoFrame();
    pipeline.threads = job.workers;
    // Held samples are megabytes, MP3 bytes much less: one more where that is all they hold.
    pipeline.segmentsInFlight = job.workersRead ? job.workers + 2 : job.workers + 1;
    pipeline.sixteenBitSamples = job.source->sixteenBit();
    PipelineHooks hooks;
    hooks.makeEncoder = [&job] {
        Result<std::unique_ptr<LameEncoder>> encoder = LameEncoder::create(job.encoderSettings, job.format, false);
        return encoder ? std::move(encoder.value()) : nullptr;
    };
    hooks.progress = [&job](std::uint64_t frames) { job.progress->update(frames); };
    std::optional<LoudnessBlocks> loudness;
    hooks.loudness = &loudness;
    if (job.workersRead)
        hooks.openReader = [&job](std::string& openError) {
            Result<StreamReader> reader = openSegmentReader(*job.input);
            if (!reader) {
                openError = describe(reader.problem());
                return StreamReader();
            }
            return std::move(reader.value());
        };
    std::string error;
    const RunOutcome outcome = encodeSegments(*job.source, pipeline, *job.first, hooks, *job.stream, error);
    if (outcome == RunOutcome::Cancelled)
        cancelled(job);
    if (loudness)
        job.replayGain = replayGainOf(*loudness);
    if (outcome != RunOutcome::Done)
        return pipelineProblem(error, job.settings.input);
    return {};
}

// Finish: the Info frame for the whole stream, the output in place, the summary line.
Outcome finish(Job& job)
{
    LameEncoder& first = *job.first;
    Mp3Stream::Ending ending;
    ending.encoderDelay = first.encoderDelay();
    ending.channels = first.outputChannels();
    if (job.segments.size() == 1) {
        ending.encoderPadding = first.encoderPadding();
    } else {
        // The joined stream's tag is rewritten from its frames; the padding follows from the
        // frame count and the stream's length.
        ending.rewrite = true;
        ending.samples = job.source->frames();
    }
    if (first.writesInfoFrame())
        ending.libraryInfoFrame = first.infoFrame();
    ending.replayGain = job.replayGain;
    if (Outcome finished = job.stream->finish(std::move(ending)); !finished)
        return finished;
    if (cancelRequested())
        cancelled(job);
    return job.output->commit();
}

void report(Job& job)
{
    ProgressReporter& progress = *job.progress;
    progress.update(job.stream->audioFrames(), true);
    progress.endLine();
    const double seconds = progress.elapsed();
    const double audio = double(job.stream->samples()) / job.first->outputRateHz();
    say(summaryLine(job.stream->audioFrames(), job.output->size(), audio, seconds, job.workers));
    say(repairWarning(job.input->repairs(), job.settings.input));
}

// The segments were cut from a length the input turned out not to hold (a FLAC cut short after
// its header was written): what it holds is encoded again, in order.
int encodeAgainInOrder(Job& job, const EncodeTuning& tuning)
{
    job.output->discard();
    job.progress->endLine();
    say("Aviso: \"" + job.settings.input + "\" tiene menos audio del que declara su cabecera; se codifica de nuevo, en orden.\n");
    EncoderSettings inOrder = job.settings;
    inOrder.threads = 1;
    return runEncoder(inOrder, tuning);
}

} // namespace

int runEncoder(const EncoderSettings& settings, const EncodeTuning& tuning)
{
    if (platform::sameFile(settings.input, settings.output))
        return fail(Problem{Failure::SameFile, settings.input}, kExitUsage);
    Job job(settings);
    if (Outcome opened = openAndCheck(job); !opened)
        return fail(opened.problem());
    plan(job, tuning);
    if (Outcome opened = openOutput(job); !opened)
        return fail(opened.problem());
    const Outcome encoded = job.segments.size() == 1 ? encodeOnOneThread(job) : encodeOnSegments(job);
    if (!encoded && job.source->endedEarly())
        return encodeAgainInOrder(job, tuning);
    const Outcome done = encoded ? finish(job) : encoded;
    if (!done) {
        job.progress->endLine();
        return fail(done.problem());
    }
    report(job);
    return kExitDone;
}

} // namespace nuxa::encoder
