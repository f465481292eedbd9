#pragma once

#include <optional>
#include <string>
#include <vector>

// What the run layer needs to know of the operating system: signal numbers, errno values and the
// checks a start makes. One file per platform implements it (platform_posix.cpp here).
namespace nuxa::platform {

struct SignalName {
    const char* name;    // "SIGTERM"
    const char* meaning; // in Spanish: "terminado"
};

// The name of a signal that ends a process, or nothing for a number it does not know.
std::optional<SignalName> signalName(int number);

// Why a process could not be started: the step that failed and its errno value, found again by
// making the checks that the system makes (0: every check passes, the reason is unknown).
struct StartProblem {
    bool inWorkingDirectory = false;
    int errnum = 0;
};
StartProblem findStartProblem(const std::string& program, const std::string& workingDirectory);

// A Spanish text for an errno value that starting a program gives; empty for the others.
std::string startErrorText(int errnum);

// The program, then its arguments, that shows `folder` in the desktop's file manager and reports
// by its exit code whether it could (xdg-open here).
std::vector<std::string> showFolderCommand(const std::string& folder);

} // namespace nuxa::platform
