#pragma once

#include <string>
#include <string_view>

namespace nuxa {

// `text` less one occurrence of `part`: the first one when `firstOnly` is set, else the last.
// Occurrences are found by one scan from the start that never lets two hits overlap, and
// bytes are compared exactly, so letter case counts.
std::string QuitaEn(std::string_view text, std::string_view part, bool firstOnly);

} // namespace nuxa
