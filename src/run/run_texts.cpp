#include "run/run_texts.h"

#include <cerrno>
#include <csignal>

namespace nuxa {

namespace {

struct SignalName {
    int number;
    const char* name;
    const char* meaning;
};

const SignalName signalNames[] = {
    {SIGHUP, "SIGHUP", "se cerró su terminal"},
    {SIGINT, "SIGINT", "interrumpido"},
    {SIGQUIT, "SIGQUIT", "salida forzada"},
    {SIGILL, "SIGILL", "instrucción no válida"},
    {SIGABRT, "SIGABRT", "abortado"},
    {SIGBUS, "SIGBUS", "error de bus"},
    {SIGFPE, "SIGFPE", "error aritmético"},
    {SIGKILL, "SIGKILL", "matado"},
    {SIGSEGV, "SIGSEGV", "violación de segmento"},
    {SIGPIPE, "SIGPIPE", "tubería rota"},
    {SIGALRM, "SIGALRM", "alarma"},
    {SIGTERM, "SIGTERM", "terminado"},
};

struct StartError {
    int number;
    const char* text;
};

const StartError startErrors[] = {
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
};

} // namespace

std::string describeEnding(const RunEnding& ending)
{
    if (ending.kind == RunEnding::Kind::Exited) {
        if (ending.code == 0)
            return "El codificador terminó correctamente.";
        return "El codificador terminó con el código de salida " + std::to_string(ending.code) + ".";
    }
    std::string text = "El codificador fue detenido por la señal " + std::to_string(ending.code);
    for (const SignalName& signal : signalNames) {
        if (signal.number == ending.code) {
            text += std::string(" (") + signal.name + ": " + signal.meaning + ")";
            break;
        }
    }
    return text + ".";
}

std::string describeStartError(int errnum)
{
    for (const StartError& error : startErrors) {
        if (error.number == errnum)
            return error.text;
    }
    return {};
}

std::vector<int> knownStartErrors()
{
    std::vector<int> numbers;
    for (const StartError& error : startErrors)
        numbers.push_back(error.number);
    return numbers;
}

} // namespace nuxa
