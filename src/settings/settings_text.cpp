#include "settings/settings_text.h"

namespace nuxa {
namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

std::string_view checkText(bool checked) { return checked ? "1" : "0"; }

} // namespace

std::string formatSettings(const OptionSet& o)
{
    const std::array<std::string_view, 12> values{
        o.bitrate,         o.frequency,          o.channelMode,       checkText(o.useVbr),
        o.vbrQuality,      checkText(o.psychoacoustic), checkText(o.lowPass), checkText(o.verify),
        checkText(o.riffWave), checkText(o.changeExtension), checkText(o.deemphasis), o.deemphasisMode};

    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += kSettingNames[i];
        text += '=';
        text += values[i];
        text += "\r\n";
    }
    return text;
}

SettingsText::SettingsText(std::string_view contents)
{
    contents = contents.substr(0, contents.find('\0'));

    std::size_t start = 0;
    while (start < contents.size()) {
        const std::size_t end = contents.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines_.emplace_back(contents.substr(start));
            break;
        }
        lines_.emplace_back(contents.substr(start, end - start));
        start = end + 1;
        if (contents[end] == '\r' && start < contents.size() && contents[start] == '\n')
            ++start;
    }
}

std::string SettingsText::value(std::string_view name) const
{
    for (const std::string& line : lines_) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equalsIgnoringCase(std::string_view(line).substr(0, equals), name))
            return line.substr(equals + 1);
    }
    return {};
}

} // namespace nuxa
