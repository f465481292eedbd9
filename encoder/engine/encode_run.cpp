#include "engine/encode_run.h"

#include "engine/cancel.h"
#include "engine/lame_encoder.h"
#include "engine/loudness_meter.h"
#include "engine/mp3_stream.h"
#include "engine/parallel_encode.h"
#include "engine/temp_output.h"
#include "engine/wav_input.h"
#include "logic/chunk_plan.h"
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/progress.h"
#include "logic/riff_wave.h"
#include "logic/sample_guard.h"

#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

#include <sys/stat.h>

namespace nuxa::encoder {
namespace {

using Clock = std::chrono::steady_clock;

void say(const std::string& text)
{
    // Progress goes to a pipe: each piece must reach the window as soon as it is written.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class ProgressReporter {
public:
    ProgressReporter(std::uint64_t totalFrames, int samplesPerFrame, int outputRateHz)
        : total_(totalFrames), samplesPerFrame_(samplesPerFrame), rate_(outputRateHz), start_(Clock::now())
    {
    }

    void update(std::uint64_t framesDone, bool last = false)
    {
        const double now = secondsSince(start_);
        if (!throttle_.due(now) && !last)
            return;
        ProgressSnapshot snapshot;
        snapshot.framesDone = framesDone;
        snapshot.framesTotal = total_ > framesDone ? total_ : framesDone;
        snapshot.elapsedSeconds = now;
        snapshot.audioSecondsDone = double(framesDone) * samplesPerFrame_ / rate_;
        say(line_.redraw(statusText(snapshot)));
        shown_ = true;
    }

    void endLine()
    {
        if (shown_)
            say("\n");
        shown_ = false;
    }

    double elapsed() const { return secondsSince(start_); }

private:
    std::uint64_t total_;
    int samplesPerFrame_;
    int rate_;
    Clock::time_point start_;
    Throttle throttle_{0.25};
    StatusLine line_;
    bool shown_ = false;
};

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string khzText(int hz)
{
    return kilohertzText(hz);
}

std::string describeJob(const EncoderSettings& settings, const WavInput& input, const LameEncoder& lame)
{
    std::string text = "Codificando \"" + settings.input + "\" (" + input.description() + ") en \"" +
                       settings.output + "\": " + khzText(lame.outputRateHz()) + ", ";
    if (lame.outputChannels() == 1)
        text += "mono";
    else
        text += settings.mode == ChannelMode::Stereo ? "estéreo" : "estéreo conjunto";
    if (settings.vbrQuality)
        text += ", VBR calidad " + std::to_string(*settings.vbrQuality);
    else
        text += ", " + std::to_string(lame.bitrateKbps()) + " kbps";
    if (settings.fastest)
        text += ", modo rápido";
    if (settings.lowpass16k)
        text += ", filtro de 16 kHz";
    if (settings.emphasis == Emphasis::Microseconds50_15)
        text += ", desénfasis 50/15 us";
    else if (settings.emphasis == Emphasis::CcittJ17)
        text += ", desénfasis CCITT J.17";
    if (settings.riffWave)
        text += ", RIFF/WAVE";
    return text + "\n";
}

int fail(const std::string& message)
{
    say("Error: " + message + ".\n");
    return kExitFailure;
}

[[noreturn]] void cancelled(TempOutput& output, ProgressReporter& progress, const std::string& name)
{
    output.discard();
    progress.endLine();
    say("Cancelado: no se ha escrito \"" + name + "\".\n");
    endByCancelSignal();
}

// A chunk's encoder starts this many frames early, and all but the last run on this many past
// their end: long enough for two encoders of the same signal to reach the same reservoir and
// analysis state, which is what lets the next chunk take over without a seam.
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

bool encodeOnOneThread(WavInput& input, LameEncoder& lame, Mp3Stream& stream, ProgressReporter& progress,
                       TempOutput* output, const EncoderSettings& settings, LoudnessMeter& loudness,
                       std::string& error)
{
    constexpr std::size_t kBlockFrames = 1152 * 4;
    std::vector<float> pcm(kBlockFrames * static_cast<std::size_t>(input.channels()));
    std::vector<std::uint8_t> mp3;
    // Takes what the encoder returned (a byte count, or a negative error) and its bytes.
    const auto keep = [&](int result) {
        if (result < 0) {
            error = encodeErrorText(result);
            return false;
        }
        if (!stream.append(mp3)) {
            error = stream.failure();
            return false;
        }
        return true;
    };
    for (;;) {
        if (cancelRequested())
            cancelled(*output, progress, settings.output);
        const long long got = input.read(pcm.data(), kBlockFrames);
        if (got < 0) {
            error = "no se puede leer \"" + settings.input + "\"";
            return false;
        }
        if (got == 0)
            break;
        loudness.add(pcm.data(), static_cast<std::size_t>(got));
        if (!keep(lame.encode(pcm.data(), static_cast<int>(got), mp3)))
            return false;
        progress.update(static_cast<std::uint64_t>(lame.framesEncoded()));
    }
    return keep(lame.flush(mp3));
}

} // namespace

int runEncoder(const EncoderSettings& settings)
{
    if (sameFile(settings.input, settings.output)) {
        say("Error: la entrada y la salida son el mismo archivo: \"" + settings.input + "\".\n");
        return kExitUsage;
    }

    std::string error;
    std::unique_ptr<WavInput> input = WavInput::open(settings.input, error);
    if (!input)
        return fail(error);

    struct stat outputInfo {};
    if (::stat(settings.output.c_str(), &outputInfo) == 0 && !S_ISREG(outputInfo.st_mode))
        return fail("la salida \"" + settings.output + "\" no es un archivo normal");

    for (const std::string& warning : input->warnings())
        say(warning + "\n");

    InputFormat format;
    format.channels = input->channels();
    format.sampleRateHz = input->sampleRateHz();
    format.frames = input->frames();
    std::unique_ptr<LameEncoder> lame = LameEncoder::create(settings, format, true, error);
    if (!lame)
        return fail(error);
    for (const std::string& warning : lame->warnings())
        say(warning + "\n");
    say(describeJob(settings, *input, *lame));

    // Chunks only without resampling: a chunk's frames are counted in input samples, and the
    // resampler's phase at a chunk's start would have to match the single run's as well.
    const int threads = settings.threads > 0 ? settings.threads : static_cast<int>(std::thread::hardware_concurrency());
    std::vector<EncodeChunk> chunks(1);
    if (!lame->resamples())
        chunks = planChunks(input->frames(), lame->samplesPerFrame(), threads, kWarmupFrames, kMinChunkFrames,
                            paddingPeriod(*lame, settings));
    std::vector<std::unique_ptr<LameEncoder>> encoders;
    encoders.push_back(std::move(lame));
    for (std::size_t k = 1; k < chunks.size(); ++k) {
        encoders.push_back(LameEncoder::create(settings, format, false, error));
        if (!encoders.back())
            return fail(error);
    }
    LameEncoder* first = encoders.front().get();

    std::unique_ptr<TempOutput> output = TempOutput::create(settings.output, error);
    if (!output)
        return fail(error);
    for (const std::string& warning : output->warnings())
        say(warning + "\n");
    Mp3Stream stream(*output, settings.riffWave);
    stream.setTags(input->tags());
    // ReplayGain, as the lame command line computes it unless told not to.
    const std::vector<std::unique_ptr<LoudnessMeter>> loudness =
        loudnessMetersFor(chunks, first->samplesPerFrame(), input->channels(), input->sampleRateHz());
    ProgressReporter progress(static_cast<std::uint64_t>(first->estimatedFrames()), first->samplesPerFrame(),
                              first->outputRateHz());
    const bool libraryTag = first->writesInfoFrame();
    if (!stream.begin(libraryTag ? std::vector<std::uint8_t>() : buildInfoFrame(first->infoFrameFields())))
        return fail(output->errorText());

    Mp3Stream::Ending ending;
    ending.encoderDelay = first->encoderDelay();
    ending.channels = first->outputChannels();
    if (chunks.size() == 1) {
        if (!encodeOnOneThread(*input, *first, stream, progress, output.get(), settings, *loudness.front(), error)) {
            progress.endLine();
            return fail(error);
        }
        ending.encoderPadding = first->encoderPadding();
    } else {
        ParallelPlan plan;
        plan.chunks = chunks;
        plan.overlapFrames = kOverlapFrames;
        plan.settleFrames = kSettleFrames;
        plan.libraryInfoFrame = libraryTag;
        for (const auto& meter : loudness)
            plan.loudness.push_back(meter.get());
        const RunOutcome outcome = encodeChunks(
            *input, plan, encoders,
            [&] {
                std::string ignored;
                return LameEncoder::create(settings, format, false, ignored);
            },
            stream, [&](std::uint64_t frames) { progress.update(frames); }, error);
        if (outcome == RunOutcome::Cancelled)
            cancelled(*output, progress, settings.output);
        if (outcome == RunOutcome::Failed) {
            progress.endLine();
            return fail(error);
        }
        // The joined stream's tag is rewritten from its frames; the padding follows from the
        // frame count and the input's length.
        ending.rewrite = true;
        ending.samples = input->frames();
    }
    if (libraryTag)
        ending.libraryInfoFrame = first->infoFrame();
    std::vector<const LoudnessMeter*> parts;
    for (const auto& meter : loudness)
        parts.push_back(meter.get());
    ending.replayGain = LoudnessMeter::replayGain(parts);
    if (!stream.finish(std::move(ending), error)) {
        progress.endLine();
        return fail(error);
    }
    if (cancelRequested())
        cancelled(*output, progress, settings.output);
    if (!output->commit(error)) {
        progress.endLine();
        return fail(error);
    }
    progress.update(stream.audioFrames(), true);
    progress.endLine();
    say(repairWarning(input->repairs(), settings.input));

    const double seconds = progress.elapsed();
    const double audio = double(stream.samples()) / first->outputRateHz();
    say("Terminado: " + std::to_string(stream.audioFrames()) + " tramas, " +
        decimalText(double(output->size()) / 1e6, 2) + " MB, " + clockText(audio) + " de audio en " +
        decimalText(seconds, 1) + " s (" + decimalText(seconds > 0 ? audio / seconds : 0, 1) + "x" +
        (chunks.size() > 1 ? ", " + std::to_string(chunks.size()) + " hilos" : std::string()) + ").\n");
    return kExitDone;
}

} // namespace nuxa::encoder
