/*
 * Turns a loudness measurement into ReplayGain values. It writes them as ID3v2 texts and as the
 * LAME tag's packed gain and peak fields, and gainFromLameRadioField reads the gain back.
 */
#include "logic/replay_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nuxa::encoder {
namespace {

// The LAME tag's nine bits of tenths of a dB; the texts use the same range.
constexpr double kLargestGainDb = 51.0;
// Float inputs can hold samples past full scale; the text keeps its width up to this.
constexpr double kLargestPeak = 9.999999;

} // namespace

std::optional<ReplayGain> replayGainFromLoudness(double integratedLufs, double samplePeak)
{
    if (!std::isfinite(integratedLufs) || !std::isfinite(samplePeak))
        return std::nullopt;
    ReplayGain gain;
    // A track measured at -9 LUFS gets -18 - (-9) = -9 dB; the clamp keeps any result within what
    // nine bits of tenths can hold.
    gain.gainDb = std::clamp(kReplayGainReferenceLufs - integratedLufs, -kLargestGainDb, kLargestGainDb);
    gain.peak = std::clamp(samplePeak, 0.0, kLargestPeak);
    return gain;
}

std::vector<UserText> replayGainTexts(const ReplayGain& gain)
{
    char db[16];
    char peak[16];
    std::snprintf(db, sizeof db, "%+.2f dB", gain.gainDb);
    std::snprintf(peak, sizeof peak, "%.6f", gain.peak);
    return {{"REPLAYGAIN_TRACK_GAIN", db}, {"REPLAYGAIN_TRACK_PEAK", peak}};
}

std::vector<UserText> replayGainPlaceholderTexts()
{
    // Either sign gives the same width, and the largest peak gives the longest peak text, so the
    // reserved room covers any real value.
    ReplayGain widest;
    widest.gainDb = -kLargestGainDb;
    widest.peak = kLargestPeak;
    return replayGainTexts(widest);
}

std::uint16_t lameRadioGainField(double gainDb)
{
    constexpr unsigned kNameRadio = 1u << 13;
    constexpr unsigned kOriginatorAutomatic = 3u << 10;
    constexpr unsigned kSign = 1u << 9;
    const long tenths = std::lround(std::clamp(gainDb, -kLargestGainDb, kLargestGainDb) * 10.0);
    // For -6.5 dB, tenths is -65, so the field is 8192 + 3072 + 65 plus the sign bit 512, which
    // makes 11841.
    unsigned field = kNameRadio | kOriginatorAutomatic | unsigned(std::labs(tenths));
    if (tenths < 0)
        field |= kSign;
    return static_cast<std::uint16_t>(field);
}

std::uint32_t lamePeakField(double peak)
{
    return static_cast<std::uint32_t>(std::lround(std::clamp(peak, 0.0, kLargestPeak) * 8388608.0));
}

std::optional<double> gainFromLameRadioField(std::uint16_t field)
{
    // Only the top three bits are compared, so the originator code is not checked.
    if ((field >> 13) != 1)
        return std::nullopt;
    const double db = (field & 0x1FF) / 10.0;
    return (field & (1u << 9)) ? -db : db;
}

} // namespace nuxa::encoder
