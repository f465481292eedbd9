#pragma once

#include "logic/id3v2.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nuxa::encoder {

// The tags an ID3v2.2, 2.3 or 2.4 tag at `data` holds, as UTF-8 text: its title, artist, album,
// year, track, genre and comment frames (the first comment with no description, else the first
// that is not one of iTunes' own). Every size the tag states is checked against `size`, so any
// bytes may be given; a tag cut short gives the frames that are whole. Empty when `data` does
// not start with an ID3v2 tag this reads (a compressed ID3v2.2 tag, a later major version).
std::optional<AudioTags> readId3v2Tag(const std::uint8_t* data, std::size_t size);

} // namespace nuxa::encoder
