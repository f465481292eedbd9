#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuxa {

// The encoder's status line, the one text both sides agree on: our Nuxa.exe writes it, redrawn
// with "\r", and the encoder's window reads its progress bar from it. Its shape is fixed:
//   "Tramas 250/1000  25,0 %  3,3x  quedan 0:06"   (or "... 0,0 %  quedan --:--" before a speed)
//   "Tramas 250  3,3x"                              (an input whose length cannot be told)
// It is plain readable text, so the window passes the encoder no switch of its own (the line the
// user sees stays the line that runs, and an encoder that knows no such switch still works); an
// encoder that prints anything else simply gives no reading.
struct ProgressLine {
    std::uint64_t framesDone = 0;
    std::optional<std::uint64_t> framesTotal; // none where the input's length cannot be told
    std::optional<double> speed;       // times real time
    std::optional<double> secondsLeft;

    // 0 to 100, from the frames; 0 without a total.
    double percent() const;
    // The whole part of the percentage as the line writes it (one decimal), so a bar or a title
    // never says 36 % beside a line that says 37,0 %.
    int wholePercent() const;
};

std::string progressLineText(const ProgressLine& progress);

// The line's numbers, or nothing when the text does not have the shape above. Blanks around it
// (left by a redraw over a longer line) are allowed.
std::optional<ProgressLine> readProgressLine(std::string_view text);

// 0:07, 12:34 or 1:02:03.
std::string clockText(double seconds);

// A decimal with a comma, as Spanish writes it.
std::string decimalText(double value, int decimals);

} // namespace nuxa
