#include "logic/error_text.h"

#include <cerrno>
#include <cstring>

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
    default:
        return std::strerror(errorNumber);
    }
}

} // namespace nuxa::encoder
