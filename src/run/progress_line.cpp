/*
 * Reads and writes the encoder's status line. A Reader walks a trimmed string_view from the front,
 * and each of its methods either consumes one expected piece or reports that it is not there.
 * readProgressLine calls them in the line's fixed order and hands a count with no "/" to
 * readWithoutTotal; any piece out of place gives no reading at all. progressLineText builds the
 * same shape from a ProgressLine, using clockText for times and decimalText for the comma
 * decimals.
 */
#include "run/progress_line.h"

#include <cmath>
#include <cstdio>

namespace nuxa {

namespace {

// A status line is short; anything longer is no status line, and is not scanned.
constexpr std::size_t longestLine = 160;

// Reads the text from the front of a string_view, one expected piece after another.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool literal(std::string_view piece)
    {
        if (text_.substr(0, piece.size()) != piece)
            return false;
        text_.remove_prefix(piece.size());
        return true;
    }

    // Takes at most `atMost` digits. If a further digit follows, it fails and consumes nothing, so
    // a number too long for the limit is refused rather than split: digits(2) on "123" gives
    // nothing. The default of 19 keeps the value below 10^19, which fits in 64 bits.
    std::optional<std::uint64_t> digits(std::size_t atMost = 19)
    {
        std::size_t n = 0;
        std::uint64_t value = 0;
        while (n < text_.size() && n < atMost && isDigit(text_[n]))
            value = value * 10 + std::uint64_t(text_[n++] - '0');
        if (n == 0 || (n < text_.size() && isDigit(text_[n])))
            return std::nullopt;
        text_.remove_prefix(n);
        return value;
    }

    // "12,5": whole digits, a comma, one decimal.
    std::optional<double> decimal()
    {
        // The whole part is capped at 9 digits and the tenths at exactly one, so "12,50" fails
        // because a digit follows the 5.
        const auto whole = digits(9);
        if (!whole || !literal(","))
            return std::nullopt;
        const auto tenths = digits(1);
        if (!tenths)
            return std::nullopt;
        return double(*whole) + double(*tenths) / 10;
    }

    // "0:07", "12:34" or "1:02:03".
    std::optional<double> clock()
    {
        std::uint64_t total = 0;
        auto first = digits(9);
        if (!first || !literal(":"))
            return std::nullopt;
        auto second = twoDigits();
        if (!second)
            return std::nullopt;
        // The first number is the largest unit: "12:34" is 12*60+34 = 754 seconds, and "1:02:03"
        // becomes (1*60+2)*60+3 = 3723.
        total = *first * 60 + *second;
        if (literal(":")) {
            const auto third = twoDigits();
            if (!third)
                return std::nullopt;
            total = total * 60 + *third;
        }
        return double(total);
    }

    bool atEnd() const { return text_.empty(); }

private:
    std::optional<std::uint64_t> twoDigits()
    {
        // Both characters must be digits, so "1:2" is refused; digits(2) then also refuses a third
        // digit, and any value of 60 or more fails.
        if (text_.size() < 2 || !isDigit(text_[0]) || !isDigit(text_[1]))
            return std::nullopt;
        const auto value = digits(2);
        return value && *value < 60 ? value : std::nullopt;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
};

// Only spaces are stripped, not tabs or line ends.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The rest of a line that counts frames without a total: nothing, or the speed.
std::optional<ProgressLine> readWithoutTotal(Reader& reader, std::uint64_t done)
{
    ProgressLine line;
    line.framesDone = done;
    if (!reader.atEnd()) {
        // After "Tramas 250" there is either nothing, or two spaces, a decimal and "x" that end
        // the text.
        line.speed = reader.literal("  ") ? reader.decimal() : std::nullopt;
        if (!line.speed || !reader.literal("x") || !reader.atEnd())
            return std::nullopt;
    }
    return line;
}

} // namespace

double ProgressLine::percent() const
{
    if (!framesTotal || *framesTotal == 0)
        return 0;
    // Clamping to the total keeps the result at 100 or below even if more frames are reported than
    // expected: 250 of 1000 gives 25.0.
    const std::uint64_t done = framesDone < *framesTotal ? framesDone : *framesTotal;
    return 100.0 * double(done) / double(*framesTotal);
}

int ProgressLine::wholePercent() const
{
    // Rounding to one decimal before the floor matches the written line: 36.96 becomes 37.0 and so
    // 37, where a plain floor would give 36.
    return static_cast<int>(std::floor(std::round(percent() * 10) / 10));
}

std::string progressLineText(const ProgressLine& progress)
{
    std::string text = "Tramas " + std::to_string(progress.framesDone);
    if (!progress.framesTotal)
        return progress.speed ? text + "  " + decimalText(*progress.speed, 1) + "x" : text;
    text += "/" + std::to_string(*progress.framesTotal) + "  " + decimalText(progress.percent(), 1) + " %";
    if (progress.speed)
        text += "  " + decimalText(*progress.speed, 1) + "x";
    return text + "  quedan " + (progress.secondsLeft ? clockText(*progress.secondsLeft) : std::string("--:--"));
}

std::optional<ProgressLine> readProgressLine(std::string_view text)
{
    if (text.size() > longestLine)
        return std::nullopt;
    Reader reader(trimmed(text));
    ProgressLine line;
    // Without the "Tramas " prefix, `done` and then `total` are both empty, and the check below
    // rejects the text.
    const auto done = reader.literal("Tramas ") ? reader.digits() : std::nullopt;
    if (done && !reader.literal("/"))
        return readWithoutTotal(reader, *done);
    const auto total = done ? reader.digits() : std::nullopt;
    // The percentage is only checked for its shape and is not stored; percent() works it out again
    // from the frames.
    if (!total || *done > *total || !reader.literal("  ") || !reader.decimal() || !reader.literal(" %"))
        return std::nullopt;
    line.framesDone = *done;
    line.framesTotal = *total;
    if (!reader.literal("  "))
        return std::nullopt;
    // The speed is optional. The text goes on either straight to "quedan " or to a decimal
    // followed by "x  quedan ".
    if (!reader.literal("quedan ")) {
        line.speed = reader.decimal();
        if (!line.speed || !reader.literal("x  quedan "))
            return std::nullopt;
    }
    if (!reader.literal("--:--")) {
        line.secondsLeft = reader.clock();
        if (!line.secondsLeft)
            return std::nullopt;
    }
    if (!reader.atEnd())
        return std::nullopt;
    return line;
}

std::string clockText(double seconds)
{
    // Zero or negative input shows as 0:00. Whole seconds are rounded, so 59.6 becomes "1:00" and
    // 3723.4 becomes "1:02:03".
    const long long total = seconds > 0 ? static_cast<long long>(std::llround(seconds)) : 0;
    char buffer[48];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    return buffer;
}

std::string decimalText(double value, int decimals)
{
    char buffer[64];
    // The precision comes from the argument. Every '.' printf writes then becomes a comma: 12.46
    // with one decimal gives "12,5".
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text(buffer);
    for (char& c : text) {
        if (c == '.')
            c = ',';
    }
    return text;
}

} // namespace nuxa
