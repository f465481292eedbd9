/*
 * Maps errno values to short lowercase Spanish phrases, returning an empty string for any number
 * not in the table.
 */
#include "run/system_errors.h"

#include <cerrno>

namespace nuxa {

namespace {

struct SystemError {
    int number;
    const char* words;
};

// Some numbers share words, such as EACCES and EPERM, or EMFILE and ENFILE. The phrases start in
// lowercase so they can sit inside a sentence.
const SystemError kSystemErrors[] = {
    {ENOENT, "no existe el archivo o la carpeta"},
    {EACCES, "permiso denegado"},
    {EPERM, "permiso denegado"},
    {ENOEXEC, "el archivo no es un programa que este sistema pueda ejecutar"},
    {ENOTDIR, "una parte de la ruta no es una carpeta"},
    {EISDIR, "es una carpeta"},
    {ENAMETOOLONG, "el nombre es demasiado largo"},
    {ELOOP, "hay demasiados enlaces simbólicos en la ruta"},
    {ETXTBSY, "el archivo del programa está abierto para escritura"},
    {EBUSY, "el archivo o la carpeta está en uso"},
    {E2BIG, "la lista de argumentos es demasiado larga"},
    {ENOMEM, "no hay memoria suficiente"},
    {EAGAIN, "recurso no disponible temporalmente"},
    {EMFILE, "hay demasiados archivos abiertos"},
    {ENFILE, "hay demasiados archivos abiertos"},
    {EIO, "error de lectura o escritura en el disco"},
    {ELIBBAD, "el intérprete o una biblioteca del programa está dañado"},
    {ENOSPC, "no queda espacio en el disco"},
    {EDQUOT, "se ha agotado la cuota de disco"},
    {EFBIG, "el archivo supera el tamaño máximo permitido"},
    {EROFS, "el sistema de archivos es de solo lectura"},
    {ENXIO, "el dispositivo no está disponible"},
    {ENODEV, "el dispositivo no está disponible"},
};

} // namespace

// A linear search that returns the first match. An unlisted number, 0 among them, gives an empty
// string, which callers take as having no words for it.
std::string systemErrorWords(int errorNumber)
{
    for (const SystemError& error : kSystemErrors) {
        if (error.number == errorNumber)
            return error.words;
    }
    return {};
}

} // namespace nuxa
