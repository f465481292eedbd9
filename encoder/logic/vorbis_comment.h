#pragma once

#include "logic/id3v2.h"
#include "logic/wav_layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nuxa::encoder {

// The tags of a Vorbis comment block (vendor string, then "NAME=value" texts): TITLE, ARTIST,
// ALBUM, DATE, TRACKNUMBER, GENRE, and COMMENT, or DESCRIPTION where there is no COMMENT (what
// ffmpeg writes for a comment). Names in any case; a name given more than once keeps its first
// value. Every length is checked against `size`.
AudioTags readVorbisCommentBlock(const std::uint8_t* data, std::size_t size);

// The Vorbis comment block of an Ogg Vorbis or Opus file (the second packet of its first
// stream) or of a FLAC file (its VORBIS_COMMENT metadata block); empty for anything else or
// when the file has none. Reads at most a few megabytes, whatever the file claims.
std::optional<AudioTags> readVorbisComments(const ByteReader& readAt, std::uint64_t fileBytes);

// The same over bytes in memory.
std::optional<AudioTags> readVorbisComments(const std::uint8_t* bytes, std::size_t size);

} // namespace nuxa::encoder
