/*
 * Turns an option set into the settings file's text and back through the one line table, and words
 * a failed load in Spanish. SettingsText keeps the looked-at part of the file; find walks its
 * lines, and loadOptions asks it for every table line in turn, stopping at the first bar whose
 * value is no integer. placeToRead picks which of several file places a start reads.
 */
#include "settings/settings_text.h"

#include "options/value_tables.h"

namespace nuxa {
namespace {

char asciiLower(char c)
{
    // Only ASCII letters fold; any other byte must match exactly.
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
    // A check box's value comes from its bool member, written "1" or "0"; any other kind comes
    // from its string member.
    return line.kind == SettingKind::CheckBox ? checkText(o.*line.checked) : std::string_view(o.*line.text);
}

// Calls `each(line, number)` for every line of `text` until it returns true.
template <typename Each>
void forEachLine(std::string_view text, Each each)
{
    std::size_t start = 0;
    std::size_t number = 1;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (each(text.substr(start, end - start), number))
            return;
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
        ++number;
    }
}

// A line as a message quotes it: control characters shown as "?", and a long line cut, never
// inside a UTF-8 character.
std::string shownLine(std::string_view line)
{
    constexpr std::size_t kShown = 40;
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        // Only lead bytes count as characters, so a cut never splits a UTF-8 sequence; the 41st
        // character ends the text with "…".
        if (!continuation && ++characters > kShown)
            return shown + "…";
        // Control bytes become "?" one byte at a time.
        shown += byte < 0x20 || byte == 0x7F ? '?' : line[i];
    }
    return shown;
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
{
    // Within the read limit, up to its last line end; then up to the first NUL.
    std::string_view text = contents;
    if (text.size() > kSettingsReadLimit) {
        text = text.substr(0, kSettingsReadLimit);
        const std::size_t lastEnd = text.find_last_of("\r\n");
        // Cut back to just after the last CR or LF within the limit; with none there, nothing is
        // kept.
        text = text.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
        end_ = TextEnd::ReadLimit;
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
        // A NUL within the kept part sets the end to Nul, even when the limit also cut the text.
        end_ = TextEnd::Nul;
    }
    text_ = std::string(text);
}

std::optional<FoundLine> SettingsText::find(std::string_view name) const
{
    std::optional<FoundLine> found;
    forEachLine(text_, [&](std::string_view line, std::size_t number) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !equalsIgnoringCase(line.substr(0, equals), name))
            return false;
        found = FoundLine{std::string(line.substr(equals + 1)), number, std::string(line)};
        // Returning true stops the walk, so the first matching line wins.
        return true;
    });
    return found;
}

std::string SettingsText::value(std::string_view name) const
{
    const std::optional<FoundLine> found = find(name);
    return found ? found->value : std::string();
}

std::size_t SettingsText::lastLine() const
{
    std::size_t last = 1;
    forEachLine(text_, [&last](std::string_view, std::size_t number) {
        // Each line leaves last one past itself: "a\nb\n" gives 3, and "a\nb" gives 3, lowered to
        // 2 below; an empty text gives 1.
        last = number + 1;
        return false;
    });
    // A text that does not end with a line end ends on its last line, not after it.
    if (!text_.empty() && text_.back() != '\r' && text_.back() != '\n')
        --last;
    return last;
}

SettingsLoad loadOptions(const SettingsText& settings)
{
    OptionSet o;
    // Lines are applied in table order, so the first bad bar in that order is the one reported.
    for (const SettingLine& line : kSettingLines) {
        const std::optional<FoundLine> found = settings.find(line.name);
        const std::string value = found ? found->value : std::string();
        switch (line.kind) {
        case SettingKind::BarValue:
            if (!StrToInt(value)) {
                // An absent line has number 0 and an empty line text.
                SettingsFault fault{line.name, found ? found->number : 0, found ? found->line : std::string(),
                                    settings.end(), settings.lastLine(), settings.empty()};
                return {std::nullopt, std::move(fault)};
            }
            // The bar keeps the text as written, not a converted number.
            o.*line.text = value;
            break;
        case SettingKind::ListItem:
            o.*line.text = value;
            break;
        case SettingKind::CheckBox:
            // Any value other than exactly "1" ("true", " 1", absent) gives an unchecked box.
            o.*line.checked = value == "1";
            break;
        }
    }
    // On success the fault stays default-built and means nothing.
    return {o, {}};
}

std::optional<OptionSet> optionsFromSettings(const SettingsText& settings)
{
    return loadOptions(settings).options;
}

std::string describeFault(const SettingsFault& fault)
{
    const std::string name(fault.name);
    // A non-zero number means the line is there but its value is no integer.
    if (fault.number != 0) {
        return "la línea " + std::to_string(fault.number) + " (\"" + shownLine(fault.line) + "\") no es válida: " + name +
               " ha de ser un número entero";
    }
    if (fault.emptyText && fault.end == TextEnd::FileEnd)
        return "está vacío";
    std::string text = "le falta la línea \"" + name + "=…\"";
    if (fault.end == TextEnd::Nul)
        text += " antes de su primer byte nulo, en la línea " + std::to_string(fault.lastLine);
    else if (fault.end == TextEnd::ReadLimit)
        text += " en sus primeros " + std::to_string(kSettingsReadLimit / 1024) + " KiB, que es lo que se lee";
    return text;
}

std::string notAFileText(platform::EntryKind kind)
{
    using platform::EntryKind;
    const char* what = "otra cosa";
    switch (kind) {
    case EntryKind::SymbolicLink: what = "un enlace simbólico"; break;
    case EntryKind::Folder: what = "una carpeta"; break;
    case EntryKind::Fifo: what = "una tubería con nombre (FIFO)"; break;
    case EntryKind::Device: what = "un dispositivo"; break;
    case EntryKind::Socket: what = "un socket"; break;
    default: break;
    }
    return std::string("no es un archivo normal, sino ") + what;
}

std::optional<std::size_t> placeToRead(const std::vector<SettingsPlace>& places)
{
    using platform::EntryKind;
    const auto isFile = [](const SettingsPlace& place) { return place.kind == EntryKind::RegularFile; };
    // The current directory is the front place, and its regular file wins even when it cannot be
    // written.
    if (!places.empty() && isFile(places.front()))
        return 0;
    std::optional<std::size_t> firstFile;
    std::optional<std::size_t> firstOther;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (isFile(places[i]) && places[i].writable)
            return i;
        if (isFile(places[i]) && !firstFile)
            firstFile = i;
        // Missing and Unknown count as nothing lying there.
        if (!isFile(places[i]) && places[i].kind != EntryKind::Missing && places[i].kind != EntryKind::Unknown && !firstOther)
            firstOther = i;
    }
    // A regular file, even one that cannot be written, comes before anything else of that name.
    return firstFile ? firstFile : firstOther;
}

} // namespace nuxa
