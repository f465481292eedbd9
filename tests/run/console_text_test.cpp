/*
 * Tests ConsoleText, which turns raw chunks of a process's output into the lines a console would
 * show, and ErrorLine, which picks the reason for a failed run out of those lines. Screen replays
 * each Update the way the console window does, and feed drives it: one write per chunk, then
 * finish to flush whatever is still held back. The cases cover carriage returns, backspaces, tabs,
 * dropped control characters, UTF-8 split across chunks, bad bytes, and lines wrapping at
 * rowWidth. reasonIn passes the same updates to ErrorLine.
 */
#include "run/console_text.h"
#include "run/error_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

// Applies the updates the way the console window does: the last line is the one under the cursor
// and is rewritten in place; each ended line takes its place before a fresh current line.
class Screen {
public:
    // Dropping the last line first is what lets the update's currentLine rewrite it in place.
    // Because every call removes one line and adds at least one, lines_ is never empty.
    void apply(const nuxa::ConsoleText::Update& update)
    {
        lines_.pop_back();
        for (const std::string& line : update.endedLines)
            lines_.push_back(line);
        lines_.push_back(update.currentLine);
    }

    // Lines are joined with "\n" only between them, with no newline after the last. A stream that
    // ends in "\n" leaves an empty current line, so "uno\ndos\n" becomes uno, dos and "", which
    // joins back to "uno\ndos\n".
    std::string text() const
    {
        std::string joined;
        for (std::size_t i = 0; i < lines_.size(); ++i)
            joined += (i == 0 ? "" : "\n") + lines_[i];
        return joined;
    }

private:
    // It starts with one empty current line so that the first apply has a line to pop.
    std::vector<std::string> lines_{std::string()};
};

// With finish set, bytes still held back are flushed; a cut UTF-8 sequence then shows as the
// replacement character.
std::string feed(const std::vector<std::string>& chunks, bool finish = true)
{
    nuxa::ConsoleText console;
    Screen screen;
    for (const std::string& chunk : chunks)
        screen.apply(console.write(chunk));
    if (finish)
        screen.apply(console.finish());
    return screen.text();
}

struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string shown;
};

// These are the bytes of the replacement character, which the cases expect in place of each byte
// or cut sequence that cannot be decoded.
const char* const replacement = "\xEF\xBF\xBD";

class ConsoleTextCases : public testing::TestWithParam<Case> {};

TEST_P(ConsoleTextCases, ShowsWhatAConsoleShows)
{
    EXPECT_EQ(feed(GetParam().chunks), GetParam().shown);
}

// Worked case: in "100% hecho\r 50%" the CR sends the cursor back to column 0, and " 50%" covers
// only four columns, so " hecho" survives. An invalid lead or continuation byte costs one
// replacement each, as in the overlong form (three bytes, three replacements). A valid but cut
// sequence such as "\xE2\x82" before "A" costs only one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTextCases,
    testing::Values(
        Case{"lines", {"uno\ndos\n"}, "uno\ndos\n"},
        Case{"partial line shows", {"Codificando"}, "Codificando"},
        Case{"line ended by a later chunk", {"Codifi", "cando", "\nfin"}, "Codificando\nfin"},
        Case{"progress redrawn", {"Progreso:   0%", "\rProgreso:  50%", "\rProgreso: 100%\n"},
             "Progreso: 100%\n"},
        Case{"shorter text overwrites only its columns", {"100% hecho\r 50%"}, " 50% hecho"},
        Case{"CR LF in one chunk keeps the line", {"linea\r\nsiguiente"}, "linea\nsiguiente"},
        Case{"CR LF split across chunks keeps the line", {"linea\r", "\nsiguiente"}, "linea\nsiguiente"},
        Case{"CR at the end of a chunk, text in the next", {"100%\r", " 50%"}, " 50%"},
        Case{"CR alone at the very end", {"hecho\r"}, "hecho"},
        Case{"empty lines", {"\n\r\n\n"}, "\n\n\n"},
        Case{"backspace moves back", {"abc\b\bX"}, "aXc"},
        Case{"backspace at the start of the line", {"\bab"}, "ab"},
        Case{"tab to the next multiple of eight", {"a\tb\n12345678\tc"}, "a       b\n12345678        c"},
        Case{"other control characters dropped", {"a\x07" "b\x1b" "c\x7f" "d"}, "abcd"},
        Case{"UTF-8 whole", {"canción ñ €"}, "canción ñ €"},
        Case{"two-byte sequence split", {"ca\xC3", "\xB1" "a"}, "caña"},
        Case{"three-byte sequence split twice", {"\xE2", "\x82", "\xAC" "!"}, "€!"},
        Case{"four-byte sequence in four chunks", {"\xF0", "\x9D", "\x84", "\x9E"}, "\xF0\x9D\x84\x9E"},
        Case{"UTF-8 overwritten by a CR redraw", {"ñññ\r", "ab"}, "abñ"},
        Case{"stray continuation byte", {"a\x80" "b"}, std::string("a") + replacement + "b"},
        Case{"bytes that never start a sequence", {"\xC0\xC1\xF5\xFF"},
             std::string(replacement) + replacement + replacement + replacement},
        Case{"Latin-1 text", {"canci\xF3n"}, std::string("canci") + replacement + "n"},
        Case{"cut sequence followed by ASCII", {"\xE2\x82" "A"}, std::string(replacement) + "A"},
        Case{"cut sequence, ASCII in the next chunk", {"\xE2\x82", "A"}, std::string(replacement) + "A"},
        Case{"cut sequence followed by a newline", {"\xC3", "\nb"}, std::string(replacement) + "\nb"},
        Case{"overlong form", {"\xE0\x80\xAF"}, std::string(replacement) + replacement + replacement},
        Case{"surrogate", {"\xED\xA0\x80"}, std::string(replacement) + replacement + replacement},
        Case{"past U+10FFFF", {"\xF4\x90\x80\x80"},
             std::string(replacement) + replacement + replacement + replacement},
        Case{"unfinished sequence at the end", {"ab\xE2\x82"}, std::string("ab") + replacement},
        Case{"C1 control characters dropped", {"a\xC2\x85" "b"}, "ab"}),
    [](const testing::TestParamInfo<Case>& param) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the case name becomes '_'.
        std::string name;
        for (const char* c = param.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ConsoleText, AnySplitIntoTwoChunksShowsTheSame)
{
    // The stream mixes CR LF, a CR redraw, a four-byte sequence, a cut sequence, an invalid byte
    // and a tab. A cut can therefore fall inside each of them.
    const std::string stream = "Codificador\r\nProgreso: ñ  0%\rProgreso: € 50%\r\n\xF0\x9D\x84\x9E"
                               "x\xE2\x82 y\xFF\r\nfin\t.";
    const std::string whole = feed({stream});
    // The cut runs up to stream.size() inclusive, so the splits with an empty first or an empty
    // second chunk are checked too.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(feed({stream.substr(0, cut), stream.substr(cut)}), whole);
    }
}

TEST(ConsoleText, AnUnfinishedSequenceWaitsForItsChunk)
{
    nuxa::ConsoleText console;
    // The two trailing bytes begin a three-byte sequence, so write holds them back instead of
    // showing a replacement.
    const auto first = console.write("Peso: 5 \xE2\x82");
    EXPECT_TRUE(first.endedLines.empty());
    EXPECT_EQ(first.currentLine, "Peso: 5 ");
    const auto second = console.write("\xAC\n");
    ASSERT_EQ(second.endedLines.size(), 1u);
    EXPECT_EQ(second.endedLines[0], "Peso: 5 €");
    EXPECT_EQ(second.currentLine, "");
}

TEST(ConsoleText, TheFirstEndedLineIsTheOneThatWasUnderTheCursor)
{
    nuxa::ConsoleText console;
    EXPECT_EQ(console.write("Progreso: 10%").currentLine, "Progreso: 10%");
    // The redrawn line that was under the cursor comes first in endedLines, ahead of the lines
    // that follow it.
    const auto update = console.write("\rProgreso: 20%\nListo.\nsigue");
    EXPECT_EQ(update.endedLines, (std::vector<std::string>{"Progreso: 20%", "Listo."}));
    EXPECT_EQ(update.currentLine, "sigue");
}

TEST(ConsoleText, FinishWithNothingPendingChangesNothing)
{
    nuxa::ConsoleText console;
    console.write("abc");
    const auto update = console.finish();
    EXPECT_TRUE(update.endedLines.empty());
    EXPECT_EQ(update.currentLine, "abc");
}

TEST(ConsoleText, ALineWithoutEndWrapsIntoRowsAndLosesNothing)
{
    const std::size_t width = nuxa::ConsoleText::rowWidth;
    std::string stream;
    // That gives two full rows plus 345 more letters. The 7-byte chunks make row boundaries fall
    // inside chunks.
    for (std::size_t i = 0; i < 2 * width + 345; ++i)
        stream += static_cast<char>('a' + i % 26);
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < stream.size(); at += 7)
        chunks.push_back(stream.substr(at, 7));

    const std::string expected = stream.substr(0, width) + "\n" + stream.substr(width, width) + "\n" +
                                 stream.substr(2 * width);
    EXPECT_EQ(feed(chunks), expected);
    EXPECT_EQ(feed({stream}), expected) << "the same in one chunk";
}

TEST(ConsoleText, TheCurrentRowNeverOutgrowsARow)
{
    nuxa::ConsoleText console;
    const std::string chunk(4096, 'x');
    std::size_t endedRows = 0;
    for (int i = 0; i < 500; ++i) {
        const auto update = console.write(chunk);
        ASSERT_LE(update.currentLine.size(), nuxa::ConsoleText::rowWidth);
        endedRows += update.endedLines.size();
    }
    // A full row ends only when the next character comes.
    EXPECT_EQ(endedRows, (500 * chunk.size() - 1) / nuxa::ConsoleText::rowWidth);
}

TEST(ConsoleText, ReturnAndBackspaceActWithinTheLastRow)
{
    const std::size_t width = nuxa::ConsoleText::rowWidth;
    const std::string full(width, 'x');
    // The "yyy" that follows a full row starts a second row. The CR goes back only to the start of
    // that row, so "ZZ" overwrites two of the y's and gives "ZZy".
    EXPECT_EQ(feed({full + "yyy\rZZ"}), full + "\nZZy");
    // The first backspace brings the cursor to column 0 of the second row, and the second one
    // stops there instead of going back into the full row. Z then replaces the y.
    EXPECT_EQ(feed({full + "y\b\bZ"}), full + "\nZ");
    // A tab past the last stop goes to the end of the row; the next character starts a new one.
    EXPECT_EQ(feed({std::string(width - 3, 'x') + "\tz"}), std::string(width - 3, 'x') + "   \nz");
    // Multi-byte characters count as one column each.
    std::string wide;
    for (std::size_t i = 0; i < width + 1; ++i)
        wide += "ñ";
    // Each "ñ" is two bytes but one column, so the first row holds width of them, which is 2 *
    // width bytes.
    EXPECT_EQ(feed({wide}), wide.substr(0, 2 * width) + "\nñ");
}

// The reason of a failed run, found in the output as the console shows it.
std::optional<std::string> reasonIn(const std::vector<std::string>& chunks, bool withFirstLine)
{
    nuxa::ConsoleText console;
    nuxa::ErrorLine reason;
    for (const std::string& chunk : chunks)
        reason.shown(console.write(chunk));
    reason.finish(console.finish());
    return reason.line(withFirstLine);
}

TEST(ErrorLine, TheErrorLineElseTheFirstLine)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(reasonIn({"Error: Falta el valor de -v.\n\nUso: Nuxa.exe ...\n  -b  bitrate\n"}, true),
              "Error: Falta el valor de -v.");
    // When several "Error:" lines appear, the first one is chosen.
    EXPECT_EQ(reasonIn({"aviso\n", "Error: uno\n", "Error: dos\n"}, true), "Error: uno");
    // Split across chunks and redrawn with "\r", as a console shows it.
    EXPECT_EQ(reasonIn({"Err", "or: cortado\n"}, true), "Error: cortado");
    EXPECT_EQ(reasonIn({"x\rError: encima\n"}, true), "Error: encima");
    // Else the first line written, past blank lines and our status lines.
    EXPECT_EQ(reasonIn({"\n  \nTramas 5/10  50,0 %  1,0x  quedan 0:05\nlame: opción desconocida\nuso\n"}, true),
              "lame: opción desconocida");
    EXPECT_EQ(reasonIn({"sin fin de línea"}, true), "sin fin de línea");
    // Without withFirstLine, a run that wrote no "Error:" line gives no reason.
    EXPECT_EQ(reasonIn({"trabajando\n"}, false), std::nullopt);
    EXPECT_EQ(reasonIn({"Error: aun así\n"}, false), "Error: aun así");
    EXPECT_EQ(reasonIn(Lines{}, true), std::nullopt);
    // "Error:" only at the start of a line.
    EXPECT_EQ(reasonIn({"sin Error: aquí\n"}, false), std::nullopt);
}

} // namespace
