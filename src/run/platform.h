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

// Why `folder` cannot be made with its missing parents: the nearest one that exists is no folder,
// or may not be written. 0 when every check passes.
int folderMakeProblem(const std::string& folder);

// What a name in a folder is, as the folder holds it: a symbolic link is not followed.
enum class EntryKind { Missing, RegularFile, SymbolicLink, Folder, Fifo, Device, Socket, Unknown };
struct Entry {
    EntryKind kind = EntryKind::Missing;
    unsigned permissions = 0; // the permission bits (07777) of what lies there
    int errnum = 0;           // why the system could not tell, for Unknown
};
Entry entryAt(const std::string& path);

// At most `limit` bytes of the regular file at `path` itself. Anything else of that name (a link,
// a FIFO, a device...) is not read: `kind` says what it is; a FIFO is never waited for.
struct FileRead {
    std::string bytes;
    EntryKind kind = EntryKind::Missing;
    int errnum = 0; // 0 when the bytes were read
};
FileRead readRegularFile(const std::string& path, std::size_t limit);

// Puts a new file holding `bytes` where `path` is: it is written beside it under a name of its own,
// handed to the disk and renamed over `path`, so whatever `path` named (a link too, not its target)
// is replaced whole or not at all, and a failure leaves no new file. The new file gets
// `permissions` when given, else the usual ones for a new file. 0, or the system's errno value.
int replaceFile(const std::string& path, const std::string& bytes, std::optional<unsigned> permissions);

// Rewrites the regular file at `path` itself (a link is not followed) where it lies, for a folder
// where no new file can be made: nothing is cut before the new bytes are in, and after a failure
// the old bytes and length are put back. 0, or the system's errno value (EINVAL when `path` is not
// a regular file).
int rewriteFile(const std::string& path, const std::string& bytes);

// Whether libdbus, asked for the session bus, would start one of its own ("autolaunch" through
// X11: a dbus-launch and a dbus-daemon that outlive the program) because it is given no bus to
// reach: `address` is DBUS_SESSION_BUS_ADDRESS (empty when unset), `runtimeDir` XDG_RUNTIME_DIR,
// whose "bus" socket, when this user's own, is the session bus it takes without an address.
bool sessionBusWouldAutolaunch(const std::string& address, const std::string& runtimeDir);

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

// The cores this process may run on (its affinity, which `taskset` narrows), at least one.
int usableCores();

// The program, then its arguments, that shows `folder` in the desktop's file manager and reports
// by its exit code whether it could (xdg-open here).
std::vector<std::string> showFolderCommand(const std::string& folder);
// What that program's exit code says, in Spanish, when the code is one it documents for a folder
// it did not show ("la carpeta ya no existe"); empty for any other.
std::string showFolderFailure(int exitCode);

} // namespace nuxa::platform
