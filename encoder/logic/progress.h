#pragma once

#include "run/progress_line.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nuxa::encoder {

struct ProgressSnapshot {
    std::uint64_t framesDone = 0;
    std::optional<std::uint64_t> framesTotal; // none where the input's length cannot be told
    double elapsedSeconds = 0;
    double audioSecondsDone = 0;
};

// "Tramas 1234/5678  21,7 %  35,2x  quedan 0:12", or "Tramas 1234  35,2x" without a total: the
// status line whose shape the window reads.
std::string statusText(const ProgressSnapshot& progress);

using nuxa::clockText;
using nuxa::decimalText;

// 44100 as "44,1 kHz", 11025 as "11,025 kHz", 8000 as "8 kHz".
std::string kilohertzText(int hz);

// The status line redrawn in place: "\r", the text, and blanks over whatever a longer
// previous text left on the line. The window that shows it knows "\r" and nothing else.
class StatusLine {
public:
    std::string redraw(const std::string& text);

private:
    std::size_t previousLength_ = 0;
};

// Lets an update through at most once per interval; the first one always passes.
class Throttle {
public:
    explicit Throttle(double intervalSeconds) : interval_(intervalSeconds) {}
    bool due(double nowSeconds);

private:
    double interval_;
    double last_ = 0;
    bool started_ = false;
};

} // namespace nuxa::encoder
