#pragma once

#include "engine/temp_output.h"
#include "logic/error_text.h"
#include "logic/id3v2.h"
#include "logic/mp3_frame.h"
#include "logic/replay_gain.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuxa::encoder {

// The MP3 stream as it goes into the output: behind a RIFF/WAVE header for -riff wave, and
// led by an Info frame that holds its place until the stream is complete. A plain MP3 with tags
// starts with an ID3v2 tag, which likewise holds the ReplayGain's place; a RIFF/WAVE file keeps
// the tag in an "id3 " chunk after the data. For -riff wave the last frame is held back until
// the end, when it is changed if need be to make the stream's length even (see evenOutLastFrame).
class Mp3Stream {
public:
    Mp3Stream(TempOutput& output, bool riff) : output_(output), riff_(riff) {}

    // The input's tags, for the ID3v2 tag: call before begin(). No tag when there are none and
    // no ReplayGain is measured.
    void setTags(const AudioTags& tags) { tags_ = tags; }
    // The stream is long enough for a ReplayGain to be measured, which many players and taggers
    // read only from the ID3v2 tag: a plain MP3 starts with a tag whatever the input's tags, its
    // room held until the figures are known. Should none come (a silent input), the tag names
    // `software` (the encoder that made the stream) instead. Call before begin().
    void expectReplayGain(const std::string& software)
    {
        gainExpected_ = true;
        software_ = software;
    }

    // `ownInfoFrame` empty: the first frame the library hands over is its own placeholder.
    // Otherwise that frame is written first and later filled in by finish().
    bool begin(std::vector<std::uint8_t> ownInfoFrame);

    // Library output, in stream order.
    bool append(const std::uint8_t* data, std::size_t size);
    bool append(const std::vector<std::uint8_t>& bytes) { return append(bytes.data(), bytes.size()); }

    // Why begin() or append() failed: the output's failure, else frames that are not MP3.
    Problem problem() const;
    // The same in words, for the segment pipeline, which hands reasons over as text.
    std::string failure() const { return describe(problem()); }

    std::uint32_t audioFrames() const { return static_cast<std::uint32_t>(frames_.frames()); }

    struct Ending {
        std::vector<std::uint8_t> libraryInfoFrame; // empty: fill in our own
        bool rewrite = false;         // fill in the library's frame from the frames written
        int encoderDelay = 0;
        int encoderPadding = -1;      // -1: what the frame count leaves after `samples`
        std::uint64_t samples = 0;
        int channels = 2;
        std::optional<ReplayGain> replayGain; // into the LAME tag and the ID3v2 tag
    };
    // Puts the final Info frame in place, and the RIFF/WAVE header in front.
    Outcome finish(Ending ending);

    // The stream's length in samples per channel once the decoder drops delay and padding.
    std::uint64_t samples() const { return samples_; }

private:
    bool passToScanner(const std::uint8_t* data, std::size_t size);
    bool emit(const std::uint8_t* data, std::size_t size);
    bool holdLastFrame(const std::uint8_t* data, std::size_t size);
    bool evenOut();
    std::uint64_t streamStart() const;
    Outcome completeInfoFrame(std::vector<std::uint8_t>& infoFrame, const Ending& ending);
    Outcome writeId3Tag(const std::optional<ReplayGain>& gain);
    Outcome writeWaveHeader(const FrameHeader& header, int encoderDelay, int channels,
                            const std::optional<ReplayGain>& gain);
    Problem outputProblem() const;
    std::vector<std::uint8_t> id3Chunk(const std::optional<ReplayGain>& gain) const;

    TempOutput& output_;
    bool riff_;
    AudioTags tags_;
    bool gainExpected_ = false;
    std::string software_;
    std::size_t id3Bytes_ = 0;         // the room the ID3v2 tag holds at the start
    std::vector<std::uint8_t> ownInfoFrame_;
    std::vector<std::uint8_t> head_;   // the library placeholder's first bytes
    std::uint64_t skip_ = 0;           // placeholder bytes not yet passed over
    bool skipKnown_ = false;
    std::uint64_t infoBytes_ = 0;
    std::uint64_t bytes_ = 0;
    std::vector<std::uint8_t> held_;   // -riff wave: the latest frame, not yet written
    bool lastFrameChanged_ = false;    // the library's Info frame no longer describes the stream
    std::uint64_t samples_ = 0;
    FrameScanner frames_;
};

} // namespace nuxa::encoder
