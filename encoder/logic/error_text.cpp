#include "logic/error_text.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace nuxa::encoder {

std::string systemErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return "no queda espacio en el disco";
    case EACCES:
    case EPERM:
        return "permiso denegado";
    case EROFS:
        return "el disco es de solo lectura";
    case EFBIG:
        return "el archivo supera el tamaño máximo permitido";
    case ENAMETOOLONG:
        return "el nombre es demasiado largo";
    case ENOENT:
        return "no existe el archivo o la carpeta";
    case ENOTDIR:
        return "una parte del camino no es una carpeta";
    case ELOOP:
        return "hay demasiados enlaces simbólicos seguidos";
    case EISDIR:
        return "es una carpeta";
    case EIO:
        return "error de lectura o escritura en el disco";
    case EMFILE:
    case ENFILE:
        return "hay demasiados archivos abiertos";
    case EDQUOT:
        return "se ha agotado la cuota de disco";
    case EBUSY:
    case ETXTBSY:
        return "el archivo está en uso";
    case ENXIO:
    case ENODEV:
        return "el dispositivo no está disponible";
    case ENOMEM:
        return "no queda memoria";
    default:
        return std::strerror(errorNumber);
    }
}

std::string incompleteInputWarning(const std::string& path, std::uint64_t framesRead, std::uint64_t framesDeclared)
{
    return "Aviso: \"" + path + "\" está incompleto: tiene " + std::to_string(framesRead) +
           " muestras por canal de las " + std::to_string(framesDeclared) +
           " que declara su cabecera; se codifican las que hay.";
}

} // namespace nuxa::encoder
