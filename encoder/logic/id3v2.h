#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuxa::encoder {

// The input's tags that an MP3 player shows, as UTF-8 text; empty where the input has none.
struct AudioTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string track;
    std::string genre;
    std::string comment;

    bool empty() const;
};

// Field by field the text of `preferred` where it has one, that of `fallback` otherwise.
AudioTags preferringFirst(const AudioTags& preferred, const AudioTags& fallback);

// Tag text as UTF-8: kept when it already is valid UTF-8, read as Latin-1 otherwise (what
// older writers put in a WAV's LIST/INFO chunk).
std::string utf8TagText(const std::string& bytes);

// A free-form text frame ("TXXX"): a description and its value.
struct UserText {
    std::string description;
    std::string value;
};

// An ID3v2.3 tag with a frame for every tag that is set, then the free-form texts, the software
// that made the file ("TSSE") when `software` is set, and zero padding up to `minBytes` in all.
// Each frame's text is Latin-1 when it can be, UTF-16 with a byte order mark otherwise. Empty
// when there is nothing to write.
std::vector<std::uint8_t> buildId3v2Tag(const AudioTags& tags, const std::vector<UserText>& userTexts,
                                        std::size_t minBytes = 0, const std::string& software = {});

} // namespace nuxa::encoder
