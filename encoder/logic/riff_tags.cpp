#include "logic/riff_tags.h"

#include "logic/id3v2_read.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace nuxa::encoder {
namespace {

bool looksLikeChunkId(const std::uint8_t* id)
{
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    }
    return true;
}

std::string trimmed(const std::string& text)
{
    const std::size_t end = text.find_last_not_of(std::string(" \t\r\n\0", 5));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Chunks are padded to an even length, but some writers leave the pad byte out: where the
// padded place holds no chunk id and the unpadded one does, the writer was one of those.
std::uint64_t nextChunk(std::uint64_t bodyAt, std::uint64_t size, const std::uint8_t* idAt, std::uint64_t idAtOffset,
                        std::uint64_t end)
{
    const std::uint64_t padded = bodyAt + size + (size & 1);
    if ((size & 1) == 0 || idAt == nullptr)
        return padded;
    const std::uint64_t unpadded = padded - 1;
    if (unpadded < idAtOffset || padded + 4 > end || unpadded + 4 > end)
        return padded;
    const std::uint8_t* atPadded = idAt + (padded - idAtOffset);
    const std::uint8_t* atUnpadded = idAt + (unpadded - idAtOffset);
    return !looksLikeChunkId(atPadded) && looksLikeChunkId(atUnpadded) ? unpadded : padded;
}

void readInfoList(const std::uint8_t* body, std::size_t size, AudioTags& tags)
{
    const std::pair<const char*, std::string AudioTags::*> fields[] = {
        {"INAM", &AudioTags::title},  {"IART", &AudioTags::artist}, {"IPRD", &AudioTags::album},
        {"ICRD", &AudioTags::year},   {"ITRK", &AudioTags::track},  {"IPRT", &AudioTags::track},
        {"IGNR", &AudioTags::genre},  {"ICMT", &AudioTags::comment}};
    std::size_t at = 4; // past "INFO"
    while (size >= 8 && at <= size - 8) {
        const std::uint8_t* head = body + at;
        const std::uint32_t declared = little32(head + 4);
        const std::size_t textAt = at + 8;
        const std::size_t length = std::min<std::uint64_t>(declared, size - textAt);
        std::string text(reinterpret_cast<const char*>(body + textAt), length);
        text = trimmed(text.substr(0, text.find('\0')));
        for (const auto& [id, field] : fields) {
            if (std::memcmp(head, id, 4) == 0 && (tags.*field).empty())
                tags.*field = utf8TagText(text);
        }
        if (declared > size - textAt)
            break;
        at = static_cast<std::size_t>(nextChunk(textAt, declared, body, 0, size));
    }
}

// The chunk's body, capped by what the file holds and by kMaxTagChunkBytes.
std::vector<std::uint8_t> readBody(const ByteReader& readAt, std::uint64_t bodyAt, std::uint64_t declared,
                                   std::uint64_t fileBytes)
{
    const std::uint64_t available = bodyAt < fileBytes ? fileBytes - bodyAt : 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({declared, available, kMaxTagChunkBytes}));
    std::vector<std::uint8_t> body(want);
    body.resize(want ? readAt(bodyAt, body.data(), want) : 0);
    return body;
}

} // namespace

AudioTags RiffTags::merged() const
{
    return id3 ? preferringFirst(*id3, listInfo) : listInfo;
}

std::optional<RiffTags> readRiffTags(const ByteReader& readAt, std::uint64_t fileBytes)
{
    std::uint8_t head[12];
    if (fileBytes < sizeof head || readAt(0, head, sizeof head) != sizeof head || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", 4) != 0)
        return std::nullopt;

    RiffTags tags;
    std::optional<std::uint64_t> ds64DataBytes;
    std::uint64_t offset = 12;
    // As for the header walk: each step moves forward, and the bound keeps a file of millions
    // of empty chunks from costing as many reads.
    constexpr int kMaxChunks = 4096;
    std::uint8_t chunk[8 + 4 + 24];
    for (int seen = 0; seen < kMaxChunks && offset + 8 <= fileBytes; ++seen) {
        const std::size_t got = readAt(offset, chunk, sizeof chunk);
        if (got < 8)
            break;
        std::uint64_t size = little32(chunk + 4);
        const std::uint64_t bodyAt = offset + 8;
        if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 24 && got >= 8 + 24) {
            ds64DataBytes = little64(chunk + 8 + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (rf64 && size == 0xFFFFFFFFu && ds64DataBytes)
                size = *ds64DataBytes;
            else if (size == 0 || size == 0xFFFFFFFFu)
                break; // left open by a streaming writer: the audio runs to the end
        } else if (std::memcmp(chunk, "LIST", 4) == 0 && got >= 12 && std::memcmp(chunk + 8, "INFO", 4) == 0) {
            const std::vector<std::uint8_t> body = readBody(readAt, bodyAt, size, fileBytes);
            readInfoList(body.data(), body.size(), tags.listInfo);
        } else if ((std::memcmp(chunk, "id3 ", 4) == 0 || std::memcmp(chunk, "ID3 ", 4) == 0) && !tags.id3) {
            const std::vector<std::uint8_t> body = readBody(readAt, bodyAt, size, fileBytes);
            tags.id3 = readId3v2Tag(body.data(), body.size());
        }
        if (size > fileBytes - bodyAt)
            break;
        std::uint8_t next[5] = {};
        const std::uint64_t padded = bodyAt + size + (size & 1);
        const std::uint64_t nextAt = padded - (size & 1);
        const bool readNext = (size & 1) && readAt(nextAt, next, sizeof next) == sizeof next;
        offset = nextChunk(bodyAt, size, readNext ? next : nullptr, nextAt, fileBytes);
    }
    return tags;
}

std::optional<RiffTags> readRiffTags(const std::uint8_t* bytes, std::size_t size)
{
    const ByteReader inMemory = memoryReader(bytes, size);
    return readRiffTags(inMemory, size);
}

} // namespace nuxa::encoder
