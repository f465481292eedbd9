#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuxa {

// What a console shows of a program's output, fed in the chunks that the pipe hands over.
// The bytes are read as UTF-8; a sequence cut by the end of a chunk waits for the next one, and
// bytes that are no UTF-8 show as U+FFFD. "\r" takes the cursor back to the start of the line and
// the text that follows overwrites the line character by character, as a console does, so "\r\n"
// (even split across two chunks) leaves the line as it was; "\n" ends the line; "\b" moves the
// cursor one character back and "\t" to the next multiple of eight. Other control characters are
// dropped, since a text view would show them as boxes. Columns are counted in code points.
// A line wraps into a new row after rowWidth columns, as on a terminal, and "\r" and "\b" act
// within the last row: so the work for a chunk grows with the chunk, never with a line that a
// program prints without end.
class ConsoleText {
public:
    static constexpr std::size_t rowWidth = 1000;

    struct Update {
        // Lines ended by "\n" (or rows ended by a wrap) in this chunk, in order. The first one is the line that was under
        // the cursor before the chunk, as it stood when its "\n" came.
        std::vector<std::string> endedLines;
        // The line under the cursor after the chunk, possibly empty.
        std::string currentLine;
    };

    Update write(std::string_view bytes);
    // End of the stream: a UTF-8 sequence left unfinished shows as U+FFFD.
    Update finish();

private:
    void put(char32_t c, Update& update);

    std::u32string line_;
    std::size_t column_ = 0;
    std::string pending_; // start of a UTF-8 sequence cut by the end of the last chunk
};

} // namespace nuxa
