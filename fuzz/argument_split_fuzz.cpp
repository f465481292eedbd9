// The argument split: any text splits, no argument keeps a double quote, and arguments quoted
// and joined again split into themselves.
#include "fuzz_support.h"

#include "run/argument_split.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> args = nuxa::splitArguments(text);
    std::string joined;
    for (const std::string& arg : args) {
        FUZZ_CHECK(arg.find('"') == std::string::npos);
        joined += (joined.empty() ? "\"" : " \"") + arg + "\"";
    }
    FUZZ_CHECK(nuxa::splitArguments(joined) == args);
    // Without quotes, the split is at blanks only: the bytes other than blanks all stay.
    if (text.find('"') == std::string_view::npos) {
        std::size_t kept = 0;
        for (const std::string& arg : args)
            kept += arg.size();
        std::size_t blanks = 0;
        for (char c : text)
            blanks += (c == ' ' || c == '\t') ? 1 : 0;
        FUZZ_CHECK(kept + blanks == text.size());
    }
    return 0;
}
