#include "logic/rate_conversion.h"

namespace nuxa::encoder {

std::uint64_t resampledLength(std::uint64_t inputSamples, int inputRateHz, int outputRateHz)
{
    if (inputRateHz <= 0 || outputRateHz <= 0)
        return 0;
    // Whole input periods apart from the rest, so no product overflows whatever the length.
    const std::uint64_t in = static_cast<std::uint64_t>(inputRateHz);
    const std::uint64_t out = static_cast<std::uint64_t>(outputRateHz);
    const std::uint64_t rest = inputSamples % in;
    return inputSamples / in * out + (2 * rest * out + in) / (2 * in);
}

bool conversionAllowed(int inputRateHz, int outputRateHz)
{
    if (inputRateHz <= 0 || outputRateHz <= 0)
        return false;
    return inputRateHz >= kLowestAudioRateHz ||
           static_cast<long long>(outputRateHz) <= static_cast<long long>(inputRateHz) * kMostConversion;
}

} // namespace nuxa::encoder
