/*
 * Maps a TagLib property name to the ID3v2.3 frame that receives it. id3v23TargetOf first handles
 * "COMMENT:" and "LYRICS:" names that carry a description, then searches kMappings for an exact
 * match, and sends any other name to a TXXX frame described by the name itself. The match is
 * case-sensitive. Several names can share one target, such as GROUPING and CONTENTGROUP for TIT1;
 * putField's Written set keeps only the first of them.
 */
#include "logic/id3v2_fields.h"

#include <array>
#include <utility>

namespace nuxa::encoder {
namespace {

// One row of the table: the property name, the kind of frame, the frame ID, and the TXXX
// description or UFID owner (empty for plain text frames).
struct Mapping {
    std::string_view name;
    Id3FrameKind kind;
    std::string_view frame;
    std::string_view description;
};

using K = Id3FrameKind;

// Picard's table for ID3v2.3, by the names TagLib reads the same tags under from every format
// (a TXXX frame whose description TagLib does not know comes back named by it in capitals).
constexpr std::array kMappings{
    Mapping{"ALBUMARTIST", K::Text, "TPE2", ""},
    Mapping{"DISCNUMBER", K::Text, "TPOS", ""},
    Mapping{"COMPOSER", K::Text, "TCOM", ""},
    Mapping{"LYRICIST", K::Text, "TEXT", ""},
    Mapping{"CONDUCTOR", K::Text, "TPE3", ""},
    Mapping{"REMIXER", K::Text, "TPE4", ""},
    Mapping{"BPM", K::Text, "TBPM", ""},
    Mapping{"ISRC", K::Text, "TSRC", ""},
    Mapping{"COMPILATION", K::Text, "TCMP", ""},
    Mapping{"TITLESORT", K::Text, "TSOT", ""},
    Mapping{"ARTISTSORT", K::Text, "TSOP", ""},
    Mapping{"ALBUMSORT", K::Text, "TSOA", ""},
    Mapping{"ALBUMARTISTSORT", K::Text, "TSO2", ""},
    Mapping{"COMPOSERSORT", K::Text, "TSOC", ""},
    Mapping{"GROUPING", K::Text, "TIT1", ""},
    Mapping{"CONTENTGROUP", K::Text, "TIT1", ""},
    Mapping{"SUBTITLE", K::Text, "TIT3", ""},
    Mapping{"LABEL", K::Text, "TPUB", ""},
    Mapping{"ENCODEDBY", K::Text, "TENC", ""},
    Mapping{"COPYRIGHT", K::Text, "TCOP", ""},
    Mapping{"LANGUAGE", K::Text, "TLAN", ""},
    Mapping{"MEDIA", K::Text, "TMED", ""},
    Mapping{"INITIALKEY", K::Text, "TKEY", ""},
    Mapping{"ORIGINALALBUM", K::Text, "TOAL", ""},
    Mapping{"ORIGINALARTIST", K::Text, "TOPE", ""},
    Mapping{"ORIGINALLYRICIST", K::Text, "TOLY", ""},
    Mapping{"ORIGINALFILENAME", K::Text, "TOFN", ""},
    Mapping{"ORIGINALDATE", K::Year, "TORY", ""},
    Mapping{"LYRICS", K::Lyrics, "USLT", ""},
    Mapping{"COMMENT", K::Comment, "COMM", ""},
    Mapping{"MUSICBRAINZ_TRACKID", K::Identifier, "UFID", "http://musicbrainz.org"},
    Mapping{"MUSICBRAINZ_ALBUMID", K::UserText, "TXXX", "MusicBrainz Album Id"},
    Mapping{"MUSICBRAINZ_ARTISTID", K::UserText, "TXXX", "MusicBrainz Artist Id"},
    Mapping{"MUSICBRAINZ_ALBUMARTISTID", K::UserText, "TXXX", "MusicBrainz Album Artist Id"},
    Mapping{"MUSICBRAINZ_RELEASEGROUPID", K::UserText, "TXXX", "MusicBrainz Release Group Id"},
    Mapping{"MUSICBRAINZ_RELEASETRACKID", K::UserText, "TXXX", "MusicBrainz Release Track Id"},
    Mapping{"MUSICBRAINZ_WORKID", K::UserText, "TXXX", "MusicBrainz Work Id"},
    Mapping{"MUSICBRAINZ_DISCID", K::UserText, "TXXX", "MusicBrainz Disc Id"},
    Mapping{"MUSICBRAINZ_TRMID", K::UserText, "TXXX", "MusicBrainz TRM Id"},
    Mapping{"MUSICBRAINZ_ORIGINALARTISTID", K::UserText, "TXXX", "MusicBrainz Original Artist Id"},
    Mapping{"MUSICBRAINZ_ORIGINALALBUMID", K::UserText, "TXXX", "MusicBrainz Original Album Id"},
    Mapping{"RELEASESTATUS", K::UserText, "TXXX", "MusicBrainz Album Status"},
    Mapping{"MUSICBRAINZ_ALBUMSTATUS", K::UserText, "TXXX", "MusicBrainz Album Status"},
    Mapping{"MUSICBRAINZ ALBUM STATUS", K::UserText, "TXXX", "MusicBrainz Album Status"},
    Mapping{"RELEASETYPE", K::UserText, "TXXX", "MusicBrainz Album Type"},
    Mapping{"MUSICBRAINZ_ALBUMTYPE", K::UserText, "TXXX", "MusicBrainz Album Type"},
    Mapping{"MUSICBRAINZ ALBUM TYPE", K::UserText, "TXXX", "MusicBrainz Album Type"},
    Mapping{"RELEASECOUNTRY", K::UserText, "TXXX", "MusicBrainz Album Release Country"},
    Mapping{"MUSICBRAINZ ALBUM RELEASE COUNTRY", K::UserText, "TXXX", "MusicBrainz Album Release Country"},
    Mapping{"ACOUSTID_ID", K::UserText, "TXXX", "Acoustid Id"},
    Mapping{"ACOUSTID_FINGERPRINT", K::UserText, "TXXX", "Acoustid Fingerprint"},
    Mapping{"MUSICIP_PUID", K::UserText, "TXXX", "MusicIP PUID"},
};

// "COMMENT:Notas": the name before the colon, and the description after it.
std::pair<std::string_view, std::string_view> splitDescribed(std::string_view name)
{
    // Splits at the first colon only, so "COMMENT:a:b" gives "COMMENT" with the description "a:b".
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return {name, {}};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

} // namespace

Id3Target id3v23TargetOf(std::string_view name)
{
    const auto [base, description] = splitDescribed(name);
    // Only a non-empty description after COMMENT or LYRICS takes this path. "COMMENT:" with
    // nothing after the colon falls through, is not in the table, and goes to a TXXX frame
    // described "COMMENT:".
    if (!description.empty() && (base == "COMMENT" || base == "LYRICS"))
        return {base == "COMMENT" ? K::Comment : K::Lyrics, base == "COMMENT" ? "COMM" : "USLT",
                std::string(description)};
    // The search uses the whole name, colon included. "FOO:BAR" therefore matches nothing and
    // keeps "FOO:BAR" as its TXXX description.
    for (const Mapping& mapping : kMappings) {
        if (mapping.name == name)
            return {mapping.kind, std::string(mapping.frame), std::string(mapping.description)};
    }
    // An unknown name becomes the TXXX description unchanged, in the same capitals TagLib gives
    // it.
    return {K::UserText, "TXXX", std::string(name)};
}

} // namespace nuxa::encoder
