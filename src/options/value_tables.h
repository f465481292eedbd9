#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nuxa {

// Bitrates in kbps, one per position of the bitrate bar.
inline constexpr std::array<std::int32_t, 18> TablaBitrates{
    8, 16, 18, 20, 24, 32, 40, 48, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320};

// Output sampling frequencies in kHz, one per position of the frequency bar.
inline constexpr std::array<std::int32_t, 9> TablaFrecuencias{8, 11, 12, 16, 22, 24, 32, 44, 48};

// A bar's last position is derived from its table, so the two cannot drift apart.
template <std::size_t N>
constexpr int lastPosition(const std::array<std::int32_t, N>&)
{
    static_assert(N > 0);
    return static_cast<int>(N) - 1;
}

// Decimal text to a 32-bit integer, accepting what the settings file has always accepted:
// leading blanks and one sign. Anything else (an empty text, letters, a trailing blank,
// a value outside 32 bits) gives no value.
std::optional<std::int32_t> StrToInt(std::string_view text);

// The position whose entry equals `value`, or none when the table does not hold it.
template <std::size_t N>
constexpr std::optional<int> positionOf(const std::array<std::int32_t, N>& table, std::int32_t value)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == value)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

} // namespace nuxa
