#include "settings/settings_text.h"

#include "options/value_tables.h"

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

std::string_view lineValue(const SettingLine& line, const OptionSet& o)
{
    return line.kind == SettingKind::CheckBox ? checkText(o.*line.checked) : std::string_view(o.*line.text);
}

// The text to look at: up to the first NUL, and within the read limit up to its last line end.
std::string_view usableText(std::string_view contents)
{
    if (contents.size() > kSettingsReadLimit) {
        contents = contents.substr(0, kSettingsReadLimit);
        const std::size_t lastEnd = contents.find_last_of("\r\n");
        contents = contents.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
    }
    return contents.substr(0, contents.find('\0'));
}

} // namespace

std::string formatSettings(const OptionSet& o)
{
    std::string text;
    for (const SettingLine& line : kSettingLines) {
        text += line.name;
        text += '=';
        text += lineValue(line, o);
        text += "\r\n";
    }
    return text;
}

SettingsText::SettingsText(std::string_view contents)
    : text_(usableText(contents))
{
}

std::string SettingsText::value(std::string_view name) const
{
    const std::string_view text(text_);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && equalsIgnoringCase(line.substr(0, equals), name))
            return std::string(line.substr(equals + 1));
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return {};
}

std::optional<OptionSet> optionsFromSettings(const SettingsText& settings)
{
    OptionSet o;
    for (const SettingLine& line : kSettingLines) {
        const std::string value = settings.value(line.name);
        switch (line.kind) {
        case SettingKind::BarValue:
            if (!StrToInt(value))
                return std::nullopt;
            o.*line.text = value;
            break;
        case SettingKind::ListItem:
            o.*line.text = value;
            break;
        case SettingKind::CheckBox:
            o.*line.checked = value == "1";
            break;
        }
    }
    return o;
}

std::optional<std::size_t> placeToRead(const std::vector<SettingsPlace>& places)
{
    std::optional<std::size_t> firstFile;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].fileExists && places[i].fileWritable)
            return i;
        if (places[i].fileExists && !firstFile)
            firstFile = i;
    }
    return firstFile;
}

} // namespace nuxa
