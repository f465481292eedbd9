#pragma once

#include <cstdint>
#include <optional>

namespace nuxa::encoder {

// The length of a stream converted from one sampling rate to another: the input's length times
// the ratio, rounded to the nearest sample (halves up).
std::uint64_t resampledLength(std::uint64_t inputSamples, int inputRateHz, int outputRateHz);

// A rate far below any audio's (a header that says 1 Hz) would have the conversion make hours of
// output from a few seconds of file: below kLowestAudioRateHz, an input is converted to at most
// kMostConversion times its rate.
inline constexpr int kLowestAudioRateHz = 8000;
inline constexpr int kMostConversion = 8;
bool conversionAllowed(int inputRateHz, int outputRateHz);

} // namespace nuxa::encoder
