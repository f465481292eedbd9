// The WAV header walk: any bytes, and what it reports lies within what it was given.
#include "fuzz_support.h"

#include "logic/wav_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto layout = nuxa::encoder::readWavLayout(data, size);
    if (!layout)
        return 0;
    FUZZ_CHECK(layout->dataOffset <= size);
    if (const auto frames = layout->declaredFrames(); frames && layout->dataBytes && layout->blockAlign > 0)
        FUZZ_CHECK(*frames <= *layout->dataBytes);
    return 0;
}
