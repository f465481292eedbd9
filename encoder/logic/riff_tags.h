#pragma once

#include "logic/id3v2.h"
#include "logic/wav_layout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuxa::encoder {

// A text kept only in part: which ("comentario (ICMT)"), its length and what was kept of it.
struct CutText {
    std::string AudioTags::*text = nullptr;
    std::string field;
    std::uint64_t bytes = 0;
    std::uint64_t keptBytes = 0;
};

// The tags a RIFF/WAVE (or RF64) file keeps in its own chunks.
struct RiffTags {
    AudioTags listInfo;          // the LIST/INFO chunk's texts, each up to kMaxTagChunkBytes
    std::optional<AudioTags> id3; // the "id3 " chunk's ID3v2 tag, where there is one
    std::vector<CutText> cut;    // the LIST/INFO texts longer than that

    // Field by field the ID3v2 tag's text where it has one, the LIST/INFO text otherwise:
    // the tag is what taggers edit (the INFO chunk is often a stale copy written once, and
    // holds no encoding), so where the two disagree it is the newer.
    AudioTags merged() const;
    // The texts cut that merged() keeps: those the ID3v2 tag does not replace.
    std::vector<CutText> cutKept() const;
};

// The bytes read of a tag chunk at most: the texts come first in any real tag, and a picture
// after them may be megabytes that are not needed. A LIST/INFO text is read up to as many.
constexpr std::size_t kMaxTagChunkBytes = std::size_t(16) << 20;

// Walks every chunk of a RIFF/WAVE or RF64 file, the ones after the audio too. Sizes are
// checked against the file's length, and a chunk that runs past the end is read as far as it
// goes. Empty for anything that is not RIFF/WAVE or RF64.
std::optional<RiffTags> readRiffTags(const ByteReader& readAt, std::uint64_t fileBytes);

// The same over bytes in memory.
std::optional<RiffTags> readRiffTags(const std::uint8_t* bytes, std::size_t size);

} // namespace nuxa::encoder
