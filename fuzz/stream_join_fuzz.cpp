// Where a parallel encode joins two streams: any frames, numbered from anywhere, and any range
// give a join inside both streams and the range, and a reservoir copy that stays in bounds.
#include "fuzz_support.h"

#include "logic/stream_join.h"

using namespace nuxa::encoder;

namespace {

// MPEG-1 frames of 417 bytes (128 kbps, 44.1 kHz); the input sets each one's reservoir and fill.
std::vector<std::uint8_t> frames(nuxa::fuzz::FuzzBytes& in, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(417, in.byte());
        const int high = in.byte();
        const int reservoir = (high << 1 | in.byte() >> 7) & 511;
        const std::uint8_t header[6] = {0xFF, 0xFB, 0x90, 0x64, std::uint8_t(reservoir >> 1), std::uint8_t((reservoir & 1) << 7)};
        std::copy(header, header + 6, frame.begin());
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nuxa::fuzz::FuzzBytes in(data, size);
    std::vector<std::uint8_t> aBytes = frames(in, in.pick(24));
    const std::vector<std::uint8_t> bBytes = frames(in, in.pick(24));
    NumberedFrames a;
    a.bytes = aBytes.data();
    a.frames = splitFrames(aBytes.data(), aBytes.size());
    a.firstFrame = static_cast<long long>(in.pick(16));
    NumberedFrames b;
    b.bytes = bBytes.data();
    b.frames = splitFrames(bBytes.data(), bBytes.size());
    b.firstFrame = a.firstFrame + static_cast<long long>(in.pick(24));
    const long long from = static_cast<long long>(in.pick(48)) - 8;
    const long long to = from + static_cast<long long>(in.pick(32));
    if (const auto j = chooseJoin(a, b, from, to)) {
        FUZZ_CHECK(*j >= from && *j <= to && a.has(*j) && b.has(*j));
        FUZZ_CHECK(copyReservoir(aBytes.data(), a, b, *j));
    }
    (void)copyReservoir(aBytes.data(), a, b, from);
    return 0;
}
