#pragma once

#include "logic/id3v2.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nuxa::encoder {

// How much a player should change a track's level, and its highest sample (1.0 full scale).
struct ReplayGain {
    double gainDb = 0;
    double peak = 0;
};

// ReplayGain 2.0's reference: a track measured at -18 LUFS (EBU R128) plays as it is.
constexpr double kReplayGainReferenceLufs = -18.0;

// From the whole track's integrated loudness and sample peak; empty when the loudness is not
// finite (silence, or a track shorter than one 400 ms block).
std::optional<ReplayGain> replayGainFromLoudness(double integratedLufs, double samplePeak);

// The free-form ID3v2 frames players read: REPLAYGAIN_TRACK_GAIN ("-6.54 dB") and
// REPLAYGAIN_TRACK_PEAK ("0.988525").
std::vector<UserText> replayGainTexts(const ReplayGain& gain);
// The same frames with the widest values they can take: a tag written before the figures are
// known reserves their room.
std::vector<UserText> replayGainPlaceholderTexts();

// The LAME tag's fields, as the lame command line fills them: the radio (track) gain in
// tenths of a dB with its name and originator codes, and the peak with 1.0 at 2^23.
std::uint16_t lameRadioGainField(double gainDb);
std::uint32_t lamePeakField(double peak);
// The gain a radio gain field holds, when it holds one.
std::optional<double> gainFromLameRadioField(std::uint16_t field);

} // namespace nuxa::encoder
