#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuxa {

// Splits the encoder's parameter string into its arguments the way a Windows program reads a
// command line whose quoted names hold no double quote: blanks outside double quotes separate
// arguments; a double quote opens or closes a quoted stretch and is dropped; nothing else is
// special. A quoted stretch with nothing in it ("") still makes an argument, the empty one.
std::vector<std::string> splitArguments(std::string_view parameters);

} // namespace nuxa
