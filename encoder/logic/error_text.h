#pragma once

#include <string>

namespace nuxa::encoder {

// The reason behind a failed system call, for a Spanish message: the errors a user meets
// (full disk, no permission, read-only disk, size limit, long name, missing file) in words of
// our own, the rest as the system words them.
std::string systemErrorText(int errorNumber);

} // namespace nuxa::encoder
