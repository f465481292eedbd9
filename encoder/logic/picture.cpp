/*
 * Decides which of a file's pictures go into the MP3 and how warnings name them.
 * pictureMimeByContent tells the type from the leading bytes. picturesToCarry puts front covers
 * first, checks each picture against the size and type limits and fills in a missing MIME type.
 * folderCoverName picks a cover from a folder listing by a fixed order of base names and
 * extensions.
 */
#include "logic/picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace nuxa::encoder {
namespace {

// Lowers only ASCII letters, byte by byte, so the other bytes of a UTF-8 name stay as they are.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

bool startsWith(const std::uint8_t* bytes, std::size_t size, std::string_view magic)
{
    // The size check comes first, so memcmp never reads past a shorter buffer.
    return size >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// The ID3v2 picture types' names, as a warning names a picture without a description.
const char* typeName(std::uint8_t type)
{
    switch (type) {
    case 3:
        return "portada";
    case 4:
        return "contraportada";
    case 1:
    case 2:
        return "icono";
    case 6:
        return "etiqueta del disco";
    case 8:
        return "artista";
    default:
        return "imagen";
    }
}

} // namespace

std::optional<std::string> pictureMimeByContent(const std::uint8_t* bytes, std::size_t size)
{
    if (startsWith(bytes, size, "\xFF\xD8\xFF"))
        return "image/jpeg";
    if (startsWith(bytes, size, "\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (startsWith(bytes, size, "GIF87a") || startsWith(bytes, size, "GIF89a"))
        return "image/gif";
    return std::nullopt;
}

std::string pictureName(const Picture& picture)
{
    if (!picture.description.empty())
        return "\"" + picture.description + "\"";
    return typeName(picture.type);
}

std::vector<Picture> picturesToCarry(std::vector<Picture> pictures, const std::string& file,
                                     std::vector<std::string>& warnings)
{
    // Type 3 is the front cover. stable_partition moves covers ahead while keeping the file's
    // order within each group, so covers claim room under the total limit first.
    std::stable_partition(pictures.begin(), pictures.end(), [](const Picture& p) { return p.type == 3; });
    std::vector<Picture> kept;
    std::size_t total = 0;
    for (Picture& picture : pictures) {
        const std::string skipped = "Aviso: se omite la imagen " + pictureName(picture) + " de \"" + file + "\": ";
        const std::optional<std::string> mime = pictureMimeByContent(picture.bytes.data(), picture.bytes.size());
        if (picture.bytes.size() > kMostPictureBytes) {
            warnings.push_back(skipped + "ocupa más de 16 MiB.");
        } else if (!mime) {
            warnings.push_back(skipped + "no es una imagen JPEG, PNG ni GIF.");
        } else if (total + picture.bytes.size() > kMostPicturesBytes) {
            warnings.push_back(skipped + "las imágenes del archivo ocupan más de 64 MiB.");
        } else {
            if (picture.mime.empty())
                picture.mime = *mime;
            total += picture.bytes.size();
            kept.push_back(std::move(picture));
        }
    }
    return kept;
}

std::optional<std::string> folderCoverName(std::vector<std::string> names)
{
    static constexpr std::array<std::string_view, 4> kBases{"cover", "folder", "front", "albumart"};
    static constexpr std::array<std::string_view, 3> kExtensions{"jpg", "jpeg", "png"};
    // Sorting first makes the choice between names that differ only in case fall on the first in
    // byte order.
    std::sort(names.begin(), names.end());
    for (std::string_view base : kBases) {
        for (std::string_view extension : kExtensions) {
            const std::string wanted = std::string(base) + "." + std::string(extension);
            for (const std::string& name : names) {
                if (lowerCase(name) == wanted)
                    return name;
            }
        }
    }
    return std::nullopt;
}

} // namespace nuxa::encoder
