#pragma once

#include "engine/audio_source.h"
#include "engine/platform.h"
#include "logic/downmix.h"
#include "logic/error_text.h"
#include "logic/sample_guard.h"
#include "logic/id3v2.h"
#include "logic/wav_layout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sf_private_tag;

namespace nuxa::encoder {

// An audio file as libsndfile reads it (WAV, RF64, Wave64, FLAC, AIFF, Ogg Vorbis, Opus, CAF...).
class AudioInput final : public AudioSource {
public:
    // Leaves MP3 (and MP3 inside a WAV) to FFmpeg's reader with InputIsMp3: libsndfile's own
    // decoder does not drop the encoder's delay and padding.
    static Result<std::unique_ptr<AudioInput>> open(const std::string& path);
    ~AudioInput() override;

    // Another reader of the same file, for a second thread.
    Result<std::unique_ptr<AudioInput>> reopen() const;
    Result<std::unique_ptr<AudioSource>> openAnother() const override
    {
        Result<std::unique_ptr<AudioInput>> again = reopen();
        if (!again)
            return again.problem();
        return std::unique_ptr<AudioSource>(std::move(again.value()));
    }

    int channels() const override { return fileChannels_ == 1 ? 1 : 2; }
    int sampleRateHz() const override { return sampleRate_; }
    // The frames the file holds, as far as can be told before reading it: where lengthKnown()
    // is false (a FLAC written to a pipe, an Ogg cut short, a header claiming more than a file
    // of its size can hold), 0, and the file is read until it ends.
    std::uint64_t frames() const override { return frames_; }
    bool lengthKnown() const override { return lengthKnown_; }
    // Whether every sample read is a whole multiple of 1/32768: 16-bit and 8-bit integer
    // samples, one or two channels (a mix-down makes finer values).
    bool sixteenBit() const override;
    // Whether a reader can start at any frame and read there exactly what a reading from the
    // start gives, at no cost: 16-bit and 8-bit samples stored as they are (not in FLAC).
    bool readsAnywhere() const override;
    std::string description() const override;
    const std::string& path() const override { return path_; }

    bool seek(std::uint64_t frame) override;
    // Reads up to `count` frames into `out` (channels() samples per frame, interleaved);
    // returns how many were read, or -1 on a read error.
    // Every sample is finite and within full scale (see guardSamples).
    long long read(float* out, std::size_t count) override;
    // The same, as the file's own 16-bit values (8-bit ones moved up a byte), where sixteenBit():
    // the floats read() gives times 32768, without the round trip through floats.
    long long read(std::int16_t* out, std::size_t count) override;
    // Whether the file under the input's name is no longer the one opened, or shorter than it was:
    // cut while it was read, rather than cut before.
    bool shrankSinceOpened() const override;
    // What the reads of this file and its copies changed, each frame counted once.
    SampleRepairs repairs() const override { return repairs_->total(); }

private:
    // How libsndfile is shown a WAV whose header leaves the data's size open, where the file as
    // it is would not be read to its end: another head in place of the file's bytes up to
    // `bodyFrom` (an RF64 one, whose 64-bit size reaches past 4 GiB), or the open size's four
    // bytes read as all ones (libsndfile takes 0 for "no samples", all ones for "to the end").
    struct FileView {
        std::vector<std::uint8_t> head;
        std::uint64_t bodyFrom = 0;
        std::optional<std::uint64_t> allOnesAt;
    };
    struct VirtualFile;

    AudioInput() = default;
    Outcome openHandle();
    long long readSamples(float* out, std::size_t count);
    bool failed(long long framesRead) const;
    Outcome checkFormat() const;
    Outcome checkWavChunks();
    Outcome readToTheEnd(const WavLayout& layout, std::uint64_t fileBytes, const ByteReader& readAt);
    Outcome openViewed(std::optional<FileView> view);
    static std::optional<FileView> rf64ViewOf(const WavLayout& layout, std::uint64_t dataBytes,
                                              const ByteReader& readAt);
    void planDownmix();
    void readTags();

    std::string path_;
    sf_private_tag* file_ = nullptr;
    std::unique_ptr<VirtualFile> virtual_;
    std::optional<FileView> view_;
    platform::FileIdentity identity_; // the file's device and inode when opened
    std::uint64_t openedBytes_ = 0;
    int fileChannels_ = 0;
    int sampleRate_ = 0;
    int subtype_ = 0;
    int container_ = 0;
    std::uint64_t frames_ = 0;
    bool lengthKnown_ = true;
    std::vector<StereoGains> gains_;
    std::vector<float> wide_;
    std::uint64_t position_ = 0;
    std::shared_ptr<RepairTally> repairs_ = std::make_shared<RepairTally>();
};

} // namespace nuxa::encoder
