/*
 * Picks the line that explains a failed run. Each shown line goes to take, which keeps the first
 * "Error:" line and the first non-blank line that readProgressLine rejects. line() prefers the
 * former.
 */
#include "run/error_line.h"

#include "run/progress_line.h"

namespace nuxa {

bool isErrorLine(std::string_view line)
{
    return line.substr(0, 6) == "Error:";
}

void ErrorLine::take(const std::string& line)
{
    // Only the first match is stored, so later error lines never replace it.
    if (!errorLine_ && isErrorLine(line))
        errorLine_ = line;
    // Our encoder's status line says nothing of a failure.
    if (!firstLine_ && line.find_first_not_of(" \t") != std::string::npos && !readProgressLine(line))
        firstLine_ = line;
}

void ErrorLine::shown(const ConsoleText::Update& update)
{
    for (const std::string& line : update.endedLines)
        take(line);
}

void ErrorLine::finish(const ConsoleText::Update& lastShown)
{
    shown(lastShown);
    // The unfinished current line counts only here, since earlier it could still be overwritten.
    take(lastShown.currentLine);
}

std::optional<std::string> ErrorLine::line(bool withFirstLine) const
{
    if (errorLine_)
        return errorLine_;
    return withFirstLine ? firstLine_ : std::nullopt;
}

} // namespace nuxa
