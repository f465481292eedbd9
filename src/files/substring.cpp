/*
 * Removes one occurrence of a substring, found by scanning hits from left to right without
 * overlap.
 */
#include "files/substring.h"

namespace nuxa {

std::string QuitaEn(std::string_view text, std::string_view part, bool firstOnly)
{
    if (part.empty())
        return std::string(text);

    std::size_t chosen = std::string_view::npos;
    // Each search starts after the previous hit, so in "aaa" the part "aa" is found only at 0.
    for (std::size_t hit = text.find(part); hit != std::string_view::npos; hit = text.find(part, hit + part.size())) {
        chosen = hit;
        if (firstOnly)
            break;
    }
    if (chosen == std::string_view::npos)
        return std::string(text);

    std::string result(text.substr(0, chosen));
    result += text.substr(chosen + part.size());
    return result;
}

} // namespace nuxa
