#include "logic/progress.h"

#include <cmath>
#include <cstdio>

namespace nuxa::encoder {

std::string decimalText(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text(buffer);
    for (char& c : text) {
        if (c == '.')
            c = ',';
    }
    return text;
}

std::string kilohertzText(int hz)
{
    std::string text = std::to_string(hz / 1000);
    int fraction = hz % 1000;
    if (fraction != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03d", fraction);
        std::string decimals(digits);
        while (decimals.back() == '0')
            decimals.pop_back();
        text += "," + decimals;
    }
    return text + " kHz";
}

std::string clockText(double seconds)
{
    const long long total = seconds > 0 ? static_cast<long long>(std::llround(seconds)) : 0;
    char buffer[48];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    return buffer;
}

std::string statusText(const ProgressSnapshot& p)
{
    const std::uint64_t done = p.framesDone < p.framesTotal ? p.framesDone : p.framesTotal;
    const double percent = p.framesTotal ? 100.0 * double(done) / double(p.framesTotal) : 0.0;
    std::string text = "Tramas " + std::to_string(done) + "/" + std::to_string(p.framesTotal) + "  " +
                       decimalText(percent, 1) + " %";
    if (done > 0 && p.elapsedSeconds > 0) {
        text += "  " + decimalText(p.audioSecondsDone / p.elapsedSeconds, 1) + "x";
        const double left = p.elapsedSeconds * double(p.framesTotal - done) / double(done);
        text += "  quedan " + clockText(left);
    } else {
        text += "  quedan --:--";
    }
    return text;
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
