#pragma once

#include "options/option_set.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuxa {

inline constexpr const char* kSettingsFileName = "NuxaGUI.ini";

// The file the program writes has twelve short lines, 148 bytes with the defaults: 64 KiB holds
// it hundreds of times over, so a start never reads more than that, whatever lies in the file.
inline constexpr std::size_t kSettingsReadLimit = 64 * 1024;

// What a line's value becomes in the option set.
enum class SettingKind {
    BarValue, // a bar's label: the load fails unless the value is an integer
    ListItem, // a list's text, which the list looks up among its items
    CheckBox, // checked exactly when the value is "1"
};

// One line of the file and the option it holds.
struct SettingLine {
    std::string_view name;
    SettingKind kind;
    std::string OptionSet::*text = nullptr; // BarValue and ListItem
    bool OptionSet::*checked = nullptr;     // CheckBox
};

// The one table of the file's lines: the names as written, in the order they are written and
// applied, each with its option. Writing and reading both go through it.
inline constexpr std::array<SettingLine, 12> kSettingLines{{
    {"Bitrate", SettingKind::BarValue, &OptionSet::bitrate},
    {"Frecuencia", SettingKind::BarValue, &OptionSet::frequency},
    {"Formato", SettingKind::ListItem, &OptionSet::channelMode},
    {"UtVBR", SettingKind::CheckBox, nullptr, &OptionSet::useVbr},
    {"VBR", SettingKind::ListItem, &OptionSet::vbrQuality},
    {"Psico", SettingKind::CheckBox, nullptr, &OptionSet::psychoacoustic},
    {"Filtro", SettingKind::CheckBox, nullptr, &OptionSet::lowPass},
    {"Verificar", SettingKind::CheckBox, nullptr, &OptionSet::verify},
    {"Wave", SettingKind::CheckBox, nullptr, &OptionSet::riffWave},
    {"CambiarExtension", SettingKind::CheckBox, nullptr, &OptionSet::changeExtension},
    {"Desenfatizar", SettingKind::CheckBox, nullptr, &OptionSet::deemphasis},
    {"Desenf", SettingKind::ListItem, &OptionSet::deemphasisMode},
}};

// The settings file's text, looked up by name as it has always been read: a line ends at
// CR, LF or CR LF; the text ends at its first NUL; a name matches the text before a line's
// first "=" with letter case ignored and nothing trimmed; the first such line wins.
class SettingsText {
public:
    // `contents` is what was read from the file. Beyond kSettingsReadLimit bytes nothing is
    // looked at, and a line cut by that limit is left out rather than taken half.
    explicit SettingsText(std::string_view contents);

    // The value of `name`, or the empty text when no line holds it.
    std::string value(std::string_view name) const;

private:
    std::string text_;
};

// The file's text: the table's twelve name=value lines, each ended by CR LF.
std::string formatSettings(const OptionSet& options);

// The options a file holds, or none when the load fails: a bar's value that is no integer (an
// absent line included). List values are kept as written, for each list to look up among its
// own items; a missing check box line gives an unchecked box.
std::optional<OptionSet> optionsFromSettings(const SettingsText& settings);

// What a start can see of one place the settings file may lie in.
struct SettingsPlace {
    bool fileExists = false;
    bool fileWritable = false;
};

// The place read when the current directory holds no file, among the places a close saves into
// (in the order it tries them): the first whose file the user can also write, since that is the
// file the next close replaces; else the first that holds a file at all; none when none does.
std::optional<std::size_t> placeToRead(const std::vector<SettingsPlace>& places);

} // namespace nuxa
