#pragma once

#include <cstdint>
#include <string>

namespace nuxa::encoder {

// The reason behind a failed system call, for a Spanish message: the errors a user meets
// (full disk, no permission, read-only disk, size limit, long name, missing file) in words of
// our own, the rest as the system words them.
std::string systemErrorText(int errorNumber);

// An input that holds fewer samples than its header declares: what there is is encoded.
std::string incompleteInputWarning(const std::string& path, std::uint64_t framesRead, std::uint64_t framesDeclared);

// The reasons the segment pipeline gives where the input fails it, which the run completes with
// the input's name.
inline constexpr const char* kInputEndsEarly = "la entrada se acaba antes de lo previsto";
inline constexpr const char* kInputUnreadable = "no se puede leer la entrada";

} // namespace nuxa::encoder
