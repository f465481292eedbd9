#include "logic/temp_name.h"

#include <cstdint>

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

// The process id that `text` starts with, up to a dot; nothing for any other text.
std::optional<long> leadingWriter(std::string_view text)
{
    const std::size_t dot = text.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > kMaxPidDigits || text.front() == '0')
        return std::nullopt;
    long long pid = 0;
    for (char c : text.substr(0, dot)) {
        if (!isDigit(c))
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid > kMaxPid)
        return std::nullopt;
    return static_cast<long>(pid);
}

// `candidate` is `pattern` with its X's filled in with letters and digits.
bool filledIn(std::string_view candidate, std::string_view pattern)
{
    const std::size_t fixed = pattern.size() - kRandomChars;
    if (candidate.size() != pattern.size() || candidate.substr(0, fixed) != pattern.substr(0, fixed))
        return false;
    for (char c : candidate.substr(fixed)) {
        if (!isAsciiAlnum(c))
            return false;
    }
    return true;
}

// The output's name in 16 hexadecimal digits (64-bit FNV-1a), for the short form, which cannot
// hold the name itself: a file of that form names the output it was made for, as the long
// form does, and a name someone gave a file of their own does not pass for one of ours.
std::string nameDigest(std::string_view name)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        digits[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
    return digits;
}

} // namespace

std::string tempNamePattern(std::string_view fileName, long pid, std::size_t nameLimit)
{
    const std::string writer = std::string(kMark) + std::to_string(pid) + ".";
    const std::string random(kRandomChars, 'X');
    std::string full = "." + std::string(fileName) + "." + writer + random;
    if (full.size() <= nameLimit)
        return full;
    return "." + writer + nameDigest(fileName) + "." + random;
}

std::optional<long> tempNameWriter(std::string_view candidate, std::string_view outputName, std::size_t nameLimit)
{
    if (outputName.empty())
        return std::nullopt;
    const std::string leads[] = {"." + std::string(outputName) + "." + std::string(kMark), "." + std::string(kMark)};
    for (const std::string& lead : leads) {
        if (candidate.substr(0, lead.size()) != lead)
            continue;
        const auto pid = leadingWriter(candidate.substr(lead.size()));
        // Exactly what a writer of that id would have made for this output in this folder: the
        // short form only where the long one would not fit, and with this output's digest.
        if (pid && filledIn(candidate, tempNamePattern(outputName, *pid, nameLimit)))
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
