/*
 * Builds the progress display's texts: the status line from a snapshot, rates in kilohertz with a
 * decimal comma, in-place redraws, and a limit on how often updates pass.
 */
#include "logic/progress.h"

#include <cstdio>

namespace nuxa::encoder {

std::string kilohertzText(int hz)
{
    std::string text = std::to_string(hz / 1000);
    int fraction = hz % 1000;
    if (fraction != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03d", fraction);
        std::string decimals(digits);
        // The fraction is zero-padded to three digits before trailing zeros go, so 11025 gives
        // "025" and reads 11,025, while 44100 gives "100" and reads 44,1.
        while (decimals.back() == '0')
            decimals.pop_back();
        text += "," + decimals;
    }
    return text + " kHz";
}

std::string statusText(const ProgressSnapshot& p)
{
    ProgressLine line;
    // Capping done at the total keeps the line from passing 100 % and keeps the time left from
    // going negative.
    line.framesDone = p.framesTotal && *p.framesTotal < p.framesDone ? *p.framesTotal : p.framesDone;
    line.framesTotal = p.framesTotal;
    if (line.framesDone > 0 && p.elapsedSeconds > 0) {
        line.speed = p.audioSecondsDone / p.elapsedSeconds;
        if (p.framesTotal)
            line.secondsLeft =
                p.elapsedSeconds * double(*p.framesTotal - line.framesDone) / double(line.framesDone);
    }
    return progressLineText(line);
}

std::string StatusLine::redraw(const std::string& text)
{
    std::string out = "\r" + text;
    if (text.size() < previousLength_)
        out.append(previousLength_ - text.size(), ' ');
    previousLength_ = text.size();
    return out;
}

bool Throttle::due(double nowSeconds)
{
    if (started_ && nowSeconds - last_ < interval_)
        return false;
    started_ = true;
    last_ = nowSeconds;
    return true;
}

} // namespace nuxa::encoder
