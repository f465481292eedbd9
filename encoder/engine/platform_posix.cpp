#include "engine/platform.h"

#include "run/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <random>

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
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

FileStatus statusFrom(const struct stat& info)
{
    FileStatus status;
    status.kind = S_ISREG(info.st_mode) ? FileKind::Regular : S_ISDIR(info.st_mode) ? FileKind::Folder : FileKind::Other;
    status.bytes = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return status;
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

int openFolder(const std::string& path)
{
#ifdef O_PATH
    // Only to find names through: no right to list the folder is needed.
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

std::optional<FileIdentity> identityOf(int fd)
{
    const std::optional<FileStatus> status = statusOf(fd);
    return status ? std::optional<FileIdentity>(status->identity) : std::nullopt;
}

std::optional<FileStatus> statusOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return statusFrom(info);
}

std::optional<FileStatus> statusOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return statusFrom(info);
}

bool sameFile(const std::string& a, const std::string& b)
{
    const std::optional<FileStatus> first = statusOf(a);
    const std::optional<FileStatus> second = first ? statusOf(b) : std::nullopt;
    return second && first->identity == second->identity;
}

int openForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

long long readOnceAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    ssize_t n = 0;
    do {
        n = ::pread(fd, out, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

ByteReader readerOf(int fd)
{
    return [fd](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const long long n = readOnceAt(fd, offset + done, out + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
}

int createUniqueFileIn(int folderFd, std::string& pattern)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::size_t kRandom = 6;
    if (pattern.size() < kRandom || pattern.compare(pattern.size() - kRandom, kRandom, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        for (std::size_t i = name.size() - kRandom; i < name.size(); ++i)
            name[i] = kLetters[pick(entropy)];
        const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            pattern = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool holdWhileWriting(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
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

bool renameIn(int folderFd, const std::string& from, const std::string& to)
{
    return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
}

void removeIfSame(int folderFd, const std::string& name, const FileIdentity& identity)
{
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)} == identity)
        ::unlinkat(folderFd, name.c_str(), 0);
}

std::size_t nameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::vector<std::string> folderNames(int folderFd)
{
    std::vector<std::string> names;
    const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

void removeIfAbandoned(int folderFd, const std::string& name, long writerProcessId,
                       const std::function<bool(const TempFileFacts&)>& abandoned)
{
    // Looked at before it is opened: opening a device or a pipe can act on it.
    struct stat seen {};
    if (::fstatat(folderFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
        return;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    TempFileFacts facts;
    if (::fstat(fd, &info) == 0 && info.st_dev == seen.st_dev && info.st_ino == seen.st_ino) {
        facts.regular = S_ISREG(info.st_mode);
        facts.ownedByUs = info.st_uid == ::geteuid();
        facts.links = static_cast<unsigned long long>(info.st_nlink);
        const std::time_t now = std::time(nullptr);
        // Its data's time: a writer moves it on with every block it writes.
        facts.secondsUnchanged = now > info.st_mtime ? std::difftime(now, info.st_mtime) : 0.0;
        // Taken, the lock keeps a new writer out until the file is gone; refused, a writer has it.
        facts.writerHoldsIt = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        // Only a process that is surely not there: another user's process answers EPERM.
        facts.writerProcessGone = ::kill(static_cast<pid_t>(writerProcessId), 0) != 0 && errno == ESRCH;
    }
    if (abandoned(facts))
        removeIfSame(folderFd, name, FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                                  static_cast<std::uint64_t>(info.st_ino)});
    ::close(fd);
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
    const bool given = ::fchown(fd, protection.owner, protection.group) == 0 ||
                       ::fchown(fd, static_cast<uid_t>(-1), protection.group) == 0;
    static_cast<void>(given);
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

void returnLargeBlocksWhenFreed()
{
#ifdef M_MMAP_THRESHOLD
    // The C library's own starting figure, fixed (setting it turns the raising off).
    constexpr int kLargeBlockBytes = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

int usableCores()
{
    // Counted as the window counts them for its queue.
    return nuxa::platform::usableCores();
}

long currentProcessId()
{
    return static_cast<long>(::getpid());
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
