#pragma once

#include "run/console_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace nuxa {

// The one line of a failed run's output that says why it failed, for the window to show under
// its status: the program's "Error:" line (the first one), else the first line it wrote to its
// standard error, as a console shows them (blank lines and our status lines passed over). A program that prints its usage after its reason would
// otherwise leave the reason far above what the window shows.
class ErrorLine {
public:
    // Every line the window shows, from either stream, as the console text gives it.
    void shown(const ConsoleText::Update& update);
    // The bytes of the standard error alone, in the chunks the pipe hands over.
    void standardError(std::string_view bytes);
    // The end of the output: a line not ended by a line feed counts too.
    void finish(const ConsoleText::Update& lastShown);

    std::optional<std::string> line() const;

private:
    void takeErrorLine(const std::string& line);
    void takeFirstErrorOutput(const std::string& line);

    std::optional<std::string> errorLine_;
    std::optional<std::string> firstStandardError_;
    ConsoleText standardError_;
};

// True for a line that begins with "Error:", as ours and many programs start their reason.
bool isErrorLine(std::string_view line);

} // namespace nuxa
