#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuxa::encoder {

// The output is written under a hidden name beside it and renamed once complete:
//   ".<name>.nuxa-<pid>.XXXXXX", or ".nuxa-<pid>.<digest>.XXXXXX" when the first would pass
// `nameLimit` bytes, the digest being the output name's in 16 hexadecimal digits. Either form
// names the output it is for. The X's are filled in with letters and digits when the file is made.
std::string tempNamePattern(std::string_view fileName, long pid, std::size_t nameLimit);

// The writer's process id when `candidate` is a name tempNamePattern() gives for the output
// `outputName` in a folder of `nameLimit`, its X's filled in with letters and digits; empty for
// any other name, a temporary name of another output among them. The short form is taken
// only where the output's own long form would not fit, and only with that output's digest.
std::optional<long> tempNameWriter(std::string_view candidate, std::string_view outputName, std::size_t nameLimit);

// What is known of a file that has a temporary name of ours, when deciding whether a run that
// was killed left it behind.
struct TempFileFacts {
    bool regular = false;          // a file itself, not a link, a folder or a pipe
    bool ownedByUs = false;        // by the user this run runs as
    unsigned long long links = 0;  // names the file has
    double secondsUnchanged = 0;   // since its data last changed
    bool writerHoldsIt = true;     // a writer still holds the lock every writer takes
    bool writerProcessGone = false; // no process of the name's id runs where we can see
};

// How long a temporary file must lie untouched before it may be taken for abandoned: the lock
// already tells a live writer, this covers a writer on a system whose locks we cannot see.
inline constexpr double kAbandonedAfterSeconds = 6 * 60 * 60;

// Only a file that passes every test is ours to remove; anything else is left alone.
bool isAbandonedTemp(const TempFileFacts& facts);

} // namespace nuxa::encoder
