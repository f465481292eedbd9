#pragma once

#include "logic/id3v2.h"

#include <string>
#include <vector>

namespace nuxa::encoder {

// A file's tags and pictures as TagLib reads them, by what the file is whatever its name: FLAC,
// Ogg Vorbis, Opus and FLAC, MP4/M4A, ASF/WMA, MP3, WAV and AIFF (their ID3 chunks), APE, WavPack
// and TTA. Pictures come as the file holds them (see picturesToCarry for what is kept).
struct FileTags {
    bool read = false;          // TagLib knows the format and read the file
    AudioTags tags;
    std::vector<std::string> warnings;
};

// TagLib reads at most this much of a file for its tags: a tag that claims gigabytes stops there.
inline constexpr long long kMostTagReadBytes = 96ll << 20;

FileTags readTagsWithTagLib(const std::string& path);

} // namespace nuxa::encoder
