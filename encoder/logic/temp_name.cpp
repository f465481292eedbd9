#include "logic/temp_name.h"

namespace nuxa::encoder {
namespace {

constexpr std::string_view kMark = "nuxa-";
constexpr std::size_t kRandomChars = 6;
// A process id is an int: at most ten digits.
constexpr std::size_t kMaxPidDigits = 10;
constexpr long long kMaxPid = 0x7FFFFFFF;

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "<pid>.XXXXXX" with the X's filled in: the process id, or nothing for any other text.
std::optional<long> writerOfTail(std::string_view tail)
{
    if (tail.size() < 1 + 1 + kRandomChars)
        return std::nullopt;
    const std::size_t dot = tail.size() - kRandomChars - 1;
    if (tail[dot] != '.')
        return std::nullopt;
    for (char c : tail.substr(dot + 1)) {
        if (!isAsciiAlnum(c))
            return std::nullopt;
    }
    const std::string_view digits = tail.substr(0, dot);
    if (digits.size() > kMaxPidDigits || digits.front() == '0')
        return std::nullopt;
    long long pid = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid > kMaxPid)
        return std::nullopt;
    return static_cast<long>(pid);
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

std::optional<long> tempNameWriter(std::string_view candidate, std::string_view outputName, std::size_t nameLimit)
{
    if (outputName.empty())
        return std::nullopt;
    const std::string leads[] = {"." + std::string(outputName) + "." + std::string(kMark), "." + std::string(kMark)};
    for (const std::string& lead : leads) {
        if (candidate.substr(0, lead.size()) != lead)
            continue;
        const auto pid = writerOfTail(candidate.substr(lead.size()));
        if (!pid)
            continue;
        // Exactly what a writer of that id would have made for this output in this folder: the
        // short form only where the long one would not fit.
        const std::string made = tempNamePattern(outputName, *pid, nameLimit);
        const std::size_t fixed = made.size() - kRandomChars;
        if (made.size() == candidate.size() && candidate.substr(0, fixed) == std::string_view(made).substr(0, fixed))
            return pid;
    }
    return std::nullopt;
}

bool isAbandonedTemp(const TempFileFacts& facts)
{
    return facts.regular && facts.ownedByUs && facts.links == 1 && !facts.writerHoldsIt &&
           facts.writerProcessGone && facts.secondsUnchanged >= kAbandonedAfterSeconds;
}

} // namespace nuxa::encoder
