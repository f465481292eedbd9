/*
 * Splits a parameter string into arguments. Each double quote toggles a quoted state and is
 * dropped, and unquoted blanks or tabs end the current argument.
 */
#include "run/argument_split.h"

namespace nuxa {

std::vector<std::string> splitArguments(std::string_view parameters)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;

    for (const char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            // Marking the argument as started lets "" yield an empty argument, so a "" b gives
            // three arguments.
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // Stores the last argument, which no trailing blank ended. After an unclosed quote, the rest
    // of the string, blanks included, stays one argument.
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

} // namespace nuxa
