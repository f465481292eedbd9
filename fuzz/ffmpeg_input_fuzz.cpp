// FFmpeg's reader over any bytes, held in memory as a file: it opens the file or refuses it with a
// reason; it hands out no more than the length it counted (a decoder that gives more is cut there
// by the stream, one that gives less pads or ends early); every sample is finite and within full
// scale; a second reader opened on the same file reads the same samples, and as 16-bit values
// where they are 16-bit samples.
#include "fuzz_support.h"

#include "engine/ffmpeg_input.h"
#include "engine/stream_input.h"

#include <cmath>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace nuxa::encoder;

constexpr std::size_t kMostFrames = 1 << 16;
constexpr std::size_t kBlock = 4096;

std::string asFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("entrada", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

std::vector<float> readAll(StreamInput& stream)
{
    std::vector<float> samples;
    std::vector<float> block(kBlock * static_cast<std::size_t>(stream.channels()));
    while (samples.size() < kMostFrames * static_cast<std::size_t>(stream.channels())) {
        const long long got = stream.read(block.data(), kBlock);
        if (got <= 0)
            break;
        FUZZ_CHECK(static_cast<std::size_t>(got) <= kBlock);
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) * static_cast<std::size_t>(stream.channels()); ++i) {
            FUZZ_CHECK(std::isfinite(block[i]) && std::fabs(block[i]) <= 1.0f);
            samples.push_back(block[i]);
        }
    }
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = asFile(data, size);
    Result<std::unique_ptr<FfmpegInput>> opened = FfmpegInput::open(path);
    if (!opened) {
        FUZZ_CHECK(!describe(opened.problem()).empty());
        return 0;
    }
    FfmpegInput& input = *opened.value();
    FUZZ_CHECK(input.channels() == 1 || input.channels() == 2);
    FUZZ_CHECK(input.sampleRateHz() > 0);
    FUZZ_CHECK(input.lengthKnown() ? input.frames() > 0 : input.frames() == 0);
    FUZZ_CHECK(!input.description().empty());

    Result<std::unique_ptr<StreamInput>> stream = StreamInput::open(input, input.sampleRateHz());
    FUZZ_CHECK(stream);
    const std::vector<float> first = readAll(**stream);
    const std::size_t width = static_cast<std::size_t>(input.channels());
    if (input.lengthKnown() && first.size() < kMostFrames * width)
        FUZZ_CHECK(first.size() / width <= input.frames());

    Result<std::unique_ptr<AudioSource>> another = input.openAnother();
    FUZZ_CHECK(another);
    Result<std::unique_ptr<StreamInput>> again = StreamInput::open(**another, input.sampleRateHz());
    FUZZ_CHECK(again);
    FUZZ_CHECK(readAll(**again) == first);

    // Where the samples are 16-bit, read as such they are the floats times 32768.
    if (input.sixteenBit()) {
        Result<std::unique_ptr<AudioSource>> third = input.openAnother();
        FUZZ_CHECK(third);
        std::vector<std::int16_t> block(kBlock * width);
        std::size_t at = 0;
        for (long long got; at < first.size() && (got = (*third)->read(block.data(), kBlock)) > 0;) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) * width && at < first.size(); ++i, ++at)
                FUZZ_CHECK(static_cast<float>(block[i]) / 32768.0f == first[at]);
        }
        FUZZ_CHECK(at == first.size());
    }
    return 0;
}
