#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuxa::encoder {

// The output is written under a hidden name beside it and renamed once complete. The name
// carries the writer's process id, so a later run can tell a file whose writer was killed
// (or lost to a power cut) from one still being written:
//   ".<name>.nuxa-<pid>.XXXXXX", or ".nuxa-<pid>.XXXXXX" when the first would pass
// `nameLimit` bytes. The X's are for mkstemp.
std::string tempNamePattern(std::string_view fileName, long pid, std::size_t nameLimit);

// The writer's process id when `fileName` has exactly the shape above with the X's filled in
// by mkstemp (letters and digits); empty for any other name.
std::optional<long> tempNameWriter(std::string_view fileName);

} // namespace nuxa::encoder
