#pragma once

#include "run/threads_variable.h"

#include <optional>
#include <string>
#include <vector>

namespace nuxa::encoder {

enum class ChannelMode { JointStereo, Stereo, Mono };

// The values are the emphasis bits of the frame header.
enum class Emphasis { None = 0, Microseconds50_15 = 1, CcittJ17 = 3 };

struct EncoderSettings {
    int bitrateKbps = 128;
    ChannelMode mode = ChannelMode::JointStereo;
    int outputRateHz = 0;             // 0: the library picks one for the bitrate
    std::optional<int> vbrQuality;    // 0 (best) to 9; set means VBR
    bool fastest = false;             // -nopsy
    bool lowpass16k = false;          // -lpf on
    bool riffWave = false;            // -riff wave
    Emphasis emphasis = Emphasis::None;
    int threads = 0;                  // 0: one per core
    std::string input;
    std::string output;               // the default name already filled in
};

struct ParsedCommandLine {
    bool help = false;                // -h (or --help) alone: print the usage and stop
    std::optional<EncoderSettings> settings;
    std::string error;                // set when neither help nor settings
};

// Reads the arguments after the program's name. Switches come first; "--" ends them, and so
// does the first file name: every argument after it is a file name. Every value is checked
// against its domain here, before any file is touched.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The window's kHz values: 11, 22 and 44 stand for the 44.1 kHz family, the rest are exact
// thousands. Returns 0 for a value that MPEG audio has no rate for.
int outputRateFromKhz(int khz);

std::string usageText();

// The environment variable that gives the threads when no --threads does: how a caller that runs
// several encoders at once shares the cores among them without changing the command line.
using nuxa::kThreadsVariable;

// The threads the variable's value asks for (`value` null when it is not set): a whole number of
// 1 to 64, as --threads takes; anything else is no request, and the count stays one per core.
std::optional<int> threadsFromVariable(const char* value);

} // namespace nuxa::encoder
