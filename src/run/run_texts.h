#pragma once

#include <string>
#include <vector>

namespace nuxa {

// How an encoder run ended, as its window tells the user.
struct RunEnding {
    enum class Kind { Exited, Signalled };
    Kind kind = Kind::Exited;
    int code = 0; // the exit code, or the number of the signal
};

std::string describeEnding(const RunEnding& ending);

// The reason for a failed start in Spanish, for the errno values that exec and chdir give;
// empty for any other value, which then keeps the system's own wording.
std::string describeStartError(int errnum);

// The errno values that describeStartError knows, so a reason given as text can be traced back.
std::vector<int> knownStartErrors();

} // namespace nuxa
