#include "logic/unreadable_input.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nuxa::encoder {
namespace {

struct Magic {
    std::size_t at;
    std::string_view bytes;
};

struct KnownKind {
    Magic first;
    Magic second; // empty: none
    FileSignature signature;
};

using namespace std::string_view_literals;

const KnownKind kKinds[] = {
    {{0, "RIFF"sv}, {8, "WAVE"sv}, {"un archivo WAV", true, true, false}},
    {{0, "RF64"sv}, {8, "WAVE"sv}, {"un archivo WAV", true, true, false}},
    {{0, "RIFX"sv}, {8, "WAVE"sv}, {"un archivo WAV", true, false, false}},
    {{0, "FORM"sv}, {8, "AIFF"sv}, {"un archivo AIFF", true, false, false}},
    {{0, "FORM"sv}, {8, "AIFC"sv}, {"un archivo AIFF", true, false, false}},
    {{0, "fLaC"sv}, {}, {"un archivo FLAC", true, false, false}},
    {{0, "OggS"sv}, {}, {"un archivo Ogg", true, false, false}},
    {{0, "caff"sv}, {}, {"un archivo CAF", true, false, false}},
    {{0, "riff\x2E\x91\xCF\x11"sv}, {}, {"un archivo Wave64", true, false, false}},
    {{0, ".snd"sv}, {}, {"un archivo AU", true, false, false}},
    {{0, "RIFF"sv}, {8, "AVI "sv}, {"un vídeo AVI", true, false, true}},
    {{0, "RIFF"sv}, {8, "WEBP"sv}, {"una imagen WebP", false, false, false}},
    {{4, "ftyp"sv}, {}, {"un archivo MP4 o M4A", true, false, true}},
    {{0, "\x1A\x45\xDF\xA3"sv}, {}, {"un archivo Matroska o WebM", true, false, true}},
    {{0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv}, {}, {"un archivo WMA o WMV", true, false, true}},
    {{0, "wvpk"sv}, {}, {"un archivo WavPack", true, false, true}},
    {{0, "MAC "sv}, {}, {"un archivo Monkey's Audio", true, false, true}},
    {{0, "ID3"sv}, {}, {"un archivo MP3", true, false, true}},
    {{0, "MThd"sv}, {}, {"un archivo MIDI", false, false, false}},
    {{0, "%PDF"sv}, {}, {"un documento PDF", false, false, false}},
    {{0, "\x89PNG\r\n\x1A\n"sv}, {}, {"una imagen PNG", false, false, false}},
    {{0, "\xFF\xD8\xFF"sv}, {}, {"una imagen JPEG", false, false, false}},
    {{0, "GIF8"sv}, {}, {"una imagen GIF", false, false, false}},
    {{0, "PK\x03\x04"sv}, {}, {"un archivo ZIP", false, false, false}},
    {{0, "\x1F\x8B"sv}, {}, {"un archivo comprimido con gzip", false, false, false}},
    {{0, "\x7F" "ELF"sv}, {}, {"un programa", false, false, false}},
};

bool holds(const std::uint8_t* head, std::size_t size, const Magic& magic)
{
    return magic.bytes.empty() ||
           (magic.at + magic.bytes.size() <= size && std::memcmp(head + magic.at, magic.bytes.data(), magic.bytes.size()) == 0);
}

// No control characters but line breaks and tabs: what text is made of, in any of the
// encodings that keep ASCII as it is.
bool looksLikeText(const std::uint8_t* head, std::size_t size)
{
    if (size == 0)
        return false;
    const std::size_t counted = std::min<std::size_t>(size, 512);
    const bool printable = std::all_of(head, head + counted, [](std::uint8_t c) {
        return c >= 0x20 ? c != 0x7F : c == '\n' || c == '\r' || c == '\t';
    });
    return printable;
}

std::string withoutFullStop(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

} // namespace

std::optional<FileSignature> signatureOf(const std::uint8_t* head, std::size_t size)
{
    for (const KnownKind& kind : kKinds) {
        if (holds(head, size, kind.first) && holds(head, size, kind.second))
            return kind.signature;
    }
    if (looksLikeText(head, size))
        return FileSignature{"un archivo de texto", false, false, false};
    return std::nullopt;
}

Problem unreadableInputProblem(const std::string& path, LibraryRefusal refusal, const std::string& libraryText,
                               const std::uint8_t* head, std::size_t size, const std::optional<WavLayout>& layout)
{
    if (refusal == LibraryRefusal::SystemError)
        return Problem{Failure::InputNotReadable, path};
    const std::optional<FileSignature> signature = signatureOf(head, size);
    if (signature && signature->wav) {
        if (!layout)
            return Problem{Failure::InputDamaged, path, 0, {signature->name}};
        if (layout->channels == 0)
            return Problem{Failure::InputBadHeader, path};
    }
    if (signature && signature->ffmpeg)
        return Problem{Failure::InputDamaged, path, 0, {signature->name}};
    if (refusal == LibraryRefusal::Unrecognised && !(signature && signature->audioWeRead)) {
        if (signature)
            return Problem{Failure::InputLooksLike, path, 0, {signature->name}};
        return Problem{Failure::InputUnknownFormat, path};
    }
    const std::string reason = withoutFullStop(libraryText);
    if (signature)
        return Problem{Failure::InputNotReadAs, path, 0, {signature->name, reason}};
    return Problem{Failure::InputNotAudio, path, 0, {reason}};
}

} // namespace nuxa::encoder
