#include "logic/vorbis_comment.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace nuxa::encoder {
namespace {

// A comment block with cover art can be megabytes; the texts are read from what fits.
constexpr std::size_t kMaxBlockBytes = std::size_t(16) << 20;

std::string trimmed(const std::string& text)
{
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The second packet of the file's first logical stream.
std::optional<std::vector<std::uint8_t>> oggCommentPacket(const ByteReader& readAt, std::uint64_t fileBytes)
{
    std::vector<std::uint8_t> packet;
    int packetIndex = 0;
    std::optional<std::uint32_t> serial;
    std::uint64_t offset = 0;
    std::uint8_t header[27 + 255];
    // Every page moves forward by at least its header; the bound ends a walk through a file of
    // tiny pages long before it costs much.
    for (int pages = 0; pages < 65536 && offset + 27 <= fileBytes; ++pages) {
        if (readAt(offset, header, 27) != 27 || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
            return std::nullopt;
        const std::size_t segments = header[26];
        if (readAt(offset + 27, header + 27, segments) != segments)
            return std::nullopt;
        const std::uint32_t pageSerial = little32(header + 14);
        std::uint64_t dataAt = offset + 27 + segments;
        std::uint64_t pageBytes = 0;
        for (std::size_t s = 0; s < segments; ++s)
            pageBytes += header[27 + s];
        if (!serial)
            serial = pageSerial;
        if (pageSerial == *serial) {
            for (std::size_t s = 0; s < segments; ++s) {
                const std::size_t lacing = header[27 + s];
                if (packetIndex == 1 && lacing > 0 && packet.size() < kMaxBlockBytes) {
                    const std::size_t keep = std::min(lacing, kMaxBlockBytes - packet.size());
                    const std::size_t at = packet.size();
                    packet.resize(at + keep);
                    const std::size_t got = readAt(dataAt, packet.data() + at, keep);
                    if (got != keep) { // the file ends inside the packet: the texts that are whole
                        packet.resize(at + got);
                        return packet;
                    }
                }
                dataAt += lacing;
                if (lacing < 255) {
                    if (packetIndex == 1)
                        return packet;
                    ++packetIndex;
                }
            }
        }
        offset += 27 + segments + pageBytes;
    }
    return packetIndex == 1 && !packet.empty() ? std::optional(packet) : std::nullopt;
}

std::optional<AudioTags> oggComments(const ByteReader& readAt, std::uint64_t fileBytes)
{
    const auto packet = oggCommentPacket(readAt, fileBytes);
    if (!packet)
        return std::nullopt;
    static const char kVorbis[] = "\x03vorbis";
    static const char kOpus[] = "OpusTags";
    for (const char* magic : {kVorbis, kOpus}) {
        const std::size_t length = std::strlen(magic);
        if (packet->size() >= length && std::memcmp(packet->data(), magic, length) == 0)
            return readVorbisCommentBlock(packet->data() + length, packet->size() - length);
    }
    return std::nullopt;
}

std::optional<AudioTags> flacComments(const ByteReader& readAt, std::uint64_t fileBytes)
{
    std::uint8_t head[10];
    std::uint64_t offset = 0;
    // Some writers put an ID3v2 tag before the stream.
    if (readAt(0, head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0) {
        std::uint64_t size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (head[i] & 0x7F);
        offset = 10 + size + ((head[5] & 0x10) ? 10 : 0);
    }
    if (readAt(offset, head, 4) != 4 || std::memcmp(head, "fLaC", 4) != 0)
        return std::nullopt;
    offset += 4;
    constexpr int kVorbisCommentBlock = 4;
    for (int blocks = 0; blocks < 1024 && offset + 4 <= fileBytes; ++blocks) {
        if (readAt(offset, head, 4) != 4)
            return std::nullopt;
        const bool last = (head[0] & 0x80) != 0;
        const std::uint64_t length = (std::uint64_t(head[1]) << 16) | (std::uint64_t(head[2]) << 8) | head[3];
        const std::uint64_t bodyAt = offset + 4;
        if ((head[0] & 0x7F) == kVorbisCommentBlock) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>({length, fileBytes - bodyAt, kMaxBlockBytes}));
            std::vector<std::uint8_t> body(want);
            body.resize(want ? readAt(bodyAt, body.data(), want) : 0);
            return readVorbisCommentBlock(body.data(), body.size());
        }
        if (last)
            break;
        offset = bodyAt + length;
    }
    return std::nullopt;
}

} // namespace

AudioTags readVorbisCommentBlock(const std::uint8_t* data, std::size_t size)
{
    AudioTags tags;
    std::string description;
    if (size < 4)
        return tags;
    const std::uint32_t vendor = little32(data);
    if (vendor > size - 4 || size - 4 - vendor < 4)
        return tags;
    std::size_t at = 4 + vendor;
    const std::uint32_t count = little32(data + at);
    at += 4;
    const std::pair<const char*, std::string*> fields[] = {
        {"TITLE", &tags.title}, {"ARTIST", &tags.artist}, {"ALBUM", &tags.album},   {"DATE", &tags.year},
        {"TRACKNUMBER", &tags.track}, {"GENRE", &tags.genre}, {"COMMENT", &tags.comment}, {"DESCRIPTION", &description}};
    for (std::uint32_t i = 0; i < count && size - at >= 4; ++i) {
        const std::uint32_t length = little32(data + at);
        at += 4;
        if (length > size - at)
            break;
        const std::string entry(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = upper(entry.substr(0, equals));
        for (const auto& [wanted, field] : fields) {
            if (name == wanted && field->empty())
                *field = trimmed(utf8TagText(entry.substr(equals + 1)));
        }
    }
    if (tags.comment.empty())
        tags.comment = description;
    return tags;
}

std::optional<AudioTags> readVorbisComments(const ByteReader& readAt, std::uint64_t fileBytes)
{
    std::uint8_t magic[4];
    if (fileBytes < 4 || readAt(0, magic, 4) != 4)
        return std::nullopt;
    if (std::memcmp(magic, "OggS", 4) == 0)
        return oggComments(readAt, fileBytes);
    return flacComments(readAt, fileBytes);
}

std::optional<AudioTags> readVorbisComments(const std::uint8_t* bytes, std::size_t size)
{
    const ByteReader inMemory = memoryReader(bytes, size);
    return readVorbisComments(inMemory, size);
}

} // namespace nuxa::encoder
