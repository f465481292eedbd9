#pragma once

#include "logic/error_text.h"
#include "logic/id3v2.h"
#include "logic/sample_guard.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nuxa::encoder {

// The encoder's one way in for samples: a file read as float samples, one or two channels
// (more are mixed down to two), in order from its start. libsndfile reads what it knows
// (AudioInput) and FFmpeg's libraries the rest (FfmpegInput); whatever reads it, the rate
// conversion, the segment pipeline, the progress and the cancel see only this.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    virtual int channels() const = 0;
    virtual int sampleRateHz() const = 0;
    // The frames the file holds, as far as can be told before reading it: where lengthKnown()
    // is false, 0, and the file is read until it ends.
    virtual std::uint64_t frames() const = 0;
    virtual bool lengthKnown() const = 0;
    // Whether every sample read is a whole multiple of 1/32768, so read() into 16-bit values
    // works (see AudioInput).
    virtual bool sixteenBit() const = 0;
    // Whether a reader can start at any frame and read there exactly what a reading from the
    // start gives, at no cost.
    virtual bool readsAnywhere() const = 0;
    // What the file is, in words: "(MP4, AAC, 44100 Hz, estéreo)" without the brackets.
    virtual std::string description() const = 0;
    virtual const std::string& path() const = 0;

    virtual bool seek(std::uint64_t frame) = 0;
    // Reads up to `count` frames into `out` (channels() samples per frame, interleaved);
    // returns how many were read, 0 at the end, or -1 on a read error. Every sample is finite
    // and within full scale.
    virtual long long read(float* out, std::size_t count) = 0;
    // The same, as 16-bit values, where sixteenBit(); -1 elsewhere.
    virtual long long read(std::int16_t* out, std::size_t count) = 0;
    // Whether the file under the input's name is no longer the one opened, or shorter than it was.
    virtual bool shrankSinceOpened() const = 0;
    // What the reads of this file and its copies changed, each frame counted once.
    virtual SampleRepairs repairs() const = 0;
    // Another reader of the same file, for a second thread; refused when the file under the
    // name is no longer the one opened.
    virtual Result<std::unique_ptr<AudioSource>> openAnother() const = 0;

    // What the user should know about the file before it is encoded, a line each.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The file's tags and pictures, for the MP3's ID3v2 tag.
    const AudioTags& tags() const { return tags_; }
    void setTags(AudioTags tags) { tags_ = std::move(tags); }
    void addWarning(std::string line) { warnings_.push_back(std::move(line)); }

protected:
    AudioSource() = default;

    std::vector<std::string> warnings_;
    AudioTags tags_;
};

// Opens `path` with the reader that knows it, by what the file holds whatever its name: libsndfile
// where it reads the file (MP3 aside), FFmpeg's libraries otherwise; then its tags and pictures
// (TagLib where it knows the format), else a cover beside it. The reason when neither reads it.
Result<std::unique_ptr<AudioSource>> openAudioSource(const std::string& path);

} // namespace nuxa::encoder
