// The settings file's text: any bytes are read without harm, and what formatSettings writes is
// read back as written.
#include "fuzz_support.h"

#include "settings/settings_text.h"

#include <optional>
#include <string_view>

using namespace nuxa;

namespace {

// A value as the window could hold it: no line break and no NUL, which would end the line.
std::string lineValue(fuzz::FuzzBytes& in)
{
    std::string value = in.text(24);
    for (char& c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = '_';
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SettingsText file(text);
    for (const SettingLine& line : kSettingLines) {
        const std::string value = file.value(line.name);
        FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
    // Whatever the file holds, the options it gives come from its own lines.
    if (const std::optional<OptionSet> read = optionsFromSettings(file))
        FUZZ_CHECK(read->bitrate == file.value("Bitrate") && read->frequency == file.value("Frecuencia"));
    // A name of the file's own, up to its first "=", finds a value too.
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos)
        (void)file.value(text.substr(0, equals));

    fuzz::FuzzBytes in(data, size);
    OptionSet options;
    options.bitrate = lineValue(in);
    options.frequency = lineValue(in);
    options.channelMode = lineValue(in);
    options.useVbr = in.flag();
    options.vbrQuality = lineValue(in);
    options.psychoacoustic = in.flag();
    options.lowPass = in.flag();
    options.verify = in.flag();
    options.riffWave = in.flag();
    options.changeExtension = in.flag();
    options.deemphasis = in.flag();
    options.deemphasisMode = lineValue(in);
    const SettingsText back(formatSettings(options));
    const auto check = [](bool on) { return on ? "1" : "0"; };
    FUZZ_CHECK(back.value("Bitrate") == options.bitrate);
    FUZZ_CHECK(back.value("frecuencia") == options.frequency);
    FUZZ_CHECK(back.value("FORMATO") == options.channelMode);
    FUZZ_CHECK(back.value("UtVBR") == check(options.useVbr));
    FUZZ_CHECK(back.value("VBR") == options.vbrQuality);
    FUZZ_CHECK(back.value("Psico") == check(options.psychoacoustic));
    FUZZ_CHECK(back.value("Filtro") == check(options.lowPass));
    FUZZ_CHECK(back.value("Verificar") == check(options.verify));
    FUZZ_CHECK(back.value("Wave") == check(options.riffWave));
    FUZZ_CHECK(back.value("CambiarExtension") == check(options.changeExtension));
    FUZZ_CHECK(back.value("Desenfatizar") == check(options.deemphasis));
    FUZZ_CHECK(back.value("Desenf") == options.deemphasisMode);
    return 0;
}
