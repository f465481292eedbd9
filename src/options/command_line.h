#pragma once

#include "options/option_set.h"

#include <optional>
#include <string>
#include <string_view>

namespace nuxa {

// Everything the line is built from, at one moment. Texts are UTF-8 and taken as they stand:
// nothing is trimmed or escaped.
struct CommandLineOptions : OptionSet {
    std::string input;  // `Entrada`
    std::string output; // `Salida`
};

// The encoder's file name: looked for in the program's folder, and the head of every line.
inline constexpr std::string_view kEncoderName = "Nuxa.exe";
inline constexpr const char* kEncoderPrefix = "Nuxa.exe ";
static_assert(std::string_view(kEncoderPrefix).substr(0, kEncoderName.size()) == kEncoderName &&
                  std::string_view(kEncoderPrefix).size() == kEncoderName.size() + 1,
              "the line starts with the encoder's name and a blank");

// The encoder's command line as `Mensajes` shows it, or no line while the input name is empty.
std::optional<std::string> buildCommandLine(const CommandLineOptions& options);

// Why the line built from these options would hand the encoder a switch without a value it takes,
// in Spanish for the user, or nothing when every value is one the window's own controls offer.
// Such options come only from a settings file written by hand: a bar's value that is in no table,
// or a list with nothing selected whose switch is on (" -v  -lpf on").
std::optional<std::string> optionProblem(const OptionSet& options);

} // namespace nuxa
