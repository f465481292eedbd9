#pragma once

#include "logic/byte_reader.h"
#include "logic/temp_name.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The few calls the encoder's engine makes to the operating system, in one place: files,
// processes, signals and memory. Only a POSIX implementation exists (platform_posix.cpp).
// Functions that can fail return false (or an empty value) and leave the reason in errno.
namespace nuxa::encoder::platform {

// The folder part of a path ("." when there is none) and the name after it.
std::string folderOf(const std::string& path);
std::string fileNameOf(const std::string& path);

// A folder held open by a descriptor: the names made in it are still found through it after the
// folder has been renamed or moved. -1 when it cannot be opened.
int openFolder(const std::string& path);
// The identity of an open file (its device and inode), to tell it from another put in its place.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
std::optional<FileIdentity> identityOf(int fd);

// What a name (links followed) or an open file is, its size and its identity; empty with the
// reason in errno.
enum class FileKind { Regular, Folder, Other };
struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t bytes = 0;
    FileIdentity identity;
};
std::optional<FileStatus> statusOf(const std::string& path);
std::optional<FileStatus> statusOf(int fd);
// Both names reach one file (links followed).
bool sameFile(const std::string& a, const std::string& b);

// Opens `path` for reading only, the descriptor kept from programs started later; -1.
int openForReading(const std::string& path);
// Reads up to `size` bytes of `fd` at `offset` in one call: how many, 0 at the end, or -1.
long long readOnceAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size);
// A reader of `fd` for the file's own structures: it reads until `size` bytes are in or the file
// ends (or fails), and returns how many it has.
ByteReader readerOf(int fd);

// Creates and opens a new file in `folderFd` from `pattern` (a name, no folder), whose last six
// characters are X's that are replaced with letters and digits to make the name unique. The
// file is private (mode 0600). Returns the descriptor, or -1.
int createUniqueFileIn(int folderFd, std::string& pattern);
// Takes the lock that tells everyone sharing the file, in any process namespace or on any
// machine whose locks reach ours, that its writer still runs; held until the descriptor closes.
bool holdWhileWriting(int fd);
bool writeAll(int fd, const std::uint8_t* data, std::size_t size);
bool writeAllAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
bool syncFile(int fd);
// Asks the system to start writing `bytes` of `fd` from `offset` to the disk, without waiting
// for it: the sync once the file is complete then waits only for what came after. Only a hint;
// nothing changes where it is not offered.
void startWriting(int fd, std::uint64_t offset, std::uint64_t bytes);
bool closeFile(int fd);
// Renames `from` to `to`, both names in the folder `folderFd`.
bool renameIn(int folderFd, const std::string& from, const std::string& to);
// Removes `name` from the folder only while it is still the file `identity`.
void removeIfSame(int folderFd, const std::string& name, const FileIdentity& identity);

// The longest file name, in bytes, a folder takes.
std::size_t nameLimit(const std::string& folder);
// The names in a folder, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> folderNames(int folderFd);
// Removes `name` from the folder when `abandoned` says so of what is found under it, holding the
// writers' lock (see holdWhileWriting) from the look to the removal, so no writer can start
// meanwhile. Never follows a link, never opens anything but a regular file.
void removeIfAbandoned(int folderFd, const std::string& name, long writerProcessId,
                       const std::function<bool(const TempFileFacts&)>& abandoned);

// Follows `path` through symbolic links to the name the data is (or would be) stored under;
// a link to a file not yet there gives that file's name.
std::optional<std::string> followLinks(const std::string& path);

// An existing file's protections, to be given to the file that replaces it.
struct FileProtection {
    unsigned mode = 0;                // the permission bits
    unsigned owner = 0;
    unsigned group = 0;
    std::uint64_t links = 1;          // names the file has (hard links)
};
std::optional<FileProtection> protectionOf(const std::string& path);
// False when the calling process may not write `path`, as opening it would find.
bool mayWrite(const std::string& path);
// Gives `fd` the owner and group (where allowed) and the mode of `protection`.
bool applyProtection(int fd, const FileProtection& protection);
// Gives `fd` the mode a file newly created by open() would get.
bool applyNewFileMode(int fd);

// Asks that a buffer of megabytes, not yet written, be backed by large pages where the system
// offers them: it is then faulted in a few times instead of once every few kilobytes. Only a
// hint; nothing changes where it is not taken.
void adviseLargePages(void* data, std::size_t bytes);

// Large blocks of memory go back to the system when freed, always: a C library that raises its
// threshold for that once such a block is freed (glibc's does) would keep a segment's buffers in
// its heaps ever after, and a long encode on many threads would hold megabytes it no longer uses.
void returnLargeBlocksWhenFreed();

// The processors this process may run on (the machine's, less what its affinity leaves out); at
// least 1.
int usableCores();

long currentProcessId();

// The user's requests to stop (Ctrl+C, the window's close, the terminal hanging up) call
// `handler`; a reader gone from the output pipe or a file-size limit make writes fail instead
// of ending the process.
void catchStopRequests(void (*handler)(int));
[[noreturn]] void endBySignal(int signal);

} // namespace nuxa::encoder::platform
