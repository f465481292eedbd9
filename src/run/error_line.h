#pragma once

#include "run/console_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace nuxa {

// The one line of a failed run's output that says why it failed, for the window to show under
// its status: the program's first "Error:" line; else, when asked, the first line it wrote (blank
// lines and our status lines passed over), as a console shows them. A program that prints its
// usage after its reason would otherwise leave the reason far above what the window shows.
//
// The window reads a program's standard output and standard error through one pipe, so that the
// console shows them in the order they were written (two pipes cannot tell that order); the first
// line is therefore the first of either stream. For an encoder that writes all it has to say to
// its standard error, as ours and lame do, that is the first line of its standard error.
class ErrorLine {
public:
    // Every line the window shows, as the console text gives it.
    void shown(const ConsoleText::Update& update);
    // The end of the output: a line not ended by a line feed counts too.
    void finish(const ConsoleText::Update& lastShown);

    // The "Error:" line, else (withFirstLine) the first line; none when there is neither.
    std::optional<std::string> line(bool withFirstLine) const;

private:
    void take(const std::string& line);

    std::optional<std::string> errorLine_;
    std::optional<std::string> firstLine_;
};

// True for a line that begins with "Error:", as ours and many programs start their reason.
bool isErrorLine(std::string_view line);

} // namespace nuxa
