// The console's text: output fed in chunks of any size shows as the same output fed at once,
// and what it shows is UTF-8 without control characters other than tabs turned to blanks.
#include "fuzz_support.h"

#include "run/console_text.h"

#include <algorithm>
#include <string_view>

using nuxa::ConsoleText;

namespace {

// The lines the console ended, in order, and the line still open.
struct Shown {
    std::vector<std::string> lines;
    std::string current;
};

// Feeds each chunk to write and then calls finish, appending every ended line and keeping only the
// latest open line.
Shown collect(ConsoleText& console, const std::vector<std::string_view>& chunks)
{
    Shown shown;
    const auto take = [&](ConsoleText::Update update) {
        shown.lines.insert(shown.lines.end(), update.endedLines.begin(), update.endedLines.end());
        shown.current = update.currentLine;
    };
    for (std::string_view chunk : chunks)
        take(console.write(chunk));
    take(console.finish());
    return shown;
}

bool cleanUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte sets the length: 0xC2–0xDF two, 0xE0–0xEF three, 0xF0 and up four;
        // 0x80–0xC1 is refused.
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Fails on a sequence cut short or any byte below 0x20, tabs included.
        if (length == 0 || i + length > text.size() || (length == 1 && c < 0x20))
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ConsoleText once;
    const Shown whole = collect(once, {text});
    std::vector<std::string_view> chunks;
    for (std::size_t at = 0, i = 0; at < size; ++i) {
        // Pieces of 1 to 13 bytes, drawn from the input itself: data[0] = 20 makes the first piece
        // 8 bytes. The loop runs only when size is above 0, so the modulo never divides by zero.
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[(i * 7) % size] % 13);
        chunks.push_back(text.substr(at, piece));
        at += piece;
    }
    ConsoleText split;
    const Shown pieces = collect(split, chunks);
    FUZZ_CHECK(whole.lines == pieces.lines);
    FUZZ_CHECK(whole.current == pieces.current);
    for (const std::string& line : whole.lines)
        FUZZ_CHECK(cleanUtf8(line));
    FUZZ_CHECK(cleanUtf8(whole.current));
    return 0;
}
