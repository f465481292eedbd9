#include "run/console_text.h"

#include <algorithm>

namespace nuxa {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr std::size_t tabWidth = 8;

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string toUtf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        appendUtf8(out, c);
    return out;
}

// The well-formed byte sequences of Unicode's table 3-7: the lead byte fixes the length and the
// range allowed for the second byte, which is what rules out overlong forms, surrogates and code
// points past U+10FFFF.
struct LeadByte {
    int length = 0; // 0: not a lead byte
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

LeadByte leadByte(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    return {};
}

} // namespace

ConsoleText::Update ConsoleText::write(std::string_view bytes)
{
    Update update;
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_;
        joined.append(bytes);
        pending_.clear();
        bytes = joined;
    }

    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            put(b, update);
            ++i;
            continue;
        }
        const LeadByte lead = leadByte(b);
        if (lead.length == 0) {
            put(replacementCharacter, update);
            ++i;
            continue;
        }
        char32_t c = b & (lead.length == 2 ? 0x1F : lead.length == 3 ? 0x0F : 0x07);
        int taken = 1;
        bool broken = false;
        while (taken < lead.length) {
            if (i + taken >= bytes.size())
                break;
            const auto next = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char low = taken == 1 ? lead.secondLow : 0x80;
            const unsigned char high = taken == 1 ? lead.secondHigh : 0xBF;
            if (next < low || next > high) {
                broken = true;
                break;
            }
            c = (c << 6) | (next & 0x3F);
            ++taken;
        }
        if (broken) {
            // The valid start of a sequence counts as one bad character; the byte that broke it
            // is read again on its own, so a following ASCII byte or lead byte is not lost.
            put(replacementCharacter, update);
            i += taken;
        } else if (taken < lead.length) {
            pending_.assign(bytes.substr(i));
            break;
        } else {
            put(c, update);
            i += taken;
        }
    }

    update.currentLine = toUtf8(line_);
    return update;
}

ConsoleText::Update ConsoleText::finish()
{
    Update update;
    if (!pending_.empty()) {
        pending_.clear();
        put(replacementCharacter, update);
    }
    update.currentLine = toUtf8(line_);
    return update;
}

void ConsoleText::put(char32_t c, Update& update)
{
    switch (c) {
    case U'\n':
        update.endedLines.push_back(toUtf8(line_));
        line_.clear();
        column_ = 0;
        return;
    case U'\r':
        column_ = 0;
        return;
    case U'\b':
        if (column_ > 0)
            --column_;
        return;
    case U'\t':
        // As on a terminal, the last tab stop is the end of the row.
        column_ = std::min((column_ / tabWidth + 1) * tabWidth, rowWidth);
        if (line_.size() < column_)
            line_.resize(column_, U' ');
        return;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return;
    if (column_ >= rowWidth) {
        // A full row wraps, as a terminal's does: the text goes on in a new row.
        update.endedLines.push_back(toUtf8(line_));
        line_.clear();
        column_ = 0;
    }
    if (column_ < line_.size())
        line_[column_] = c;
    else
        line_.push_back(c);
    ++column_;
}

} // namespace nuxa
