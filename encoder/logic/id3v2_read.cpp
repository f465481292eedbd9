/*
 * Reads the seven plain fields of an ID3v2.2, 2.3 or 2.4 tag held in memory. readId3v2Tag checks
 * the header, undoes whole-tag unsynchronisation for versions before 2.4, and skips any extended
 * header. readFrames then walks the frames and hands each body to Reader, which keeps the first
 * title, artist, album, year, track and genre frame it sees and chooses one comment. Text bodies
 * are decoded from their encoding byte into UTF-8. Afterwards the v2.4 numeric genre is given
 * parentheses and every field loses its trailing whitespace. The result is empty (nullopt) when no
 * tag is there.
 */
#include "logic/id3v2_read.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace nuxa::encoder {
namespace {

// "ID3", two version bytes, one flags byte and four seven-bit size bytes.
constexpr std::size_t kHeaderBytes = 10;

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::uint32_t bigEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Four bytes of seven bits each; empty when a byte has its top bit set.
std::optional<std::uint32_t> syncSafe(const std::uint8_t* p)
{
    // 00 00 02 2C gives 2*128 + 44 = 300.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80)
            return std::nullopt;
        value = (value << 7) | p[i];
    }
    return value;
}

// Undoes the unsynchronisation scheme: every 0xFF 0x00 pair was a lone 0xFF.
std::vector<std::uint8_t> resynchronised(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        // FF 00 FF 00 becomes FF FF; an FF at the very end is kept as it is.
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00)
            ++i;
    }
    return out;
}

enum class Encoding { Latin1 = 0, Utf16 = 1, Utf16BigEndian = 2, Utf8 = 3 };

// Latin-1 or UTF-8 texts, split at their zero bytes.
std::vector<std::string> decodeByteTexts(Encoding encoding, const std::uint8_t* p, std::size_t size)
{
    // Starts with one text, so a body with no zero byte yields one text. The loop runs to i ==
    // size to flush the last text.
    std::vector<std::string> texts(1);
    std::string raw;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && p[i] != 0) {
            raw.push_back(char(p[i]));
            continue;
        }
        if (encoding == Encoding::Utf8) {
            texts.back() = utf8TagText(raw); // Latin-1 where a writer got it wrong
        } else {
            for (unsigned char c : raw)
                appendUtf8(texts.back(), c);
        }
        raw.clear();
        // A new text is opened only after a zero byte, so "A\0B\0" yields "A", "B", "", and
        // decodeTexts drops the final empty text.
        if (i < size)
            texts.emplace_back();
    }
    return texts;
}

// UTF-16 texts, split at their zero units; each may carry its own byte order mark, and a
// surrogate without its pair becomes U+FFFD.
std::vector<std::string> decodeUtf16Texts(Encoding encoding, const std::uint8_t* p, std::size_t size)
{
    std::vector<std::string> texts(1);
    // Encoding 1 reads little-endian until a mark says otherwise. A mark read as FFFE means the
    // bytes are big-endian, so the order flips for the rest of the body.
    bool bigEndianUnits = encoding == Encoding::Utf16BigEndian;
    bool atTextStart = true;
    char32_t high = 0;
    const auto dropUnpaired = [&] {
        if (high)
            appendUtf8(texts.back(), 0xFFFD);
        high = 0;
    };
    // An odd trailing byte is ignored.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char32_t unit = bigEndianUnits ? char32_t(p[i] << 8 | p[i + 1]) : char32_t(p[i] | p[i + 1] << 8);
        // A mark counts only at the start of a text and only for encoding 1. Elsewhere FEFF passes
        // through as a character.
        if (atTextStart && encoding == Encoding::Utf16 && (unit == 0xFEFF || unit == 0xFFFE)) {
            if (unit == 0xFFFE)
                bigEndianUnits = !bigEndianUnits;
            atTextStart = false;
            continue;
        }
        atTextStart = false;
        if (unit == 0) {
            dropUnpaired();
            texts.emplace_back();
            atTextStart = true;
        } else if (unit >= 0xD800 && unit < 0xDC00) {
            dropUnpaired();
            high = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low
            // surrogate with no high one before it becomes U+FFFD.
            appendUtf8(texts.back(), high ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD);
            high = 0;
        } else {
            dropUnpaired();
            appendUtf8(texts.back(), unit);
        }
    }
    dropUnpaired();
    return texts;
}

// The texts of a frame body in its encoding, split at their terminators; a final empty text
// (a terminator at the end) is dropped.
std::vector<std::string> decodeTexts(Encoding encoding, const std::uint8_t* p, std::size_t size)
{
    std::vector<std::string> texts = encoding == Encoding::Latin1 || encoding == Encoding::Utf8
                                         ? decodeByteTexts(encoding, p, size)
                                         : decodeUtf16Texts(encoding, p, size);
    // Only the last empty text is dropped; earlier empty texts stay, and joined skips them.
    if (texts.size() > 1 && texts.back().empty())
        texts.pop_back();
    return texts;
}

std::string joined(const std::vector<std::string>& texts)
{
    // Joins the values of a multi-value frame: "Rock", "", "Pop" gives "Rock/Pop".
    std::string out;
    for (const std::string& text : texts) {
        if (text.empty())
            continue;
        if (!out.empty())
            out += '/';
        out += text;
    }
    return out;
}

struct Reader {
    int major = 0;
    AudioTags tags;
    // Lets a later comment with no description replace one that has a description.
    bool commentFromDescribed = false; // the comment so far is one with a description

    void textFrame(std::string* field, const std::uint8_t* body, std::size_t size)
    {
        // The first frame of each kind wins, and an encoding byte above 3 makes the frame be
        // ignored.
        if (size < 1 || body[0] > 3 || !field->empty())
            return;
        *field = joined(decodeTexts(Encoding(body[0]), body + 1, size - 1));
    }

    void commentFrame(const std::uint8_t* body, std::size_t size)
    {
        // A comment body is the encoding byte, a three-byte language, the description and the
        // text. Once a comment with no description is held, all later comments are ignored.
        if (size < 4 || body[0] > 3 || (!tags.comment.empty() && !commentFromDescribed))
            return;
        const std::vector<std::string> texts = decodeTexts(Encoding(body[0]), body + 4, size - 4);
        const std::string description = texts.size() > 1 ? texts[0] : std::string();
        const std::string text = texts.size() > 1 ? texts[1] : std::string();
        // iTunes keeps its loudness and gapless figures in comments of its own.
        if (text.empty() || description.rfind("iTun", 0) == 0)
            return;
        if (description.empty()) {
            tags.comment = text;
            commentFromDescribed = false;
        } else if (tags.comment.empty()) {
            tags.comment = text;
            commentFromDescribed = true;
        }
    }

    void frame(const std::string& id, const std::uint8_t* body, std::size_t size)
    {
        // The three-letter IDs are the ID3v2.2 names. TDRC's whole date goes into year.
        if (id == "TIT2" || id == "TT2")
            textFrame(&tags.title, body, size);
        else if (id == "TPE1" || id == "TP1")
            textFrame(&tags.artist, body, size);
        else if (id == "TALB" || id == "TAL")
            textFrame(&tags.album, body, size);
        else if (id == "TYER" || id == "TYE" || id == "TDRC")
            textFrame(&tags.year, body, size);
        else if (id == "TRCK" || id == "TRK")
            textFrame(&tags.track, body, size);
        else if (id == "TCON" || id == "TCO")
            textFrame(&tags.genre, body, size);
        else if (id == "COMM" || id == "COM")
            commentFrame(body, size);
    }
};

bool validFrameId(const std::uint8_t* id, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (!std::isupper(id[i]) && !std::isdigit(id[i]))
            return false;
    }
    return true;
}

// ID3v2.4 lists genres by number without the parentheses ID3v2.3 puts around them.
std::string genreForVersion23(const std::string& genre)
{
    // "17" becomes "(17)"; "Rock", "(17)" and numbers of four or more digits stay as they are.
    if (genre.empty() || genre.size() > 3)
        return genre;
    for (char c : genre) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return genre;
    }
    return "(" + genre + ")";
}

std::string trimmed(const std::string& text)
{
    // Removes trailing whitespace only: "Title \n" gives "Title", and leading spaces are kept.
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void readFrames(Reader& reader, const std::uint8_t* data, std::size_t size, bool unsyncEveryFrame)
{
    const int major = reader.major;
    // ID3v2.2 frames have a three-byte ID and a three-byte size with no flags. Versions 2.3 and
    // 2.4 have a four-byte ID, a four-byte size and two flag bytes.
    const std::size_t idBytes = major == 2 ? 3 : 4;
    const std::size_t headerBytes = major == 2 ? 6 : 10;
    std::size_t at = 0;
    // at never passes size, because it only moves to a body end that was checked against size, so
    // the subtraction cannot wrap.
    while (size - at >= headerBytes) {
        const std::uint8_t* head = data + at;
        if (head[0] == 0 || !validFrameId(head, idBytes))
            return; // padding, or bytes that are no frame: nothing after them can be trusted
        std::uint32_t frameSize = 0;
        if (major == 2) {
            frameSize = bigEndian(head + 3, 3);
        } else if (major == 3) {
            frameSize = bigEndian(head + 4, 4);
        } else {
            // Some writers put a plain number where ID3v2.4 asks for seven bits a byte.
            const auto safe = syncSafe(head + 4);
            // Bytes 00 00 00 80 are not valid seven-bit values, so they are read as a plain 128.
            frameSize = safe ? *safe : bigEndian(head + 4, 4);
        }
        const std::size_t bodyAt = at + headerBytes;
        // A frame that runs past the tag ends the walk; the frames before it are kept.
        if (frameSize > size - bodyAt)
            return;
        const std::string id(reinterpret_cast<const char*>(head), idBytes);
        const std::uint8_t* body = data + bodyAt;
        std::size_t bodySize = frameSize;
        // at moves past the frame before any skip, so each continue goes on to the next frame.
        at = bodyAt + frameSize;

        std::vector<std::uint8_t> plain;
        if (major == 3) {
            const std::uint8_t format = head[9];
            if (format & 0xC0) // compressed or encrypted
                continue;
            // In version 2.3 the flags mean 0x80 compressed, 0x40 encrypted and 0x20 grouped.
            if (format & 0x20) { // a group byte before the body
                if (bodySize < 1)
                    continue;
                ++body;
                --bodySize;
            }
        } else if (major == 4) {
            const std::uint8_t format = head[9];
            if (format & 0x0C) // compressed or encrypted
                continue;
            std::size_t skip = 0;
            // Version 2.4 flags: 0x40 group byte, 0x08 compressed, 0x04 encrypted, 0x02
            // unsynchronised, 0x01 four-byte data length. The two prefixes are skipped before
            // resynchronising.
            if (format & 0x40)
                skip += 1;
            if (format & 0x01)
                skip += 4; // the data length indicator
            if (skip > bodySize)
                continue;
            body += skip;
            bodySize -= skip;
            if ((format & 0x02) || unsyncEveryFrame) {
                plain = resynchronised(body, bodySize);
                // plain is declared in the loop body, so the resynchronised bytes stay alive until
                // reader.frame returns.
                body = plain.data();
                bodySize = plain.size();
            }
        }
        reader.frame(id, body, bodySize);
    }
}

} // namespace

std::optional<AudioTags> readId3v2Tag(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderBytes || std::memcmp(data, "ID3", 3) != 0)
        return std::nullopt;
    const int major = data[3];
    const std::uint8_t flags = data[5];
    const auto declared = syncSafe(data + 6);
    // The revision byte may not be 0xFF, and the tag size must be a valid seven-bit number.
    if (major < 2 || major > 4 || data[4] == 0xFF || !declared)
        return std::nullopt;
    if (major == 2 && (flags & 0x40)) // ID3v2.2 defined compression but never how to undo it
        return std::nullopt;
    // The declared size is clamped to the bytes given, so a cut-off buffer is still read up to its
    // end.
    const std::size_t tagBytes = std::min<std::size_t>(*declared, size - kHeaderBytes);
    const std::uint8_t* body = data + kHeaderBytes;
    std::size_t bodySize = tagBytes;

    std::vector<std::uint8_t> plain;
    // Before version 2.4, unsynchronisation covers the whole tag, extended header included. In 2.4
    // it applies to each frame and is passed to readFrames.
    if (major < 4 && (flags & 0x80)) {
        plain = resynchronised(body, bodySize);
        body = plain.data();
        bodySize = plain.size();
    }
    if (major >= 3 && (flags & 0x40) && bodySize >= 4) {
        std::size_t extended = 0;
        if (major == 3) {
            // The version 2.3 size leaves out its own four bytes, so 4 is added. The 2.4 size
            // counts itself; if it is not seven-bit, the whole body is skipped and no frames are
            // read.
            extended = std::size_t(bigEndian(body, 4)) + 4;
        } else {
            const auto safe = syncSafe(body);
            extended = safe ? *safe : bodySize;
        }
        if (extended > bodySize)
            return AudioTags{};
        body += extended;
        bodySize -= extended;
    }

    Reader reader;
    reader.major = major;
    readFrames(reader, body, bodySize, major == 4 && (flags & 0x80));
    AudioTags& tags = reader.tags;
    // Version 2.4 genre numbers are rewritten in the 2.3 form, "(17)".
    if (major == 4)
        tags.genre = genreForVersion23(tags.genre);
    for (std::string* field :
         {&tags.title, &tags.artist, &tags.album, &tags.year, &tags.track, &tags.genre, &tags.comment})
        *field = trimmed(*field);
    return tags;
}

} // namespace nuxa::encoder
