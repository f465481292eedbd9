#include "run/platform.h"

#include "run/system_errors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuxa::platform {

namespace {

struct NamedSignal {
    int number;
    SignalName name;
};

const NamedSignal signalNames[] = {
    {SIGHUP, {"SIGHUP", "se cerró su terminal"}},
    {SIGINT, {"SIGINT", "interrumpido"}},
    {SIGQUIT, {"SIGQUIT", "salida forzada"}},
    {SIGILL, {"SIGILL", "instrucción no válida"}},
    {SIGABRT, {"SIGABRT", "abortado"}},
    {SIGBUS, {"SIGBUS", "error de bus"}},
    {SIGFPE, {"SIGFPE", "error aritmético"}},
    {SIGKILL, {"SIGKILL", "matado"}},
    {SIGSEGV, {"SIGSEGV", "violación de segmento"}},
    {SIGPIPE, {"SIGPIPE", "tubería rota"}},
    {SIGALRM, {"SIGALRM", "alarma"}},
    {SIGTERM, {"SIGTERM", "terminado"}},
    {SIGXFSZ, {"SIGXFSZ", "archivo demasiado grande"}},
};

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// As the system decides for this process: its effective user, not its real one.
int accessProblem(const std::string& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

int folderProblem(const std::string& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return ::access(folder.c_str(), X_OK) == 0 ? 0 : errno;
}

// A program file that passes every check exec makes before it reads the file, and that does not
// begin like a program this system runs (an ELF image or a "#!" script), is what exec refuses
// with ENOEXEC.
int programProblem(const std::string& program)
{
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode) || ::access(program.c_str(), X_OK) != 0)
        return S_ISDIR(info.st_mode) ? EACCES : errno;
    std::FILE* file = std::fopen(program.c_str(), "rb");
    if (!file)
        return 0;
    unsigned char start[4] = {};
    const std::size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    const bool elf = got == 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F';
    const bool script = got >= 2 && start[0] == '#' && start[1] == '!';
    return elf || script ? 0 : ENOEXEC;
}

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::RegularFile;
    if (S_ISLNK(mode))
        return EntryKind::SymbolicLink;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISFIFO(mode))
        return EntryKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return EntryKind::Device;
    return S_ISSOCK(mode) ? EntryKind::Socket : EntryKind::Unknown;
}

EntryKind regularKind(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? kindOf(info.st_mode) : EntryKind::Unknown;
}

// Reads until `size` bytes or the end: 0, or the errno value of the read that failed.
int readUpTo(int fd, char* data, std::size_t size, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes every byte, from the descriptor's offset on: 0, or the errno value of the write that
// failed (a short write is followed by another, which says why).
int writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A new file of our own beside `path` (".NuxaGUI.ini.<pid>.<n>"), made only where no file of that
// name exists, with the permissions a new file gets. The descriptor, or -1 with errno set.
int createBeside(const std::string& path, std::string& name)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The in-place rewrite on an open regular file of `oldSize` bytes.
int rewriteOpen(int fd, const std::string& bytes, std::size_t oldSize)
{
    std::string old(std::min(oldSize, bytes.size()), '\0');
    std::size_t got = 0;
    if (const int problem = readUpTo(fd, old.data(), old.size(), got))
        return problem;
    old.resize(got);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    int problem = writeAll(fd, bytes);
    if (problem == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        problem = errno;
    if (problem == 0)
        return 0;
    // Putting the old bytes back needs no new room on the disk; should it fail too, the write's
    // failure is still the one to tell.
    const bool restored = ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, old) == 0
        && ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0;
    static_cast<void>(restored);
    return problem;
}

} // namespace

std::optional<SignalName> signalName(int number)
{
    for (const NamedSignal& signal : signalNames) {
        if (signal.number == number)
            return signal.name;
    }
    return std::nullopt;
}

StartProblem findStartProblem(const std::string& program, const std::string& workingDirectory)
{
    // The child changes into its folder before it runs the program, so that check comes first.
    if (const int problem = folderProblem(workingDirectory))
        return {true, problem};
    return {false, programProblem(program)};
}

std::string systemErrorText(int errnum)
{
    std::string text = systemErrorWords(errnum);
    // The words stand inside a sentence; alone, as here, they begin one. Every table entry begins
    // with a plain ASCII letter.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = char(text[0] - 'a' + 'A');
    return text;
}

int folderMakeProblem(const std::string& folder)
{
    std::string existing = folder;
    struct stat info {};
    while (::stat(existing.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return errno;
        const std::string parent = folderOf(existing);
        if (parent == existing)
            return ENOENT;
        existing = parent;
    }
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return existing == folder ? 0 : accessProblem(existing, W_OK | X_OK);
}

Entry entryAt(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Unknown, 0, errno};
    return {kindOf(info.st_mode), static_cast<unsigned>(info.st_mode & 07777), 0};
}

FileRead readRegularFile(const std::string& path, std::size_t limit)
{
    FileRead read;
    // Only a regular file is opened (opening a device may do something); not blocking, so that a
    // FIFO put there between the look and the open is not waited for either.
    const Entry entry = entryAt(path);
    if (entry.kind != EntryKind::RegularFile && entry.kind != EntryKind::Unknown) {
        read.kind = entry.kind;
        read.errnum = entry.errnum;
        return read;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.errnum = errno;
        read.kind = errno == ELOOP ? EntryKind::SymbolicLink : entryAt(path).kind;
        return read;
    }
    read.kind = regularKind(fd);
    if (read.kind == EntryKind::RegularFile) {
        read.bytes.resize(limit);
        std::size_t got = 0;
        read.errnum = readUpTo(fd, read.bytes.data(), limit, got);
        read.bytes.resize(got);
    }
    ::close(fd);
    return read;
}

int replaceFile(const std::string& path, const std::string& bytes, std::optional<unsigned> permissions)
{
    std::string temporary;
    const int fd = createBeside(path, temporary);
    if (fd < 0)
        return errno;
    int problem = permissions && ::fchmod(fd, *permissions) != 0 ? errno : 0;
    if (problem == 0)
        problem = writeAll(fd, bytes);
    if (problem == 0 && ::fsync(fd) != 0)
        problem = errno;
    if (::close(fd) != 0 && problem == 0)
        problem = errno;
    // rename() replaces the name itself: a link there is replaced, its target never written.
    if (problem == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
        problem = errno;
    if (problem != 0)
        ::unlink(temporary.c_str());
    return problem;
}

int rewriteFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info {};
    int problem = regularKind(fd) == EntryKind::RegularFile ? 0 : EINVAL;
    if (problem == 0 && ::fstat(fd, &info) != 0)
        problem = errno;
    if (problem == 0)
        problem = rewriteOpen(fd, bytes, static_cast<std::size_t>(info.st_size));
    ::close(fd);
    return problem;
}

bool sessionBusWouldAutolaunch(const std::string& address, const std::string& runtimeDir)
{
    if (!address.empty())
        return false;
    // libdbus's own test for the bus of a user's session (dbus-user-session, systemd --user).
    struct stat info {};
    const std::string socket = runtimeDir + "/bus";
    return runtimeDir.empty() || ::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)
        || info.st_uid != ::getuid();
}

std::optional<FileStamp> fileStamp(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.device = std::uint64_t(info.st_dev);
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.changedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = std::uint64_t(info.st_size);
    return stamp;
}

std::vector<std::string> showFolderCommand(const std::string& folder)
{
    // "--" is no option of xdg-open's: a folder whose name starts with a dash is made unmistakable
    // by its full name, which starts with "/".
    return {"xdg-open", folder};
}

std::string showFolderFailure(int exitCode)
{
    // xdg-open's own exit codes. Its text on the standard error says less: in a desktop it does
    // not know it tries browser after browser and prints each shell error on the way.
    switch (exitCode) {
    case 1:
        return "la orden para abrirla no era válida";
    case 2:
        return "la carpeta ya no existe";
    case 3:
        return "no hay ningún programa que muestre carpetas en este escritorio";
    case 4:
        return "el gestor de archivos no pudo mostrarla";
    case 5:
        return "no hay permiso para leerla";
    default:
        return {};
    }
}

int usableCores()
{
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

} // namespace nuxa::platform
