#pragma once

#include <string>
#include <string_view>

namespace nuxa::encoder {

// Where a tag goes in an ID3v2.3 tag, as MusicBrainz Picard writes it.
enum class Id3FrameKind {
    Text,        // a text frame ("TPE2"), several values joined with "/"
    UserText,    // "TXXX" with `description`
    Comment,     // "COMM" with `description`
    Lyrics,      // "USLT" with `description`
    Identifier,  // "UFID" owned by `description`
    Year,        // a text frame of the year alone ("TORY")
};

struct Id3Target {
    Id3FrameKind kind = Id3FrameKind::UserText;
    std::string frame;        // the frame's identifier
    std::string description;  // TXXX's description, COMM's and USLT's, UFID's owner
};

// The frame for a field by its property name ("ALBUMARTIST" goes to TPE2, "MUSICBRAINZ_ALBUMID"
// to "TXXX:MusicBrainz Album Id", "COMMENT:Notas" to a comment described "Notas"); any name the
// table does not hold goes to a TXXX frame described by the name itself.
Id3Target id3v23TargetOf(std::string_view name);

} // namespace nuxa::encoder
