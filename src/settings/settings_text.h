#pragma once

#include "options/option_set.h"
#include "run/platform.h"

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

// How the text looked at ended: at the file's end, at its first NUL, or at the read limit.
enum class TextEnd { FileEnd, Nul, ReadLimit };

// One line found by name: its value, where it lies (1 for the first line) and the whole line.
struct FoundLine {
    std::string value;
    std::size_t number = 0;
    std::string line;
};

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
    // The first line that holds `name`, or none.
    std::optional<FoundLine> find(std::string_view name) const;

    bool empty() const { return text_.empty(); }
    TextEnd end() const { return end_; }
    // The number of the line where the text looked at ends (where its NUL lies, for TextEnd::Nul).
    std::size_t lastLine() const;

private:
    std::string text_;
    TextEnd end_ = TextEnd::FileEnd;
};

// The file's text: the table's twelve name=value lines, each ended by CR LF.
std::string formatSettings(const OptionSet& options);

// Why a file's text gives no options: the line of a bar whose value is no integer, or the
// absence of that bar's line (`number` 0).
struct SettingsFault {
    std::string_view name; // as the table writes it: "Bitrate"
    std::size_t number = 0;
    std::string line;      // the whole line, as the file holds it
    TextEnd end = TextEnd::FileEnd;
    std::size_t lastLine = 0; // for a missing line: where the text looked at ended
    bool emptyText = false;
};

// The options a file holds, or why the load fails.
struct SettingsLoad {
    std::optional<OptionSet> options;
    SettingsFault fault; // when there are no options
};

// The load fails on a bar's value that is no integer (an absent line included). List values are
// kept as written, for each list to look up among its own items; a missing check box line gives
// an unchecked box.
SettingsLoad loadOptions(const SettingsText& settings);
// The options alone, or none when the load fails.
std::optional<OptionSet> optionsFromSettings(const SettingsText& settings);

// The fault in Spanish, for the user who edits the file by hand:
// 'la línea 3 ("Bitrate=192k") no es válida: Bitrate ha de ser un número entero'.
std::string describeFault(const SettingsFault& fault);

// What a name that should be a settings file is when it is not a regular file, in Spanish:
// "no es un archivo normal, sino un enlace simbólico".
std::string notAFileText(platform::EntryKind kind);

// What a start finds at one place the settings file may lie in.
struct SettingsPlace {
    platform::EntryKind kind = platform::EntryKind::Missing;
    bool writable = false; // a regular file the user may also write
};

// The place a start reads: `places` are the current directory, then the places a close saves
// into, in the order it tries them. A regular file in the current directory wins; else the first
// regular file the user can also write, since that is the file the next close replaces; else the
// first regular file at all. Only where no regular file lies anywhere is the first other thing of
// that name (a link, a FIFO, a folder) taken, for the start to say why it loads nothing; none
// when no place holds anything of that name.
std::optional<std::size_t> placeToRead(const std::vector<SettingsPlace>& places);

} // namespace nuxa
