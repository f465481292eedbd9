/*
 * Writes what a run reports to standard error: the job description before encoding, a status line
 * redrawn in place while it runs, the closing summary, and the failure and cancellation messages.
 * ProgressReporter keeps the start time and whether a status line is showing. endLine has to run
 * before any other text is said, so that the text starts on a line of its own, as cancelled()
 * does.
 */
#include "engine/run_console.h"

#include "engine/cancel.h"

#include <cstdio>

namespace nuxa::encoder {

void say(const std::string& text)
{
    // Progress goes to a pipe: each piece must reach the window as soon as it is written.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ProgressReporter::ProgressReporter(std::optional<std::uint64_t> totalFrames, int samplesPerFrame, int outputRateHz)
    : total_(totalFrames), samplesPerFrame_(samplesPerFrame), rate_(outputRateHz), start_(Clock::now())
{
}

void ProgressReporter::update(std::uint64_t framesDone, bool last)
{
    const double now = secondsSince(start_);
    // With `last`, the line is drawn whatever the throttle says, so the final count is never
    // skipped.
    if (!throttle_.due(now) && !last)
        return;
    ProgressSnapshot snapshot;
    snapshot.framesDone = framesDone;
    if (total_)
        snapshot.framesTotal = *total_ > framesDone ? *total_ : framesDone;
    snapshot.elapsedSeconds = now;
    // Audio time from frames: 100 frames of 1152 samples at 44100 Hz give 100 × 1152 / 44100 ≈
    // 2.61 s.
    snapshot.audioSecondsDone = double(framesDone) * samplesPerFrame_ / rate_;
    say(line_.redraw(statusText(snapshot)));
    shown_ = true;
}

void ProgressReporter::endLine()
{
    if (shown_)
        say("\n");
    shown_ = false;
}

double ProgressReporter::elapsed() const
{
    return secondsSince(start_);
}

std::string describeJob(const EncoderSettings& settings, const AudioSource& input, const LameEncoder& lame)
{
    std::string text = "Codificando \"" + settings.input + "\" (" + input.description() + ") en \"" +
                       settings.output + "\": " + kilohertzText(lame.outputRateHz()) + ", ";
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

std::string summaryLine(std::uint64_t frames, std::uint64_t bytes, double audioSeconds, double seconds, int workers)
{
    return "Terminado: " + std::to_string(frames) + " tramas, " + decimalText(double(bytes) / 1e6, 2) + " MB, " +
           clockText(audioSeconds) + " de audio en " + decimalText(seconds, 1) + " s (" +
           decimalText(seconds > 0 ? audioSeconds / seconds : 0, 1) + "x" +
           (workers > 1 ? ", " + std::to_string(workers) + " hilos" : std::string()) + ").\n";
}

int fail(const Problem& problem, int exitCode)
{
    say("Error: " + describe(problem) + ".\n");
    return exitCode;
}

[[noreturn]] void cancelled(TempOutput& output, ProgressReporter& progress, const std::string& name)
{
    output.discard();
    // The status line is ended before the message, so the message starts on its own line.
    progress.endLine();
    say("Cancelado: no se ha escrito \"" + name + "\".\n");
    endByCancelSignal();
}

} // namespace nuxa::encoder
