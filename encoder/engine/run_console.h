#pragma once

#include "engine/audio_source.h"
#include "engine/encode_run.h"
#include "engine/lame_encoder.h"
#include "engine/temp_output.h"
#include "logic/error_text.h"
#include "logic/progress.h"
#include "logic/switches.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nuxa::encoder {

// What a run says, on standard error, where the window reads it as it comes: each piece is
// handed over as soon as it is written.
void say(const std::string& text);

// The status line, redrawn at most four times a second, with the frames done out of the total
// where the length is known.
class ProgressReporter {
public:
    ProgressReporter(std::optional<std::uint64_t> totalFrames, int samplesPerFrame, int outputRateHz);

    void update(std::uint64_t framesDone, bool last = false);
    // Ends the status line, where one is shown, so the next line starts on its own.
    void endLine();
    double elapsed() const;

private:
    using Clock = std::chrono::steady_clock;

    std::optional<std::uint64_t> total_;
    int samplesPerFrame_;
    int rate_;
    Clock::time_point start_;
    Throttle throttle_{0.25};
    StatusLine line_;
    bool shown_ = false;
};

// "Codificando …": what the run is about to do.
std::string describeJob(const EncoderSettings& settings, const AudioSource& input, const LameEncoder& lame);
// "Terminado: …": what it did, and how fast.
std::string summaryLine(std::uint64_t frames, std::uint64_t bytes, double audioSeconds, double seconds, int workers);
// Says why the run failed; returns the exit code.
int fail(const Problem& problem, int exitCode = kExitFailure);
// Drops the output and says so, then ends the process as the cancel signal would.
[[noreturn]] void cancelled(TempOutput& output, ProgressReporter& progress, const std::string& name);

} // namespace nuxa::encoder
