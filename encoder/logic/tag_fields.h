#pragma once

#include "logic/id3v2.h"

#include <string>
#include <string_view>
#include <vector>

namespace nuxa::encoder {

// A file's tags as TagLib's property maps name them ("TITLE", "ALBUMARTIST", "TRACKNUMBER"...),
// in the file's order, each with its values.
using TagProperties = std::vector<TagField>;

// Adds `value` to the property `name`, after those it already has.
void addProperty(TagProperties& properties, const std::string& name, const std::string& value);

// The name TagLib would give one of FFmpeg's metadata keys ("album_artist" is "ALBUMARTIST",
// "track" "TRACKNUMBER"); empty for what describes the container or its streams rather than the
// recording (the muxer's name, a handler's, a stream's statistics).
std::string propertyNameOfFfmpegKey(std::string_view key);

// The tags a set of properties holds: the seven every player shows in their places (a track or
// disc number with its total as "n/N", wherever the total was given), the rest as fields. The
// input's own loudness and gapless figures (ReplayGain, R128, iTunes' iTunNORM and iTunSMPB) are
// left out: they describe the input's stream, not the MP3 made from it, which gets its own.
AudioTags tagsFromProperties(const TagProperties& properties);

// The longest text a tag carries: past it (a tag that claims more than it is, a file of lyrics
// pasted by mistake) the text is cut at the last whole character before it.
inline constexpr std::size_t kMostTagTextBytes = 1u << 20;
// Cuts `text` to kMostTagTextBytes; whether it was longer.
bool cutTagText(std::string& text);

} // namespace nuxa::encoder
