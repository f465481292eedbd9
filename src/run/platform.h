#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the core needs to know of the operating system: signal numbers, errno values and the checks
// that a start or a file's write makes. One file per platform implements it (platform_posix.cpp here).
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

// A Spanish text for an errno value that starting a program or reading or writing a file gives;
// empty for the others. The program's one table of the system's reasons.
std::string systemErrorText(int errnum);

// Why a file cannot be made or replaced at `path`, found again by the checks the system makes when
// a file is written: its folder is missing (ENOENT) or no folder (ENOTDIR), or may not be written
// (EACCES, EROFS); or `path` is a folder (EISDIR). 0 when every check passes.
int fileWriteProblem(const std::string& path);
// Why `folder` cannot be made with its missing parents: the nearest one that exists is no folder,
// or may not be written. 0 when every check passes.
int folderMakeProblem(const std::string& folder);
// Why the file at `path` cannot be read: missing, a folder, or not to be read by this user.
// 0 when every check passes.
int fileReadProblem(const std::string& path);

// What a file is and how it stands, links followed: the device it lies on and its number there
// (two names of one file, a hard link or a symbolic one, give the same two), its last change in
// nanoseconds and its size. Nothing when it cannot be looked at: missing, or behind a folder this
// user may not search.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changedNs = 0;
    std::uint64_t size = 0;
};
std::optional<FileStamp> fileStamp(const std::string& path);

// The program, then its arguments, that shows `folder` in the desktop's file manager and reports
// by its exit code whether it could (xdg-open here).
std::vector<std::string> showFolderCommand(const std::string& folder);

} // namespace nuxa::platform
