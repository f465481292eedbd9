#include "run/error_line.h"

#include "run/progress_line.h"

namespace nuxa {
namespace {

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

bool isErrorLine(std::string_view line)
{
    return line.substr(0, 6) == "Error:";
}

void ErrorLine::takeErrorLine(const std::string& line)
{
    if (!errorLine_ && isErrorLine(line))
        errorLine_ = line;
}

void ErrorLine::takeFirstErrorOutput(const std::string& line)
{
    // Our encoder's status line goes to the standard error too, and says nothing of a failure.
    if (!firstStandardError_ && !isBlank(line) && !readProgressLine(line))
        firstStandardError_ = line;
}

void ErrorLine::shown(const ConsoleText::Update& update)
{
    for (const std::string& line : update.endedLines)
        takeErrorLine(line);
}

void ErrorLine::standardError(std::string_view bytes)
{
    if (firstStandardError_)
        return;
    for (const std::string& line : standardError_.write(bytes).endedLines)
        takeFirstErrorOutput(line);
}

void ErrorLine::finish(const ConsoleText::Update& lastShown)
{
    shown(lastShown);
    takeErrorLine(lastShown.currentLine);
    if (!firstStandardError_) {
        const ConsoleText::Update rest = standardError_.finish();
        for (const std::string& line : rest.endedLines)
            takeFirstErrorOutput(line);
        takeFirstErrorOutput(rest.currentLine);
    }
}

std::optional<std::string> ErrorLine::line() const
{
    return errorLine_ ? errorLine_ : firstStandardError_;
}

} // namespace nuxa
