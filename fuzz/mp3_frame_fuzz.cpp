// Frame headers, the frame split, the scanner and the evening of a last frame: frames found lie end to end within the
// bytes, and the scanner fed in pieces of any size sees what it sees fed at once.
#include "fuzz_support.h"

#include "logic/last_frame.h"
#include "logic/mp3_frame.h"

#include <algorithm>

using namespace nuxa::encoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto header = parseFrameHeader(data, size)) {
        FUZZ_CHECK(header->frameBytes > 4 && header->bitrateKbps > 0 && header->sampleRateHz > 0);
        FUZZ_CHECK(header->samplesPerFrame == 1152 || header->samplesPerFrame == 576);
    }
    // The first frame taken as a stream's last: evened, it is still one whole frame, changed by
    // an odd count of bytes, and its own main data is where it was.
    if (const auto header = parseFrameHeader(data, size); header && std::size_t(header->frameBytes) <= size) {
        std::vector<std::uint8_t> frame(data, data + header->frameBytes);
        const auto unused = unusedTailBytes(frame.data(), frame.size());
        FUZZ_CHECK(!unused || *unused <= frame.size());
        if (evenOutLastFrame(frame)) {
            const auto evened = parseFrameHeader(frame.data(), frame.size());
            FUZZ_CHECK(evened && std::size_t(evened->frameBytes) == frame.size());
            FUZZ_CHECK((frame.size() + std::size_t(header->frameBytes)) % 2 == 1);
            const std::size_t common = std::min<std::size_t>(frame.size(), std::size_t(header->frameBytes));
            FUZZ_CHECK(std::equal(frame.begin() + 3, frame.begin() + long(common), data + 3));
        }
    }
    std::size_t end = 0;
    const std::vector<FrameSpan> frames = splitFrames(data, size, &end);
    std::size_t expected = 0;
    for (const FrameSpan& f : frames) {
        FUZZ_CHECK(f.offset == expected);
        expected += static_cast<std::size_t>(f.header.frameBytes);
    }
    FUZZ_CHECK(end == expected && end <= size);

    FrameScanner whole;
    const bool wholeOk = whole.feed(data, size);
    FrameScanner pieces;
    bool piecesOk = true;
    // The piece sizes come from the data itself, so every split shows up sooner or later.
    for (std::size_t at = 0, i = 0; at < size && piecesOk; ++i) {
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[i % size] % 97);
        piecesOk = pieces.feed(data + at, piece);
        at += piece;
    }
    FUZZ_CHECK(wholeOk == piecesOk);
    if (wholeOk) {
        FUZZ_CHECK(whole.frames() == pieces.frames() && whole.seekTable() == pieces.seekTable());
        FUZZ_CHECK(whole.crc() == pieces.crc() && whole.bytes() == pieces.bytes());
        FUZZ_CHECK(whole.atFrameBoundary() == pieces.atFrameBoundary());
    }
    return 0;
}
