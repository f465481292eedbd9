#include "engine/encode_run.h"

#include "engine/cancel.h"
#include "engine/lame_encoder.h"
#include "engine/mp3_stream.h"
#include "engine/temp_output.h"
#include "engine/wav_input.h"
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/progress.h"
#include "logic/riff_wave.h"

#include <chrono>
#include <cstdio>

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

    if (const auto declared = input->missingFramesDeclared()) {
        say("Aviso: \"" + settings.input + "\" está incompleto: tiene " + std::to_string(input->frames()) +
            " muestras por canal de las " + std::to_string(*declared) +
            " que declara su cabecera; se codifican las que hay.\n");
    }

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

    std::unique_ptr<TempOutput> output = TempOutput::create(settings.output, error);
    if (!output)
        return fail(error);
    Mp3Stream stream(*output, settings.riffWave);
    ProgressReporter progress(static_cast<std::uint64_t>(lame->estimatedFrames()), lame->samplesPerFrame(),
                              lame->outputRateHz());
    const bool libraryTag = lame->writesInfoFrame();
    if (!stream.begin(libraryTag ? std::vector<std::uint8_t>() : buildInfoFrame(lame->infoFrameSpec())))
        return fail(output->errorText());

    constexpr std::size_t kBlockFrames = 1152 * 4;
    std::vector<float> pcm(kBlockFrames * static_cast<std::size_t>(input->channels()));
    std::vector<std::uint8_t> mp3;
    for (;;) {
        if (cancelRequested())
            cancelled(*output, progress, settings.output);
        const long long got = input->read(pcm.data(), kBlockFrames);
        if (got < 0) {
            progress.endLine();
            return fail("no se puede leer \"" + settings.input + "\"");
        }
        if (got == 0)
            break;
        const int n = lame->encode(pcm.data(), static_cast<int>(got), mp3);
        if (n < 0) {
            progress.endLine();
            return fail(encodeErrorText(n));
        }
        if (!stream.append(mp3)) {
            progress.endLine();
            return fail(output->errorText());
        }
        progress.update(static_cast<std::uint64_t>(lame->framesEncoded()));
    }
    const int n = lame->flush(mp3);
    if (n < 0) {
        progress.endLine();
        return fail(encodeErrorText(n));
    }
    Mp3Stream::Ending ending;
    if (libraryTag)
        ending.libraryInfoFrame = lame->infoFrame();
    ending.encoderDelay = lame->encoderDelay();
    ending.encoderPadding = lame->encoderPadding();
    ending.channels = lame->outputChannels();
    if (!stream.append(mp3) || !stream.finish(std::move(ending), error)) {
        progress.endLine();
        return fail(error.empty() ? output->errorText() : error);
    }
    if (cancelRequested())
        cancelled(*output, progress, settings.output);
    if (!output->commit(error)) {
        progress.endLine();
        return fail(error);
    }
    progress.update(static_cast<std::uint64_t>(lame->framesEncoded()), true);
    progress.endLine();

    const double seconds = progress.elapsed();
    const double audio = double(stream.samples()) / lame->outputRateHz();
    say("Terminado: " + std::to_string(lame->framesEncoded()) + " tramas, " +
        decimalText(double(output->size()) / 1e6, 2) + " MB, " + clockText(audio) + " de audio en " +
        decimalText(seconds, 1) + " s (" + decimalText(seconds > 0 ? audio / seconds : 0, 1) + "x).\n");
    return kExitDone;
}

} // namespace nuxa::encoder
