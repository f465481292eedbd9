/*
 * Turns the argument list into EncoderSettings, or into a Spanish error message. parseCommandLine
 * walks the arguments once: -nopsy sets a flag, and each value switch is looked up in
 * kValueSwitches and its next argument handed to that entry's parser. Everything from "--" or the
 * first non-switch on is collected as a file name. withNames then checks the names and fills in
 * the default output. threadsIn is the single range check for both --threads and the environment
 * variable.
 */
#include "logic/switches.h"

#include "files/file_names.h"

#include <cctype>

namespace nuxa::encoder {
namespace {

bool isDecimal(const std::string& text)
{
    // Six digits at most keeps stoi within int range, so the callers' stoi never throws; an empty
    // string is refused.
    if (text.empty() || text.size() > 6)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A value that reads like a file name is most likely the input that followed a switch whose
// list had no selection in the window (" -emp " then the input's name).
bool looksLikeFileName(const std::string& text)
{
    // Any path separator is enough on its own.
    if (text.find_first_of("/\\") != std::string::npos)
        return true;
    const std::size_t dot = text.rfind('.');
    // A dot followed only by letters counts: "song.wav" does, while "v1.0" and "name." do not.
    if (dot == std::string::npos || dot + 1 == text.size())
        return false;
    for (std::size_t i = dot + 1; i < text.size(); ++i) {
        if (!std::isalpha(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool isSwitchLike(const std::string& text)
{
    // A lone "-" is not a switch, so it is taken as a file name.
    return text.size() > 1 && text[0] == '-';
}

// Each value parser stores its value in the settings; false when it is outside the switch's domain.
bool parseBitrate(const std::string& value, EncoderSettings& settings)
{
    if (!isDecimal(value))
        return false;
    const int kbps = std::stoi(value);
    // Only the range is checked here; whether the library accepts this exact bitrate is left to
    // it.
    if (kbps < 8 || kbps > 320)
        return false;
    settings.bitrateKbps = kbps;
    return true;
}

bool parseMode(const std::string& value, EncoderSettings& settings)
{
    if (value == "j")
        settings.mode = ChannelMode::JointStereo;
    else if (value == "s")
        settings.mode = ChannelMode::Stereo;
    else if (value == "m")
        settings.mode = ChannelMode::Mono;
    else
        return false;
    return true;
}

bool parseFrequency(const std::string& value, EncoderSettings& settings)
{
    if (!isDecimal(value))
        return false;
    // "44" gives 44100, while "44100" maps to 0 and is refused: the switch takes kHz, not Hz.
    const int hz = outputRateFromKhz(std::stoi(value));
    if (hz == 0)
        return false;
    settings.outputRateHz = hz;
    return true;
}

bool parseVbr(const std::string& value, EncoderSettings& settings)
{
    // Exactly one digit, so "10" or "05" are refused rather than parsed.
    if (value.size() != 1 || value[0] < '0' || value[0] > '9')
        return false;
    settings.vbrQuality = value[0] - '0';
    return true;
}

bool parseLowpass(const std::string& value, EncoderSettings& settings)
{
    if (value != "on" && value != "off")
        return false;
    settings.lowpass16k = value == "on";
    return true;
}

bool parseRiff(const std::string& value, EncoderSettings& settings)
{
    if (value != "wave")
        return false;
    settings.riffWave = true;
    return true;
}

bool parseEmphasis(const std::string& value, EncoderSettings& settings)
{
    if (value == "n")
        settings.emphasis = Emphasis::None;
    else if (value == "5")
        settings.emphasis = Emphasis::Microseconds50_15;
    else if (value == "c")
        settings.emphasis = Emphasis::CcittJ17;
    else
        return false;
    return true;
}

std::optional<int> threadsIn(const std::string& value)
{
    if (!isDecimal(value))
        return std::nullopt;
    const int threads = std::stoi(value);
    // The same 1 to 64 rule serves --threads and the environment variable.
    if (threads < 1 || threads > 64)
        return std::nullopt;
    return threads;
}

bool parseThreads(const std::string& value, EncoderSettings& settings)
{
    const std::optional<int> threads = threadsIn(value);
    if (!threads)
        return false;
    settings.threads = *threads;
    return true;
}

struct ValueSwitch {
    const char* name;
    // Spliced into the messages as "(se admite …)", so it must read as the object of that phrase.
    const char* domain; // said after "se admite"
    bool (*parse)(const std::string& value, EncoderSettings& settings);
};

// Looked up by exact name, the first match winning; each name appears once.
constexpr ValueSwitch kValueSwitches[] = {
    {"-b", "un bitrate de 8 a 320 kbps", parseBitrate},
    {"-m", "j, s o m", parseMode},
    {"-d", "8, 11, 12, 16, 22, 24, 32, 44 o 48 (kHz)", parseFrequency},
    {"-v", "una calidad de 0 a 9", parseVbr},
    {"-lpf", "on u off", parseLowpass},
    {"-riff", "wave", parseRiff},
    {"-emp", "n, 5 o c", parseEmphasis},
    {"--threads", "un número de hilos de 1 a 64", parseThreads},
};

const ValueSwitch* findValueSwitch(const std::string& name)
{
    for (const ValueSwitch& s : kValueSwitches) {
        if (name == s.name)
            return &s;
    }
    return nullptr;
}

std::string missingValue(const ValueSwitch& s)
{
    return std::string("Falta el valor de ") + s.name + " (se admite " + s.domain + ").";
}

std::string badValue(const ValueSwitch& s, const std::string& value)
{
    // A file-like value is reported as a missing value, not a bad one, e.g. "-emp song.wav" says
    // -emp's value is missing and "song.wav" is a file name.
    if (looksLikeFileName(value)) {
        return std::string("Falta el valor de ") + s.name + " (se admite " + s.domain +
               "): \"" + value + "\" es un nombre de archivo.";
    }
    return std::string("Valor no válido para ") + s.name + ": \"" + value + "\" (se admite " +
           s.domain + ").";
}

ParsedCommandLine failure(std::string message)
{
    ParsedCommandLine result;
    result.error = std::move(message);
    return result;
}

} // namespace

int outputRateFromKhz(int khz)
{
    // 11, 22 and 44 are the 44.1 kHz family (11025, 22050, 44100); the others are exact thousands,
    // and anything else gives 0, which parseFrequency refuses.
    switch (khz) {
    case 11:
        return 11025;
    case 22:
        return 22050;
    case 44:
        return 44100;
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
    case 48:
        return khz * 1000;
    default:
        return 0;
    }
}

namespace {

bool isHelp(const std::string& arg)
{
    return arg == "-h" || arg == "--help";
}

// The input and the output, once every switch is read.
ParsedCommandLine withNames(EncoderSettings settings, const std::vector<std::string>& names)
{
    // An empty first argument counts as no input at all.
    if (names.empty() || names[0].empty())
        return failure("Falta el archivo de entrada.");
    if (names.size() > 2)
        return failure("Sobra un nombre de archivo: \"" + names[2] +
                       "\" (se admite una entrada y una salida).");
    settings.input = names[0];
    // An empty second name falls back to the derived name, just as a missing one does.
    if (names.size() == 2 && !names[1].empty())
        settings.output = names[1];
    else
        settings.output = nuxa::derivedOutputName(settings.input);
    // Compared as strings only, so the same file under two spellings is not caught here.
    if (settings.output == settings.input)
        return failure("La entrada y la salida son el mismo archivo: \"" + settings.input + "\".");

    ParsedCommandLine result;
    result.settings = std::move(settings);
    return result;
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    // Help is honoured only as the sole argument; with others it is an error (see the loop).
    if (args.size() == 1 && isHelp(args[0])) {
        ParsedCommandLine result;
        result.help = true;
        return result;
    }

    EncoderSettings settings;
    std::vector<std::string> names;
    bool switchesEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" or the first file name every argument is a file name, whatever it begins
        // with: a file called "-nopsy" is never read as a switch there.
        if (switchesEnded || !names.empty() || !isSwitchLike(arg)) {
            names.push_back(arg);
            continue;
        }
        if (arg == "--") {
            switchesEnded = true;
            continue;
        }
        if (isHelp(arg))
            return failure("\"" + arg + "\" va solo, sin otros argumentos.");
        if (arg == "-nopsy") {
            settings.fastest = true;
            continue;
        }
        const ValueSwitch* s = findValueSwitch(arg);
        if (!s)
            return failure("Opción desconocida: \"" + arg + "\".");
        // A next argument that looks like a switch counts as a missing value, so "-b -m j" reports
        // -b's value missing, and a negative number can never be a value.
        if (i + 1 >= args.size() || isSwitchLike(args[i + 1]))
            return failure(missingValue(*s));
        // The pre-increment consumes the value so the loop skips it.
        const std::string& value = args[++i];
        if (!s->parse(value, settings))
            return failure(badValue(*s, value));
    }
    return withNames(std::move(settings), names);
}

std::string usageText()
{
    return "Uso: Nuxa.exe [opciones] [--] entrada [salida]\n"
           "Codifica en MP3 un archivo de audio (WAV, FLAC, AIFF, Ogg, Opus, CAF, W64...; no MP3).\n"
           "Sus etiquetas pasan a una etiqueta ID3v2 y su ReplayGain a la etiqueta LAME.\n"
           "\n"
           "  -b N          bitrate en kbps (8 a 320); con -v no se usa\n"
           "  -m j|s|m      estéreo conjunto, estéreo o mono (una entrada mono sigue mono)\n"
           "  -d K          frecuencia de salida en kHz: 8, 11, 12, 16, 22, 24, 32, 44 o 48\n"
           "                (sin -d, la que la biblioteca elija para el bitrate)\n"
           "  -v Q          bitrate variable con calidad Q, de 0 (la mejor) a 9\n"
           "  -nopsy        modo más rápido, sin el análisis psicoacústico completo\n"
           "  -lpf on|off   filtro paso bajo de 16 kHz, o el automático de la biblioteca\n"
           "  -riff wave    guarda el MP3 dentro de un archivo RIFF/WAVE\n"
           "  -emp n|5|c    desénfasis: ninguno, 50/15 us o CCITT J.17\n"
           "  --threads N   número de hilos de codificación (por omisión, uno por núcleo,\n"
           "                o los que diga la variable de entorno NUXA_THREADS, de 1 a 64)\n"
           "  --            fin de las opciones: lo que sigue son nombres de archivo\n"
           "  -h            muestra esta ayuda (sin ningún otro argumento)\n"
           "\n"
           "Sin salida, se usa el nombre de la entrada con la extensión \".mp3\".\n"
           "Tras el nombre de la entrada, todo argumento es un nombre de archivo.\n"
           "Códigos de salida: 0 terminado, 1 error de entrada o de codificación, 2 error de uso.\n";
}

std::optional<int> threadsFromVariable(const char* value)
{
    // An unset variable (null) is no request, and any value outside 1 to 64 is also ignored rather
    // than reported.
    return value ? threadsIn(value) : std::nullopt;
}

} // namespace nuxa::encoder
