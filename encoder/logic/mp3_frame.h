#pragma once

#include "logic/seek_table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nuxa::encoder {

// The MPEG audio version of a stream, which its sampling rate decides.
enum class MpegVersion { Mpeg1, Mpeg2, Mpeg25 };

// The channel mode field of a frame header; the values are the field's two bits.
enum class HeaderChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

// The layer III frame arithmetic, in one place.
MpegVersion mpegVersionForRate(int sampleRateHz); // 32 kHz and up MPEG-1, 16 kHz and up MPEG-2
int mpegVersionBits(MpegVersion version);         // the header's two version bits
int samplesPerFrame(MpegVersion version);
int sideInfoBytes(MpegVersion version, HeaderChannelMode mode);
// The whole frame, header included; `padding` adds the one byte a padded frame carries.
int frameBytes(MpegVersion version, int bitrateKbps, int sampleRateHz, bool padding);
// A frame's length in bytes times its sampling rate: the whole bytes are this over the rate, and
// the rest is what the padding bit spreads over the frames.
long long frameBytesTimesRate(int samplesPerFrame, int bitrateKbps);
// The highest bitrate layer III has, and the room its padded frame takes: no frame is larger.
inline constexpr int kHighestBitrateKbps = 320;
int largestFrameBytes(int samplesPerFrame, int sampleRateHz);
// What any MP3 decoder adds ahead of the first sample (its filter bank and transform), on top of
// the encoder's own delay: the codec delay a RIFF/WAVE header reports.
inline constexpr int kDecoderDelaySamples = 529;
// The header's sampling rate field for a rate of this version; none for a rate it does not have.
std::optional<int> sampleRateIndex(MpegVersion version, int sampleRateHz);

// One MPEG audio layer III frame header, as the four bytes at a frame's start say it.
struct FrameHeader {
    MpegVersion version = MpegVersion::Mpeg1;
    bool crcProtected = false;
    int bitrateIndex = 0;
    int bitrateKbps = 0;
    int sampleRateHz = 0;
    bool padding = false;
    HeaderChannelMode channelMode = HeaderChannelMode::Stereo;
    int modeExtension = 0;
    bool copyright = false;
    bool original = false;
    int emphasis = 0;        // 0 none, 1 50/15 us, 3 CCITT J.17
    int frameBytes = 0;
    int samplesPerFrame = 0;
    int sideInfoBytes = 0;
};

// Layer III only; free format and the reserved values are refused.
std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* bytes, std::size_t size);

struct FrameSpan {
    std::size_t offset = 0;
    FrameHeader header;
};

// The frames laid end to end from the start of `data`; stops at the first place where no
// complete frame begins and reports that offset in `end`.
std::vector<FrameSpan> splitFrames(const std::uint8_t* data, std::size_t size, std::size_t* end = nullptr);

// Follows a stream fed in pieces of any size: counts its frames, builds its seek table and
// keeps the CRC-16 of all its bytes (what the LAME tag calls the music CRC), in the same room
// whatever the stream's length.
class FrameScanner {
public:
    // False once the bytes stop forming layer III frames.
    bool feed(const std::uint8_t* data, std::size_t size);
    // The stream so far ends where a frame ends.
    bool atFrameBoundary() const { return ok_ && remaining_ == 0 && headerBytes_ == 0; }
    bool ok() const { return ok_; }
    std::uint64_t frames() const { return frames_; }
    SeekTable seekTable() const { return seekTable_.table(); }
    std::uint16_t crc() const { return crc_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    std::uint64_t frames_ = 0;
    SeekTableBuilder seekTable_;
    std::uint8_t header_[4]{};
    std::size_t headerBytes_ = 0;
    std::size_t remaining_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint16_t crc_ = 0;
    bool ok_ = true;
};

// The bitrates (kbps) that MPEG layer III can carry at a sampling rate, ascending.
std::vector<int> allowedBitrates(int sampleRateHz);

} // namespace nuxa::encoder
