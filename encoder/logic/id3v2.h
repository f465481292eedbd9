#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuxa::encoder {

// A tag beyond the seven every player shows, by the name TagLib's property maps give it (as a
// Vorbis comment names it, in capitals: "ALBUMARTIST", "DISCNUMBER", "MUSICBRAINZ_ALBUMID",
// "COMMENT:<description>"...), with its values as UTF-8 text.
struct TagField {
    std::string name;
    std::vector<std::string> values;
};

// An embedded picture: its ID3v2 picture type (3, the front cover), MIME type, description and
// its bytes as the file holds them.
struct Picture {
    std::uint8_t type = 3;
    std::string mime;
    std::string description;
    std::vector<std::uint8_t> bytes;
};

// The input's tags, as UTF-8 text; empty where the input has none.
struct AudioTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;       // the date, as the file gives it ("2021", "2021-06-01")
    std::string track;      // "7" or "7/12"
    std::string genre;
    std::string comment;
    std::vector<TagField> fields;   // every other tag, in the file's order
    std::vector<Picture> pictures;  // the front cover first

    bool empty() const;
};

// Field by field the text of `preferred` where it has one, that of `fallback` otherwise; the
// other fields of both (those of `preferred` first), and the pictures of `preferred` where it
// has any, else those of `fallback`.
AudioTags preferringFirst(const AudioTags& preferred, const AudioTags& fallback);

// Tag text as UTF-8: kept when it already is valid UTF-8, read as Latin-1 otherwise (what
// older writers put in a WAV's LIST/INFO chunk).
std::string utf8TagText(const std::string& bytes);

// A free-form text frame ("TXXX"): a description and its value.
struct UserText {
    std::string description;
    std::string value;
};

// An ID3v2.3 tag with a frame for every tag that is set (the other fields mapped to frames as
// MusicBrainz Picard maps them, see id3v2_fields.h), then the pictures as APIC frames, the
// free-form texts, the software that made the file ("TSSE") when `software` is set, and zero
// padding up to `minBytes` in all. Each frame's text is Latin-1 when it can be, UTF-16 with a
// byte order mark otherwise. Empty when there is nothing to write.
std::vector<std::uint8_t> buildId3v2Tag(const AudioTags& tags, const std::vector<UserText>& userTexts,
                                        std::size_t minBytes = 0, const std::string& software = {});

} // namespace nuxa::encoder
