#pragma once

#include <vector>

namespace nuxa::encoder {

enum class Speaker { Left, Right, Center, LowFrequency };

// Where each channel of a file with more than two channels sits when the file does not say:
// the WAVE_FORMAT_EXTENSIBLE default orders (3: L R C, 4: L R BL BR, 5: L R C BL BR,
// 6 and up: L R C LFE, then left and right in turn).
std::vector<Speaker> defaultSpeakers(int channels);

struct StereoGains {
    float left = 0;
    float right = 0;
};

// One pair of gains per channel: sides go to their side, centres to both at -3 dB, the
// low-frequency channel is left out; each side is scaled so the sum cannot clip.
std::vector<StereoGains> downmixGains(const std::vector<Speaker>& speakers);

} // namespace nuxa::encoder
