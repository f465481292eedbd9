#include "logic/riff_tags.h"

#include "logic/id3v2_read.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace nuxa::encoder {
namespace {

constexpr int kMaxChunks = 4096;

std::string trimmed(const std::string& text)
{
    const std::size_t end = text.find_last_not_of(std::string(" \t\r\n\0", 5));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Bytes cut at an arbitrary place may end inside a UTF-8 character: its first bytes go too, so
// the rest still reads as UTF-8.
void dropCutCharacter(std::string& text)
{
    std::size_t lead = text.size();
    for (int back = 0; back < 3 && lead > 0 && (std::uint8_t(text[lead - 1]) & 0xC0) == 0x80; ++back)
        --lead;
    if (lead == 0)
        return;
    const auto first = std::uint8_t(text[lead - 1]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length > 1 && text.size() - (lead - 1) < length)
        text.resize(lead - 1);
}

struct InfoField {
    const char* id;
    std::string AudioTags::*text;
    const char* name; // as the user reads it
};

const InfoField kInfoFields[] = {
    {"INAM", &AudioTags::title, "título"},  {"IART", &AudioTags::artist, "artista"},
    {"IPRD", &AudioTags::album, "álbum"},   {"ICRD", &AudioTags::year, "año"},
    {"ITRK", &AudioTags::track, "pista"},   {"IPRT", &AudioTags::track, "pista"},
    {"IGNR", &AudioTags::genre, "género"},  {"ICMT", &AudioTags::comment, "comentario"}};

// One text of the LIST/INFO chunk: `length` bytes at `at`, of which at most kMaxTagChunkBytes
// are read; a text longer than that is noted in `cut`.
std::string readInfoText(const ByteReader& readAt, std::uint64_t at, std::uint64_t length, const InfoField& field,
                         std::vector<CutText>& cut)
{
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxTagChunkBytes)), '\0');
    text.resize(text.empty() ? 0 : readAt(at, reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) {
        text.resize(end);
    } else if (text.size() < length) {
        dropCutCharacter(text);
        cut.push_back(CutText{field.text, std::string(field.name) + " (" + field.id + ")", length, text.size()});
    }
    return utf8TagText(trimmed(text));
}

// The LIST/INFO chunk's texts, each read where it lies: a chunk of any length costs no more
// memory than its texts kept.
void readInfoList(const ByteReader& readAt, std::uint64_t listAt, std::uint64_t listEnd, RiffTags& tags)
{
    std::uint64_t at = listAt + 4; // past "INFO"
    std::uint8_t head[8];
    for (int seen = 0; seen < kMaxChunks && at + 8 <= listEnd && readAt(at, head, sizeof head) == sizeof head;
         ++seen) {
        const std::uint64_t declared = little32(head + 4);
        const std::uint64_t textAt = at + 8;
        const std::uint64_t length = std::min(declared, listEnd - textAt);
        for (const InfoField& field : kInfoFields) {
            if (std::memcmp(head, field.id, 4) == 0 && (tags.listInfo.*field.text).empty())
                tags.listInfo.*field.text = readInfoText(readAt, textAt, length, field, tags.cut);
        }
        if (declared > listEnd - textAt)
            break;
        at = nextChunkAt(readAt, textAt, declared, listEnd);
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

std::vector<CutText> RiffTags::cutKept() const
{
    std::vector<CutText> kept;
    for (const CutText& c : cut) {
        if (!id3 || ((*id3).*c.text).empty())
            kept.push_back(c);
    }
    return kept;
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
            readInfoList(readAt, bodyAt, bodyAt + std::min(size, fileBytes - bodyAt), tags);
        } else if ((std::memcmp(chunk, "id3 ", 4) == 0 || std::memcmp(chunk, "ID3 ", 4) == 0) && !tags.id3) {
            const std::vector<std::uint8_t> body = readBody(readAt, bodyAt, size, fileBytes);
            tags.id3 = readId3v2Tag(body.data(), body.size());
        }
        if (size > fileBytes - bodyAt)
            break;
        offset = nextChunkAt(readAt, bodyAt, size, fileBytes);
    }
    return tags;
}

std::optional<RiffTags> readRiffTags(const std::uint8_t* bytes, std::size_t size)
{
    const ByteReader inMemory = memoryReader(bytes, size);
    return readRiffTags(inMemory, size);
}

} // namespace nuxa::encoder
