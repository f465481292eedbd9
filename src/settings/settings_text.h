#pragma once

#include "options/option_set.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nuxa {

inline constexpr const char* kSettingsFileName = "NuxaGUI.ini";

// The names of the twelve lines, in the order they are written and applied.
inline constexpr std::array<std::string_view, 12> kSettingNames{
    "Bitrate", "Frecuencia", "Formato",   "UtVBR",            "VBR",          "Psico",
    "Filtro",  "Verificar",  "Wave",      "CambiarExtension", "Desenfatizar", "Desenf"};

// The file's text: twelve name=value lines, each ended by CR LF.
std::string formatSettings(const OptionSet& options);

// A check box's value in the file: checked is exactly "1".
inline bool isChecked(std::string_view value) { return value == "1"; }

// The settings file's text, looked up by name as it has always been read: a line ends at
// CR, LF or CR LF; the text ends at its first NUL; a name matches the text before a line's
// first "=" with letter case ignored and nothing trimmed; the first such line wins.
class SettingsText {
public:
    explicit SettingsText(std::string_view contents);

    // The value of `name`, or the empty text when no line holds it.
    std::string value(std::string_view name) const;

    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

} // namespace nuxa
