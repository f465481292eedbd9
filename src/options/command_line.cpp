#include "options/command_line.h"

#include "options/value_tables.h"

#include <initializer_list>

namespace nuxa {
namespace {

// The mode letter is the first character of the list's text, lower-cased in A-Z only.
// With nothing selected there is no first character; the list's first item ("J-Stereo")
// stands in so that the line never carries " -m " without its value.
std::string modeLetter(const std::string& channelMode)
{
    if (channelMode.empty())
        return "j";
    // The first character may be a multi-byte UTF-8 sequence; keep it whole.
    std::size_t length = 1;
    while (length < channelMode.size() && (static_cast<unsigned char>(channelMode[length]) & 0xC0) == 0x80)
        ++length;
    std::string letter = channelMode.substr(0, length);
    if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z')
        letter[0] = static_cast<char>(letter[0] - 'A' + 'a');
    return letter;
}

void appendQuoted(std::string& line, const std::string& name)
{
    line += " \"";
    line += name;
    line += '"';
}

template <std::size_t N>
bool inTable(const std::array<std::int32_t, N>& table, const std::string& text)
{
    const std::optional<std::int32_t> value = StrToInt(text);
    return value && positionOf(table, *value);
}

bool isOneOf(const std::string& text, std::initializer_list<const char*> items)
{
    for (const char* item : items) {
        if (text == item)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> optionProblem(const OptionSet& o)
{
    if (!inTable(TablaBitrates, o.bitrate))
        return o.bitrate.empty() ? "Falta el bitrate: elíjalo con su barra."
                                 : "El bitrate «" + o.bitrate + "» no es ninguno de los de su barra: elíjalo con ella.";
    if (!inTable(TablaFrecuencias, o.frequency))
        return o.frequency.empty()
            ? "Falta la frecuencia: elíjala con su barra."
            : "La frecuencia «" + o.frequency + "» no es ninguna de las de su barra: elíjala con ella.";
    if (o.useVbr && !isOneOf(o.vbrQuality, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}))
        return std::string("Falta la calidad del VBR: elíjala en la lista «Calidad».");
    if (o.deemphasis && !isOneOf(o.deemphasisMode, {"n", "c", "5"}))
        return std::string("Falta el modo de desenfatizado: elíjalo en la lista junto a «Desenfatizar».");
    return std::nullopt;
}

std::optional<std::string> buildCommandLine(const CommandLineOptions& o)
{
    if (o.input.empty())
        return std::nullopt;

    std::string line = kEncoderPrefix;
    line += "-b " + o.bitrate;
    line += " -m " + modeLetter(o.channelMode);
    line += " -d " + o.frequency;
    if (o.useVbr)
        line += " -v " + o.vbrQuality;
    if (!o.psychoacoustic)
        line += " -nopsy";
    line += o.lowPass ? " -lpf on" : " -lpf off";
    if (o.riffWave)
        line += " -riff wave";
    if (o.deemphasis)
        line += " -emp " + o.deemphasisMode;
    appendQuoted(line, o.input);
    if (!o.output.empty())
        appendQuoted(line, o.output);
    return line;
}

} // namespace nuxa
