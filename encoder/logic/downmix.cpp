/*
 * Builds the stereo mix used for wide files. defaultSpeakers guesses speaker positions from the
 * channel count, and downmixGains turns any speaker list into per-channel gains.
 */
#include "logic/downmix.h"

namespace nuxa::encoder {

// A zero or negative count gives an empty list, and a single channel is a centre.
std::vector<Speaker> defaultSpeakers(int channels)
{
    std::vector<Speaker> speakers;
    if (channels <= 0)
        return speakers;
    if (channels == 1)
        return {Speaker::Center};
    speakers = {Speaker::Left, Speaker::Right};
    if (channels == 4) {
        speakers.push_back(Speaker::Left);
        speakers.push_back(Speaker::Right);
        return speakers;
    }
    if (channels >= 3)
        speakers.push_back(Speaker::Center);
    if (channels >= 6)
        speakers.push_back(Speaker::LowFrequency);
    // Adds left and right in turn until the count is reached: 8 channels give L R C LFE L R L R.
    for (bool left = true; static_cast<int>(speakers.size()) < channels; left = !left)
        speakers.push_back(left ? Speaker::Left : Speaker::Right);
    // The 7-channel default puts a back centre between the side pairs.
    if (channels == 7)
        speakers = {Speaker::Left, Speaker::Right, Speaker::Center, Speaker::LowFrequency,
                    Speaker::Center, Speaker::Left, Speaker::Right};
    return speakers;
}

// Each side's gains are divided by their sum, so they add up to 1 and a full-scale input cannot
// clip. For 5.1 (L R C LFE L R) the left sum is 1 + 0.7071 + 1 = 2.7071, giving L about 0.369 and
// C about 0.261, while LFE stays 0.
std::vector<StereoGains> downmixGains(const std::vector<Speaker>& speakers)
{
    constexpr float kCentre = 0.70710678f;
    std::vector<StereoGains> gains;
    float leftSum = 0;
    float rightSum = 0;
    for (Speaker s : speakers) {
        StereoGains g;
        switch (s) {
        case Speaker::Left:
            g.left = 1;
            break;
        case Speaker::Right:
            g.right = 1;
            break;
        case Speaker::Center:
            g.left = g.right = kCentre;
            break;
        case Speaker::LowFrequency:
            break;
        }
        leftSum += g.left;
        rightSum += g.right;
        gains.push_back(g);
    }
    for (StereoGains& g : gains) {
        // A side that no channel feeds, such as a list of only LowFrequency, has a sum of 0 and is
        // left at 0 rather than divided.
        if (leftSum > 0)
            g.left /= leftSum;
        if (rightSum > 0)
            g.right /= rightSum;
    }
    return gains;
}

} // namespace nuxa::encoder
