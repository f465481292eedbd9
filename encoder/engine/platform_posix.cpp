#include "engine/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuxa::encoder::platform {
namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;

// Calls `write(done)` until `size` bytes are written, again after an interrupted call.
template <class Write>
bool writeEvery(std::size_t size, Write write)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int createUniqueFile(std::string& pattern)
{
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd >= 0)
        pattern = name.data();
    return fd;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    return writeEvery(size, [&](std::size_t done) { return ::write(fd, data + done, size - done); });
}

bool writeAllAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    return writeEvery(size, [&](std::size_t done) {
        return ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    });
}

bool syncFile(int fd)
{
    return ::fsync(fd) == 0;
}

void startWriting(int fd, std::uint64_t offset, std::uint64_t bytes)
{
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)bytes;
#endif
}

bool closeFile(int fd)
{
    return ::close(fd) == 0;
}

bool renameFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path)
{
    ::unlink(path.c_str());
}

std::size_t nameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool isPlainFile(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> followLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0)
            return errno == ENOENT ? std::optional<std::string>(current) : std::nullopt;
        if (!S_ISLNK(info.st_mode))
            return current;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), PATH_MAX);
        if (n < 0)
            return std::nullopt;
        const std::string next(target.data(), static_cast<std::size_t>(n));
        current = next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

std::optional<FileProtection> protectionOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    FileProtection protection;
    protection.mode = info.st_mode & 0777;
    protection.owner = info.st_uid;
    protection.group = info.st_gid;
    protection.links = info.st_nlink;
    return protection;
}

bool mayWrite(const std::string& path)
{
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool applyProtection(int fd, const FileProtection& protection)
{
    // Only root may give a file away; anyone may give it a group they belong to. Neither is
    // worth failing the encode for: the mode still keeps others out.
    if (::fchown(fd, protection.owner, protection.group) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), protection.group);
    return ::fchmod(fd, protection.mode) == 0;
}

bool applyNewFileMode(int fd)
{
    // mkstemp makes the file private; the result gets the rights any new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0;
}

void adviseLargePages(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    // madvise() takes whole pages: the ones wholly inside the buffer.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

long currentProcessId()
{
    return static_cast<long>(::getpid());
}

bool processGone(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void catchStopRequests(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A reader of the progress that went away must not end the encode half-way, nor may a
    // file-size limit (ulimit -f) kill it with its temporary file left behind: the writes
    // fail with EPIPE or EFBIG instead, and the usual clean-up runs.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void endBySignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal); // only if the signal was blocked
}

} // namespace nuxa::encoder::platform
