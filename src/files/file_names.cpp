/*
 * String work on file names under a given separator set: finding and cutting extensions, proposing
 * and switching output names, making names full, and the Spanish texts for inputs that are not
 * files. Nothing here touches the file system.
 */
#include "files/file_names.h"

#include "files/substring.h"

namespace nuxa {

std::string extensionOf(std::string_view name, std::string_view separators)
{
    std::string delimiters(separators);
    delimiters += '.';
    const std::size_t last = name.find_last_of(delimiters);
    // Whichever of a dot or a separator comes last decides: with "/" as the separator,
    // "dir.x/tono" has no extension, while ".wav" is all extension.
    if (last == std::string_view::npos || name[last] != '.')
        return {};
    return std::string(name.substr(last));
}

std::string withoutExtension(std::string_view name, std::string_view separators)
{
    // QuitaEn drops the last occurrence, which is the extension at the end: "a.mp3.mp3" loses only
    // its final ".mp3".
    return QuitaEn(name, extensionOf(name, separators), false);
}

std::string derivedOutputName(std::string_view input, std::string_view separators)
{
    return withoutExtension(input, separators) + ".mp3";
}

std::string fullName(std::string_view name, std::string_view currentFolder, std::string_view separators)
{
    const bool fromRoot = !name.empty() && separators.find(name.front()) != std::string_view::npos;
    // A drive counts only when ":" is among the separators, so "C:x" is full with Windows
    // separators alone.
    const bool drive = name.size() > 1 && name[1] == ':' && separators.find(':') != std::string_view::npos;
    if (name.empty() || fromRoot || drive)
        return std::string(name);
    std::string full(currentFolder);
    if (full.empty() || separators.find(full.back()) == std::string_view::npos)
        full += separators.front();
    full += name;
    return full;
}

std::string changedExtension(std::string_view output, std::string_view input, bool toWav,
                             std::string_view separators)
{
    if (output.empty())
        return {};

    if (toWav) {
        std::string wav = withoutExtension(output, separators) + ".wav";
        // With input "tono.wav" and output "tono.mp3" the plain switch would name the input
        // itself, so the output becomes "tono_mp3.wav".
        if (wav == input)
            wav = withoutExtension(output, separators) + "_mp3.wav";
        return wav;
    }
    // Any "_mp3" in the output, not only the mark added above, makes the name be rebuilt from the
    // input.
    if (output.find("_mp3") != std::string_view::npos)
        return derivedOutputName(input, separators);
    return withoutExtension(output, separators) + ".mp3";
}

std::string extensionToAdd(std::string_view extension, bool caseCounts)
{
    std::string added(extension);
    if (caseCounts) {
        for (char& c : added) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return added;
}

std::string notAFileText(InputKind kind, std::string_view name)
{
    const std::string quoted = "\"" + std::string(name) + "\"";
    switch (kind) {
    case InputKind::File:
        return {};
    case InputKind::Folder:
        return quoted + " es una carpeta, no un archivo de audio";
    case InputKind::Special:
        return quoted + " no es un archivo normal, sino una tubería o un dispositivo";
    case InputKind::Missing:
        break;
    }
    return "El archivo no existe o la ruta especificada no es válida";
}

} // namespace nuxa
