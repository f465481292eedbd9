#include "logic/tag_fields.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace nuxa::encoder {
namespace {

std::string upperCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); });
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The figures that describe the input's own stream: the MP3 gets figures of its own.
bool describesInputStream(const std::string& name)
{
    static constexpr std::array<std::string_view, 3> kPrefixes{"REPLAYGAIN_", "R128_", "MP3GAIN_"};
    static constexpr std::array<std::string_view, 5> kNames{"ITUNNORM", "ITUNSMPB", "ITUNPGAP", "ENCODING", "LENGTH"};
    const std::string upper = upperCase(name);
    const std::size_t colon = upper.find(':');
    const std::string_view bare = colon == std::string::npos ? std::string_view(upper)
                                                             : std::string_view(upper).substr(colon + 1);
    for (std::string_view prefix : kPrefixes) {
        if (startsWith(bare, prefix))
            return true;
    }
    return std::find(kNames.begin(), kNames.end(), bare) != kNames.end() || upper == "ENCODER";
}

const TagField* find(const TagProperties& properties, std::string_view name)
{
    for (const TagField& field : properties) {
        if (field.name == name && !field.values.empty())
            return &field;
    }
    return nullptr;
}

std::string joined(const TagField* field, const char* separator = "/")
{
    std::string text;
    if (!field)
        return text;
    for (const std::string& value : field->values) {
        if (value.empty())
            continue;
        if (!text.empty())
            text += separator;
        text += value;
    }
    return text;
}

// "7" and a total of 12 given apart, as Vorbis comments and APE tags keep them: "7/12".
std::string withTotal(const TagProperties& properties, std::string_view number,
                      std::initializer_list<std::string_view> totals)
{
    std::string text = joined(find(properties, number));
    if (text.empty() || text.find('/') != std::string::npos)
        return text;
    for (std::string_view total : totals) {
        if (const std::string value = joined(find(properties, total)); !value.empty())
            return text + "/" + value;
    }
    return text;
}

} // namespace

void addProperty(TagProperties& properties, const std::string& name, const std::string& value)
{
    for (TagField& field : properties) {
        if (field.name == name) {
            field.values.push_back(value);
            return;
        }
    }
    properties.push_back({name, {value}});
}

std::string propertyNameOfFfmpegKey(std::string_view key)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRenamed{{
        {"ALBUM_ARTIST", "ALBUMARTIST"},
        {"TRACK", "TRACKNUMBER"},
        {"DISC", "DISCNUMBER"},
        {"YEAR", "DATE"},
        {"PUBLISHER", "LABEL"},
        {"ENCODED_BY", "ENCODEDBY"},
        {"LEAD_PERFORMER", "PERFORMER"},
        {"PART_NUMBER", "TRACKNUMBER"},
        {"TOTAL_PARTS", "TRACKTOTAL"},
    }};
    static constexpr std::array<std::string_view, 11> kContainers{
        "ENCODER", "CREATION_TIME", "HANDLER_NAME", "VENDOR_ID", "MAJOR_BRAND", "MINOR_VERSION",
        "COMPATIBLE_BRANDS", "DURATION", "LANGUAGE", "TIMECODE", "ENCODER_OPTIONS"};
    std::string name = upperCase(key);
    // Matroska's statistics of a stream ("NUMBER_OF_FRAMES-eng", "_STATISTICS_WRITING_APP").
    if (name.empty() || name.find('-') != std::string::npos || startsWith(name, "_STATISTICS") ||
        name == "BPS" || startsWith(name, "NUMBER_OF_"))
        return startsWith(name, "LYRICS-") ? "LYRICS" : std::string();
    if (std::find(kContainers.begin(), kContainers.end(), name) != kContainers.end())
        return {};
    for (const auto& [from, to] : kRenamed) {
        if (name == from)
            return std::string(to);
    }
    return name;
}

AudioTags tagsFromProperties(const TagProperties& properties)
{
    AudioTags tags;
    tags.title = joined(find(properties, "TITLE"));
    tags.artist = joined(find(properties, "ARTIST"));
    tags.album = joined(find(properties, "ALBUM"));
    tags.year = joined(find(properties, "DATE"));
    tags.genre = joined(find(properties, "GENRE"));
    tags.track = withTotal(properties, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"});
    tags.comment = joined(find(properties, "COMMENT"), "\n");
    const bool descriptionIsComment = tags.comment.empty();
    if (descriptionIsComment)
        tags.comment = joined(find(properties, "DESCRIPTION"), "\n");
    static constexpr std::array<std::string_view, 13> kPlaced{
        "TITLE", "ARTIST", "ALBUM", "DATE", "GENRE", "TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS",
        "COMMENT", "DISCTOTAL", "TOTALDISCS", "YEAR", "DISCNUMBER"};
    for (const TagField& field : properties) {
        if (field.values.empty() || describesInputStream(field.name) ||
            std::find(kPlaced.begin(), kPlaced.end(), field.name) != kPlaced.end() ||
            (descriptionIsComment && field.name == "DESCRIPTION"))
            continue;
        tags.fields.push_back(field);
    }
    if (std::string disc = withTotal(properties, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"}); !disc.empty())
        tags.fields.push_back({"DISCNUMBER", {disc}});
    if (tags.year.empty())
        tags.year = joined(find(properties, "YEAR"));
    return tags;
}

bool cutTagText(std::string& text)
{
    if (text.size() <= kMostTagTextBytes)
        return false;
    std::size_t end = kMostTagTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return true;
}

} // namespace nuxa::encoder
