#pragma once

#include "engine/audio_source.h"
#include "engine/platform.h"
#include "logic/downmix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace nuxa::encoder {

// A file as FFmpeg's libraries read it: the default audio stream of any container the list of
// formats names (MP4/M4A, Matroska/WebM, ASF/WMA, AVI, MP3, APE, WavPack, TTA...), decoded in
// order. The decoder drops what the file marks as not part of the sound (an AAC encoder's
// priming, an MP3's LAME delay and padding), so the samples are those of the original. The
// length is counted from the stream's packets before decoding, without decoding them.
class FfmpegInput final : public AudioSource {
public:
    static Result<std::unique_ptr<FfmpegInput>> open(const std::string& path);
    ~FfmpegInput() override;

    int channels() const override { return fileChannels_ == 1 ? 1 : 2; }
    int sampleRateHz() const override { return sampleRate_; }
    std::uint64_t frames() const override { return frames_; }
    bool lengthKnown() const override { return lengthKnown_; }
    // A lossless decoder's 16-bit (or 8-bit) samples, one or two channels (ALAC, WavPack, TTA,
    // FLAC and PCM of 16 bits): held as such, in half the room.
    bool sixteenBit() const override { return sixteenBit_; }
    bool readsAnywhere() const override { return false; }
    std::string description() const override;
    const std::string& path() const override { return path_; }

    // Only back to the start, by opening the file again: decoders start cleanly only there.
    bool seek(std::uint64_t frame) override;
    long long read(float* out, std::size_t count) override;
    long long read(std::int16_t* out, std::size_t count) override;
    bool shrankSinceOpened() const override;
    SampleRepairs repairs() const override { return repairs_->total(); }
    Result<std::unique_ptr<AudioSource>> openAnother() const override;

    // FFmpeg's names for the file's demuxer ("mov,mp4,m4a,3gp,3g2,mj2").
    const std::string& demuxerNames() const { return demuxerNames_; }
    // Packets the decoder could not read, each given as silence of its length.
    std::uint64_t damagedPackets() const { return damaged_; }

    struct Demuxer;

private:

    FfmpegInput() = default;
    Outcome openDecoder();
    Outcome measureLength();
    void warnIfCut(const AVStream& stream);
    void readMetadata();
    void readPictures();
    void planDownmix();
    bool decodeMore();
    long long readDecoded(float* out, std::size_t count);
    bool takeFrame(const AVFrame& frame);
    void addSilence(long long frames);
    bool padShortfall(std::uint64_t handedOut);
    long long gaplessFromInfoFrame(const std::vector<std::uint8_t>& first);
    void dropSkipped(std::size_t start);
    bool sendPacket(AVPacket& packet);

    std::string path_;
    std::unique_ptr<Demuxer> demuxer_;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    std::string demuxerNames_;
    int codec_ = 0;
    int fileChannels_ = 0;
    int sampleRate_ = 0;
    std::uint64_t frames_ = 0;
    bool lengthKnown_ = false;
    bool sixteenBit_ = false;
    bool approximate_ = false;         // the length was told by timestamps rounded to a millisecond
    platform::FileIdentity identity_;
    std::uint64_t openedBytes_ = 0;
    std::vector<StereoGains> gains_;
    std::vector<float> pending_;        // decoded frames not yet handed out, channels() wide
    std::size_t pendingFrom_ = 0;       // in frames
    std::vector<float> wide_;           // a frame of more than two channels, before the mix-down
    std::vector<float> narrow_;         // the floats a 16-bit read converts
    long long skipFrames_ = 0;          // decoded frames still to drop before the first sample
    long long lastPacketFrames_ = 0;    // what the packet sent last holds, for one the decoder loses
    int failuresInRow_ = 0;
    bool flushing_ = false;             // the demuxer has ended; the decoder gives what it holds
    bool ended_ = false;
    bool failed_ = false;
    std::uint64_t damaged_ = 0;
    std::uint64_t position_ = 0;
    std::shared_ptr<RepairTally> repairs_ = std::make_shared<RepairTally>();
};

} // namespace nuxa::encoder
