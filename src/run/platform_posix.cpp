#include "run/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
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

struct SystemError {
    int number;
    const char* text;
};

const SystemError systemErrors[] = {
    {ENOENT, "No existe el archivo o la carpeta"},
    {EACCES, "Permiso denegado"},
    {ENOEXEC, "El archivo no es un programa que este sistema pueda ejecutar"},
    {ENOTDIR, "Una parte de la ruta no es una carpeta"},
    {EISDIR, "Es una carpeta"},
    {ENAMETOOLONG, "El nombre del archivo es demasiado largo"},
    {ELOOP, "Hay demasiados enlaces simbólicos en la ruta"},
    {ETXTBSY, "El archivo del programa está abierto para escritura"},
    {E2BIG, "La lista de argumentos es demasiado larga"},
    {ENOMEM, "No hay memoria suficiente"},
    {EAGAIN, "Recurso no disponible temporalmente"},
    {EMFILE, "Hay demasiados archivos abiertos"},
    {EPERM, "Operación no permitida"},
    {EIO, "Error de entrada/salida"},
    {ELIBBAD, "El intérprete o una biblioteca del programa está dañado"},
    {ENOSPC, "No queda espacio en el disco"},
    {EDQUOT, "Se ha superado la cuota de disco"},
    {EFBIG, "El archivo supera el tamaño máximo permitido"},
    {EROFS, "El sistema de archivos es de solo lectura"},
    {EBUSY, "El archivo o la carpeta está en uso"},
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
    for (const SystemError& error : systemErrors) {
        if (error.number == errnum)
            return error.text;
    }
    return {};
}

int fileWriteProblem(const std::string& path)
{
    const std::string folder = folderOf(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return EISDIR;
    return accessProblem(folder, W_OK | X_OK);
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

int fileReadProblem(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    return accessProblem(path, R_OK);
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

} // namespace nuxa::platform
