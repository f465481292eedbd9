#pragma once

#include "options/option_set.h"

#include <optional>
#include <string>

namespace nuxa {

// Everything the line is built from, at one moment. Texts are UTF-8 and taken as they stand:
// nothing is trimmed or escaped.
struct CommandLineOptions : OptionSet {
    std::string input;  // `Entrada`
    std::string output; // `Salida`
};

inline constexpr const char* kEncoderPrefix = "Nuxa.exe ";

// The encoder's command line as `Mensajes` shows it, or no line while the input name is empty.
std::optional<std::string> buildCommandLine(const CommandLineOptions& options);

} // namespace nuxa
