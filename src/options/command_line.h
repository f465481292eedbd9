#pragma once

#include <optional>
#include <string>

namespace nuxa {

// What the option controls hold at one moment, as the window reads them.
// Texts are UTF-8 and taken as they stand: nothing is trimmed or escaped.
struct CommandLineOptions {
    std::string bitrate;       // the `Bitrate` label
    std::string frequency;     // the `Frecuencia` label
    std::string channelMode;   // `Formato`'s text: "J-Stereo", "Stereo", "Mono", or empty
    bool useVbr = false;       // `UtVBR`
    std::string vbrQuality;    // `VBR`'s text, empty without a selection
    bool psychoacoustic = true; // `Psico`
    bool lowPass = true;       // `Filtro`
    bool riffWave = false;     // `Wave`
    bool deemphasis = false;   // `Desenfatizar`
    std::string deemphasisMode; // `Desenf`'s text, empty without a selection
    std::string input;         // `Entrada`
    std::string output;        // `Salida`
};

inline constexpr const char* kEncoderPrefix = "Nuxa.exe ";

// The encoder's command line as `Mensajes` shows it, or no line while the input name is empty.
std::optional<std::string> buildCommandLine(const CommandLineOptions& options);

} // namespace nuxa
