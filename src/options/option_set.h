#pragma once

#include <string>

namespace nuxa {

// The encoder options as their controls hold them: the label and list texts as shown, the check
// boxes' states. The file names are not part of it.
struct OptionSet {
    std::string bitrate;         // the `Bitrate` label
    std::string frequency;       // the `Frecuencia` label
    std::string channelMode;     // `Formato`'s text: "J-Stereo", "Stereo", "Mono", or empty
    bool useVbr = false;         // `UtVBR`
    std::string vbrQuality;      // `VBR`'s text, empty without a selection
    bool psychoacoustic = true;  // `Psico`
    bool lowPass = true;         // `Filtro`
    bool verify = true;          // `Verificar`
    bool riffWave = false;       // `Wave`
    bool changeExtension = false; // `CambiarExtension`
    bool deemphasis = false;     // `Desenfatizar`
    std::string deemphasisMode;  // `Desenf`'s text, empty without a selection
};

// What a start without saved options shows: the window's initial check boxes with the default
// bitrate, frequency and list selections.
OptionSet defaultOptions();

} // namespace nuxa
