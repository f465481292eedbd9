// The window and the encoder agree: every line the window can build, cut and split as the
// launch does, is read by the encoder's switch parser as the options that built it.
#include "fuzz_support.h"

#include "files/file_names.h"
#include "files/substring.h"
#include "logic/switches.h"
#include "options/command_line.h"
#include "options/value_tables.h"
#include "run/argument_split.h"

using namespace nuxa;
using encoder::ChannelMode;
using encoder::Emphasis;

namespace {

// A path as the file dialog gives it: absolute, with no double quote (the line cannot carry
// one) and no NUL (no argument can).
std::string pathName(fuzz::FuzzBytes& in)
{
    std::string name = "/" + in.text(40);
    for (char& c : name) {
        if (c == '"' || c == '\0')
            c = '_';
    }
    return name;
}

struct Choice {
    const char* text;
    ChannelMode mode;
};
constexpr Choice kModes[] = {{"J-Stereo", ChannelMode::JointStereo}, {"Stereo", ChannelMode::Stereo}, {"Mono", ChannelMode::Mono}};

struct EmphasisChoice {
    const char* text;
    Emphasis emphasis;
};
constexpr EmphasisChoice kEmphases[] = {{"n", Emphasis::None}, {"c", Emphasis::CcittJ17}, {"5", Emphasis::Microseconds50_15}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzBytes in(data, size);
    CommandLineOptions o;
    const int kbps = TablaBitrates[in.pick(TablaBitrates.size())];
    const int khz = TablaFrecuencias[in.pick(TablaFrecuencias.size())];
    const Choice mode = kModes[in.pick(3)];
    const EmphasisChoice emphasis = kEmphases[in.pick(3)];
    const int quality = static_cast<int>(in.pick(10));
    o.bitrate = std::to_string(kbps);
    o.frequency = std::to_string(khz);
    o.channelMode = mode.text;
    o.useVbr = in.flag();
    o.vbrQuality = std::to_string(quality);
    o.psychoacoustic = in.flag();
    o.lowPass = in.flag();
    o.riffWave = in.flag();
    o.deemphasis = in.flag();
    o.deemphasisMode = emphasis.text;
    o.input = pathName(in);
    o.output = in.flag() ? std::string() : pathName(in);

    const std::optional<std::string> line = buildCommandLine(o);
    FUZZ_CHECK(line.has_value());
    const encoder::ParsedCommandLine parsed =
        encoder::parseCommandLine(splitArguments(QuitaEn(*line, kEncoderPrefix, true)));
    const std::string output = o.output.empty() ? derivedOutputName(o.input) : o.output;
    if (output == o.input) {
        FUZZ_CHECK(!parsed.settings && !parsed.error.empty());
        return 0;
    }
    FUZZ_CHECK(parsed.settings.has_value());
    const encoder::EncoderSettings& s = *parsed.settings;
    FUZZ_CHECK(s.bitrateKbps == kbps);
    FUZZ_CHECK(s.mode == mode.mode);
    FUZZ_CHECK(s.outputRateHz == encoder::outputRateFromKhz(khz) && s.outputRateHz > 0);
    FUZZ_CHECK(s.vbrQuality == (o.useVbr ? std::optional<int>(quality) : std::nullopt));
    FUZZ_CHECK(s.fastest == !o.psychoacoustic);
    FUZZ_CHECK(s.lowpass16k == o.lowPass);
    FUZZ_CHECK(s.riffWave == o.riffWave);
    FUZZ_CHECK(s.emphasis == (o.deemphasis ? emphasis.emphasis : Emphasis::None));
    FUZZ_CHECK(s.input == o.input);
    FUZZ_CHECK(s.output == output);
    return 0;
}
