/*
 * Parses decimal text into a 32-bit integer. It skips leading blanks, takes one optional sign and
 * rejects every other character.
 */
#include "options/value_tables.h"

#include <charconv>
#include <limits>

namespace nuxa {

std::optional<std::int32_t> StrToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view digits = text.substr(i);
    // If only blanks or a sign are left, there are no digits, so " -" gives no value.
    if (digits.empty())
        return std::nullopt;

    // Accumulate in 64 bits so that INT32_MIN, whose magnitude has no positive 32-bit form, parses.
    std::int64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Stopping at max+1 keeps the magnitude bounded however many digits follow. For example,
        // "-2147483648" reaches exactly 2147483648, passes, and is negated below.
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Only a positive value can overflow at this point: "2147483648" gets through the loop as
    // max+1 but is refused here.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace nuxa
