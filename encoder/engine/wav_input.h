#pragma once

#include "logic/downmix.h"
#include "logic/sample_guard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace nuxa::encoder {

// A WAV file read as float samples, one or two channels (more are mixed down to two).
class WavInput {
public:
    // Refuses anything that is not a RIFF/WAVE, WAVE_FORMAT_EXTENSIBLE or RF64 file of PCM or
    // float samples, even what libsndfile could decode (it reads an MP3 renamed to .wav).
    static std::unique_ptr<WavInput> open(const std::string& path, std::string& error);
    ~WavInput();

    WavInput(const WavInput&) = delete;
    WavInput& operator=(const WavInput&) = delete;

    // Another reader of the same file, for a second thread.
    std::unique_ptr<WavInput> reopen(std::string& error) const;

    int fileChannels() const { return fileChannels_; }
    int channels() const { return fileChannels_ == 1 ? 1 : 2; }
    int sampleRateHz() const { return sampleRate_; }
    std::uint64_t frames() const { return frames_; }
    // What the header promised, when it promised more than the file holds.
    std::optional<std::uint64_t> missingFramesDeclared() const { return declaredFrames_; }
    std::string description() const;

    bool seek(std::uint64_t frame);
    // Reads up to `count` frames into `out` (channels() samples per frame, interleaved);
    // returns how many were read, or -1 on a read error.
    // Every sample is finite and within full scale (see guardSamples).
    long long read(float* out, std::size_t count);
    // What the reads of this file and its copies changed, each frame counted once.
    SampleRepairs repairs() const { return repairs_->total(); }

private:
    WavInput() = default;
    bool openHandle(std::string& error);
    long long readSamples(float* out, std::size_t count);

    std::string path_;
    sf_private_tag* file_ = nullptr;
    int fileChannels_ = 0;
    int sampleRate_ = 0;
    int subtype_ = 0;
    int container_ = 0;
    std::uint64_t frames_ = 0;
    std::optional<std::uint64_t> declaredFrames_;
    std::vector<StereoGains> gains_;
    std::vector<float> wide_;
    std::uint64_t position_ = 0;
    std::shared_ptr<RepairTally> repairs_ = std::make_shared<RepairTally>();
};

} // namespace nuxa::encoder
