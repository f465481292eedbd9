#include "logic/segment_samples.h"

#include <algorithm>

namespace nuxa::encoder {
namespace {

// A power of two: a 16-bit value times its inverse, and such a float times it, are exact, so
// the stored values are whole numbers already.
constexpr float kFullScale = 32768.0f;

} // namespace

namespace {

// To exactly the size asked: a vector grown in place doubles its room, and a buffer that goes
// from a short segment to a long one would hold twice the samples it ever needs.
template <typename Vector>
void resizeExactly(Vector& vector, std::size_t size, SegmentSamples::NewRoomAdvice advice)
{
    if (vector.capacity() >= size) {
        vector.resize(size);
        return;
    }
    Vector().swap(vector); // nothing to keep, nothing to copy
    vector.resize(size);   // the elements are left as they are: nothing written yet
    if (advice)
        advice(vector.data(), size * sizeof(typename Vector::value_type));
}

} // namespace

void SegmentSamples::resize(std::size_t frames, int channels)
{
    channels_ = static_cast<std::size_t>(std::max(1, channels));
    frames_ = frames;
    if (sixteenBit_)
        resizeExactly(narrow_, frames * channels_, advice_);
    else
        resizeExactly(wide_, frames * channels_, advice_);
}

void SegmentSamples::store(std::size_t at, const float* from, std::size_t count)
{
    const std::size_t n = count * channels_;
    if (!sixteenBit_) {
        std::copy_n(from, n, wide_.begin() + static_cast<std::ptrdiff_t>(at * channels_));
        return;
    }
    std::int16_t* to = narrow_.data() + at * channels_;
    for (std::size_t i = 0; i < n; ++i)
        to[i] = static_cast<std::int16_t>(std::clamp(from[i] * kFullScale, -kFullScale, kFullScale - 1));
}

const float* SegmentSamples::load(std::size_t at, std::size_t count, std::vector<float>& scratch) const
{
    if (!sixteenBit_)
        return wide_.data() + at * channels_;
    const std::size_t n = count * channels_;
    scratch.resize(n);
    widenSixteenBit(narrow_.data() + at * channels_, n, scratch.data());
    return scratch.data();
}

void widenSixteenBit(const std::int16_t* from, std::size_t count, float* to)
{
    for (std::size_t i = 0; i < count; ++i)
        to[i] = static_cast<float>(from[i]) * (1.0f / kFullScale);
}

} // namespace nuxa::encoder
