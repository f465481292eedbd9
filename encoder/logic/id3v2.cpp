/*
 * Builds ID3v2.3 tags from AudioTags and turns tag text into UTF-8. buildId3v2Tag writes the seven
 * plain fields first, then sends each other field through id3v23TargetOf and putField, then
 * pictures, free-form texts and TSSE. Every frame body is made by putTextFrame or putPicture and
 * wrapped by putFrame. Text is first passed through utf8TagText, decoded to code points, and
 * written as Latin-1 or UTF-16 for each frame. The Written set is shared by all putField calls, so
 * each field-made frame identity is written at most once.
 */
#include "logic/id3v2.h"

#include "logic/id3v2_fields.h"

#include <cctype>
#include <optional>
#include <set>

namespace nuxa::encoder {
namespace {

// The code points of valid UTF-8 text; empty for anything else.
std::optional<std::u32string> decodeUtf8(const std::string& text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the number of continuation bytes: 0xxxxxxx none, 110xxxxx
        // one, 1110xxxx two, 11110xxx three. Any other lead, such as a stray continuation byte,
        // rejects the whole text.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        // Rejects a sequence cut off by the end: a lead that needs three more bytes fails when
        // only two bytes follow it.
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra))
            return std::nullopt;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next >> 6) != 2)
                return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and surrogates. C0 80 decodes to 0, which
        // is below the two-byte minimum 0x80, so it fails; C3 A9 gives 0xE9 and passes.
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        out.push_back(code);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::u32string codePoints(const std::string& utf8)
{
    // utf8TagText returns only valid UTF-8, so the decode succeeds for any input.
    return decodeUtf8(utf8TagText(utf8)).value_or(std::u32string());
}

bool fitsLatin1(const std::u32string& text)
{
    for (char32_t c : text) {
        if (c > 0xFF)
            return false;
    }
    return true;
}

// Appends the text in the frame's encoding, with the terminator when asked.
void putText(std::vector<std::uint8_t>& out, const std::u32string& text, bool utf16, bool terminate)
{
    if (!utf16) {
        out.insert(out.end(), text.begin(), text.end());
        if (terminate)
            out.push_back(0);
        return;
    }
    const auto unit = [&out](char32_t u) {
        out.push_back(std::uint8_t(u & 0xFF));
        out.push_back(std::uint8_t(u >> 8));
    };
    // Each text gets its own byte order mark, written FF FE, so a frame holding a description and
    // a value carries two marks.
    unit(0xFEFF); // little-endian, as the mark says
    for (char32_t c : text) {
        if (c < 0x10000) {
            unit(c);
        } else {
            // Code points past U+FFFF become a surrogate pair. For U+1F600, 0x1F600 - 0x10000 =
            // 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 +
            // 0x200 = 0xDE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    if (terminate)
        unit(0);
}

void putFrame(std::vector<std::uint8_t>& tag, const char* id, const std::vector<std::uint8_t>& body)
{
    // Frame header: the four-byte ID, the body size as a plain big-endian 32-bit number (not seven
    // bits a byte), and two zero flag bytes. A 300-byte body gives 00 00 01 2C.
    tag.insert(tag.end(), id, id + 4);
    const std::size_t size = body.size();
    for (int shift = 24; shift >= 0; shift -= 8)
        tag.push_back(std::uint8_t(size >> shift));
    tag.push_back(0);
    tag.push_back(0);
    tag.insert(tag.end(), body.begin(), body.end());
}

// A frame of one or more texts that share its encoding; `prefix` goes between the encoding
// byte and the texts (the comment's language and description are of that kind).
void putTextFrame(std::vector<std::uint8_t>& tag, const char* id, const std::vector<std::string>& texts,
                  const std::vector<std::uint8_t>& prefix = {})
{
    std::vector<std::u32string> decoded;
    bool utf16 = false;
    for (const std::string& text : texts) {
        decoded.push_back(codePoints(text));
        // One text outside Latin-1 switches the whole frame to UTF-16, because the single encoding
        // byte covers every text in the frame.
        utf16 = utf16 || !fitsLatin1(decoded.back());
    }
    std::vector<std::uint8_t> body{std::uint8_t(utf16 ? 1 : 0)};
    body.insert(body.end(), prefix.begin(), prefix.end());
    for (std::size_t i = 0; i < decoded.size(); ++i)
        putText(body, decoded[i], utf16, i + 1 < decoded.size());
    putFrame(tag, id, body);
}

// ID3v2.3 only knows a year.
std::string yearOf(const std::string& date)
{
    // Keeps the four leading digits: "2021-06-01" gives "2021", while "06/2021" gives empty text,
    // which writes no frame.
    if (date.size() < 4)
        return {};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(date[i])))
            return {};
    }
    return date.substr(0, 4);
}

std::string joinedValues(const TagField& field, const char* separator)
{
    std::string text;
    for (const std::string& value : field.values) {
        if (value.empty())
            continue;
        if (!text.empty())
            text += separator;
        text += value;
    }
    return text;
}

// The frames' identities written so far ("TPE2", "TXXX:MusicBrainz Album Id"): ID3v2.3 allows
// one text frame of each kind, one TXXX of each description.
using Written = std::set<std::string>;

void putField(std::vector<std::uint8_t>& frames, const TagField& field, Written& written)
{
    const Id3Target target = id3v23TargetOf(field.name);
    const bool long_ = target.kind == Id3FrameKind::Comment || target.kind == Id3FrameKind::Lyrics;
    std::string text = joinedValues(field, long_ ? "\n" : "/");
    if (target.kind == Id3FrameKind::Year)
        text = yearOf(text);
    // The key is the frame plus its description, so TXXX frames with different descriptions all go
    // in, but a second TPE2 is dropped. Empty text returns before inserting, so it claims no key.
    if (text.empty() || !written.insert(target.frame + ":" + target.description).second)
        return;
    const std::vector<std::uint8_t> language{'X', 'X', 'X'};
    switch (target.kind) {
    case Id3FrameKind::Text:
    case Id3FrameKind::Year:
        putTextFrame(frames, target.frame.c_str(), {text});
        break;
    case Id3FrameKind::UserText:
        putTextFrame(frames, "TXXX", {target.description, text});
        break;
    case Id3FrameKind::Comment:
    case Id3FrameKind::Lyrics:
        putTextFrame(frames, target.frame.c_str(), {target.description, text}, language);
        break;
    case Id3FrameKind::Identifier: {
        // An owner and up to 64 bytes of identifier, no encoding byte.
        std::vector<std::uint8_t> body(target.description.begin(), target.description.end());
        body.push_back(0);
        body.insert(body.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(text.size(), 64)));
        putFrame(frames, "UFID", body);
        break;
    }
    }
}

// An attached picture: its MIME type in ASCII, its type, its description and its bytes as given.
void putPicture(std::vector<std::uint8_t>& frames, const Picture& picture)
{
    const std::u32string description = codePoints(picture.description);
    const bool utf16 = !fitsLatin1(description);
    std::vector<std::uint8_t> body{std::uint8_t(utf16 ? 1 : 0)};
    for (char c : picture.mime) {
        if (c > 0x20 && c < 0x7F)
            body.push_back(std::uint8_t(c));
    }
    body.push_back(0);
    body.push_back(picture.type);
    putText(body, description, utf16, true);
    body.insert(body.end(), picture.bytes.begin(), picture.bytes.end());
    putFrame(frames, "APIC", body);
}

} // namespace

bool AudioTags::empty() const
{
    return title.empty() && artist.empty() && album.empty() && year.empty() && track.empty() && genre.empty() &&
           comment.empty() && fields.empty() && pictures.empty();
}

AudioTags preferringFirst(const AudioTags& preferred, const AudioTags& fallback)
{
    AudioTags out = preferred;
    for (std::string AudioTags::*field : {&AudioTags::title, &AudioTags::artist, &AudioTags::album, &AudioTags::year,
                                          &AudioTags::track, &AudioTags::genre, &AudioTags::comment}) {
        if ((out.*field).empty())
            out.*field = fallback.*field;
    }
    // A fallback field is added only when preferred has no field of that name. Two fallback fields
    // that share a name both come along.
    for (const TagField& field : fallback.fields) {
        bool known = false;
        for (const TagField& have : preferred.fields)
            known = known || have.name == field.name;
        if (!known)
            out.fields.push_back(field);
    }
    if (out.pictures.empty())
        out.pictures = fallback.pictures;
    return out;
}

std::string utf8TagText(const std::string& bytes)
{
    // Valid UTF-8 comes back unchanged. Any other input is read byte by byte as Latin-1, so 0xE9
    // becomes C3 A9.
    if (decodeUtf8(bytes))
        return bytes;
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::vector<std::uint8_t> buildId3v2Tag(const AudioTags& tags, const std::vector<UserText>& userTexts,
                                        std::size_t minBytes, const std::string& software)
{
    std::vector<std::uint8_t> frames;
    const std::pair<const char*, std::string> plain[] = {
        {"TIT2", tags.title}, {"TPE1", tags.artist}, {"TALB", tags.album}, {"TYER", yearOf(tags.year)},
        {"TRCK", tags.track}, {"TCON", tags.genre}};
    for (const auto& [id, text] : plain) {
        if (!text.empty())
            putTextFrame(frames, id, {text});
    }
    if (!tags.comment.empty())
        putTextFrame(frames, "COMM", {std::string(), tags.comment}, {'X', 'X', 'X'});
    // COMM with an empty description is marked as written from the start. A field named plain
    // COMMENT therefore never adds a frame, even when tags.comment is empty; described comments
    // still go in.
    Written written{"COMM:"};
    for (const TagField& field : tags.fields)
        putField(frames, field, written);
    for (const Picture& picture : tags.pictures)
        putPicture(frames, picture);
    for (const UserText& user : userTexts)
        putTextFrame(frames, "TXXX", {user.description, user.value});
    if (!software.empty())
        putTextFrame(frames, "TSSE", {software});
    // The empty check comes before padding, so minBytes alone never produces a tag.
    if (frames.empty())
        return {};

    constexpr std::size_t kHeaderBytes = 10;
    // minBytes counts the ten-byte header. With minBytes 4096 and 500 bytes of frames, the frames
    // are padded with zeros to 4086, for a 4096-byte tag.
    if (frames.size() + kHeaderBytes < minBytes)
        frames.resize(minBytes - kHeaderBytes, 0);
    std::vector<std::uint8_t> tag{'I', 'D', '3', 3, 0, 0};
    const std::size_t size = frames.size(); // seven bits a byte, so no byte looks like a frame sync
    // The size leaves out the header and uses seven bits in each of four bytes: 4086 = 31*128 +
    // 118 gives 00 00 1F 76.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(std::uint8_t((size >> shift) & 0x7F));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

} // namespace nuxa::encoder
