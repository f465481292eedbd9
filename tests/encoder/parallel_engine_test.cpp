// The parallel engine in-process, for the path a run from outside cannot choose: when no frame
// lets the next chunk take over, that chunk is encoded again from an empty bit reservoir.
#include "encoder_support.h"

#include "engine/lame_encoder.h"
#include "engine/mp3_stream.h"
#include "engine/parallel_encode.h"
#include "engine/temp_output.h"
#include "engine/wav_input.h"
#include "logic/info_tag.h"

#include <gtest/gtest.h>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

TEST(ParallelEngine, ChunksStartedAfreshStillMakeOneGaplessStream)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    const std::vector<float> samples = writeMusicWav(wav, 2, 44100, 6.0);
    const std::uint64_t frames = samples.size() / 2;

    std::string error;
    std::unique_ptr<WavInput> input = WavInput::open(wav, error);
    ASSERT_TRUE(input) << error;
    EncoderSettings settings;
    settings.bitrateKbps = 128;
    settings.outputRateHz = 44100;
    InputFormat format{2, 44100, frames};

    ParallelPlan plan;
    plan.chunks = planChunks(frames, 1152, 3, 8, 40);
    ASSERT_EQ(plan.chunks.size(), 3u);
    plan.overlapFrames = 4;
    plan.settleFrames = 1000; // no frame qualifies: every join is redone
    std::vector<std::unique_ptr<LameEncoder>> encoders;
    for (std::size_t k = 0; k < plan.chunks.size(); ++k) {
        encoders.push_back(LameEncoder::create(settings, format, k == 0, error));
        ASSERT_TRUE(encoders.back()) << error;
    }
    plan.libraryInfoFrame = encoders[0]->writesInfoFrame();
    ASSERT_TRUE(plan.libraryInfoFrame);
    int made = 0;
    const auto makeEncoder = [&] {
        ++made;
        std::string ignored;
        return LameEncoder::create(settings, format, false, ignored);
    };

    const std::string out = dir.file("out.mp3");
    std::unique_ptr<TempOutput> output = TempOutput::create(out, error);
    ASSERT_TRUE(output) << error;
    Mp3Stream stream(*output, false);
    ASSERT_TRUE(stream.begin({}));
    std::uint64_t reported = 0;
    ASSERT_EQ(encodeChunks(*input, plan, encoders, makeEncoder, stream,
                           [&](std::uint64_t f) { reported = f; }, error),
              RunOutcome::Done)
        << error;
    EXPECT_EQ(made, 2) << "both later chunks encoded again";
    Mp3Stream::Ending ending;
    ending.libraryInfoFrame = encoders[0]->infoFrame();
    ending.rewrite = true;
    ending.encoderDelay = encoders[0]->encoderDelay();
    ending.samples = frames;
    ASSERT_TRUE(stream.finish(std::move(ending), error)) << error;
    ASSERT_TRUE(output->commit(error)) << error;
    EXPECT_EQ(reported, stream.audioFrames());

    const Decoded decoded = decodeWithMpg123(out, dir.file("dec.wav"));
    ASSERT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.frames(), frames) << "gapless length kept, every frame followed";
    EXPECT_GT(snrDb(samples, decoded.samples), 10.0);
}

} // namespace
