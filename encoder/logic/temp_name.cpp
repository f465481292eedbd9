#include "logic/temp_name.h"

namespace nuxa::encoder {
namespace {

constexpr std::string_view kMark = "nuxa-";
constexpr std::size_t kRandomChars = 6;
// A process id is an int: at most ten digits.
constexpr std::size_t kMaxPidDigits = 10;

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string tempNamePattern(std::string_view fileName, long pid, std::size_t nameLimit)
{
    const std::string tail = std::string(kMark) + std::to_string(pid) + "." + std::string(kRandomChars, 'X');
    std::string full = "." + std::string(fileName) + "." + tail;
    if (full.size() <= nameLimit)
        return full;
    return "." + tail;
}

std::optional<long> tempNameWriter(std::string_view name)
{
    // From the end: the random part, a dot, the digits, the mark, and the dot before the mark,
    // which is the name's leading dot in the short form.
    if (name.size() < 1 + kMark.size() + 1 + 1 + kRandomChars || name.front() != '.')
        return std::nullopt;
    std::size_t end = name.size() - kRandomChars;
    for (std::size_t i = end; i < name.size(); ++i) {
        if (!isAsciiAlnum(name[i]))
            return std::nullopt;
    }
    if (name[--end] != '.')
        return std::nullopt;
    std::size_t start = end;
    while (start > 0 && isDigit(name[start - 1]))
        --start;
    const std::size_t digits = end - start;
    if (digits == 0 || digits > kMaxPidDigits || name[start] == '0' || start < kMark.size() + 1)
        return std::nullopt;
    const std::size_t mark = start - kMark.size();
    if (name.substr(mark, kMark.size()) != kMark || name[mark - 1] != '.')
        return std::nullopt;
    const long long pid = std::stoll(std::string(name.substr(start, digits)));
    if (pid > 0x7FFFFFFF)
        return std::nullopt;
    return static_cast<long>(pid);
}

} // namespace nuxa::encoder
