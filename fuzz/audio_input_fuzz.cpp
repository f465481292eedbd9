// The audio reader over any bytes, held in memory as a file of any format libsndfile knows. It
// opens the file or refuses it with a reason; every sample it hands out, at the file's own rate or
// converted, is finite and within full scale; and where a reader may start anywhere, a second one
// started part-way reads what reading in order gave there.
#include "fuzz_support.h"

#include "engine/audio_input.h"
#include "engine/stream_input.h"

#include <cmath>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace nuxa::encoder;

// Enough to pass the headers and a few blocks of any codec; a fuzz run stays quick.
constexpr std::size_t kMostFrames = 1 << 15;
constexpr std::size_t kBlock = 4096;

// The bytes as a file with a name, in memory: the reader opens, checks and reopens it by name.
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

std::vector<float> readAll(StreamInput& stream, bool wholeScale)
{
    std::vector<float> samples;
    std::vector<float> block(kBlock * static_cast<std::size_t>(stream.channels()));
    while (samples.size() < kMostFrames * static_cast<std::size_t>(stream.channels())) {
        const long long got = stream.read(block.data(), kBlock);
        if (got <= 0)
            break;
        FUZZ_CHECK(static_cast<std::size_t>(got) <= kBlock);
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) * static_cast<std::size_t>(stream.channels()); ++i) {
            FUZZ_CHECK(std::isfinite(block[i]));
            if (wholeScale)
                FUZZ_CHECK(std::fabs(block[i]) <= 1.0f);
            samples.push_back(block[i]);
        }
    }
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = asFile(data, size);
    Result<std::unique_ptr<AudioInput>> opened = AudioInput::open(path);
    if (!opened) {
        FUZZ_CHECK(!describe(opened.problem()).empty());
        return 0;
    }
    const std::unique_ptr<AudioInput> input = std::move(opened.value());
    FUZZ_CHECK(input->channels() == 1 || input->channels() == 2);
    FUZZ_CHECK(input->sampleRateHz() > 0);
    FUZZ_CHECK(input->lengthKnown() ? input->frames() > 0 : input->frames() == 0);

    Result<std::unique_ptr<StreamInput>> stream = StreamInput::open(*input, input->sampleRateHz());
    FUZZ_CHECK(stream);
    const std::vector<float> inOrder = readAll(**stream, true);
    const std::size_t width = static_cast<std::size_t>(input->channels());

    if (input->readsAnywhere() && inOrder.size() > width) {
        Result<std::unique_ptr<AudioInput>> reopened = input->reopen();
        FUZZ_CHECK(reopened);
        AudioInput* const second = reopened->get();
        const std::size_t from = inOrder.size() / width / 2;
        FUZZ_CHECK(second->seek(from));
        std::vector<std::int16_t> again(kBlock * width);
        const long long got = second->read(again.data(), kBlock);
        const std::size_t expected = std::min(kBlock, inOrder.size() / width - from);
        FUZZ_CHECK(got >= static_cast<long long>(expected));
        for (std::size_t i = 0; i < expected * width; ++i)
            FUZZ_CHECK(static_cast<float>(again[i]) / 32768.0f == inOrder[from * width + i]);
    }

    // The same file converted, as for an MP3 at another rate (rates the encoder would refuse left out).
    const int rate = input->sampleRateHz();
    if (rate >= 8000 && rate <= 192000 && rate != 44100) {
        Result<std::unique_ptr<AudioInput>> again = input->reopen();
        FUZZ_CHECK(again);
        Result<std::unique_ptr<StreamInput>> converted = StreamInput::open(**again, 44100);
        FUZZ_CHECK(converted);
        readAll(**converted, false);
    }
    return 0;
}
