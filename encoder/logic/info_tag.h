#pragma once

#include "logic/mp3_frame.h"
#include "logic/seek_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuxa::encoder {

// The CRC-16 of the LAME tag (polynomial 0x8005, bit-reversed, start 0).
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

// The Xing/Info frame at a stream's start with its LAME extension, as libmp3lame writes it.
struct InfoTag {
    bool vbr = false;                 // "Xing"; "Info" for constant bitrate
    std::uint32_t frames = 0;
    std::uint32_t bytes = 0;
    SeekTable toc{};
    bool hasLameExtension = false;
    int encoderDelay = 0;
    int encoderPadding = 0;
    std::uint32_t peakField = 0;      // ReplayGain peak, 1.0 at 2^23
    std::uint16_t radioGainField = 0; // ReplayGain track gain, coded as the lame command line does
    std::uint32_t musicLength = 0;
    std::uint16_t musicCrc = 0;
    std::uint16_t tagCrc = 0;
};

// Offsets of the fields inside one tag frame; empty when the frame holds no tag whose frame
// count, byte count and seek table are all present.
struct InfoTagLayout {
    std::size_t xing = 0;             // "Xing" or "Info"
    std::size_t frames = 0;
    std::size_t bytes = 0;
    std::size_t toc = 0;
    std::size_t lame = 0;             // 0 when there is no LAME extension
};
std::optional<InfoTagLayout> locateInfoTag(const std::uint8_t* frame, std::size_t size);

std::optional<InfoTag> parseInfoTag(const std::uint8_t* frame, std::size_t size);

// What the tag must say about the stream that follows it.
struct StreamSummary {
    std::uint32_t frames = 0;         // audio frames after the tag frame
    std::uint32_t bytes = 0;          // the tag frame and every audio frame
    SeekTable toc{};
    int encoderDelay = 0;
    int encoderPadding = 0;
    std::uint16_t musicCrc = 0;       // over the audio frames
};

// Writes the summary into the tag frame and recomputes the tag's own CRC. False when the
// frame holds no complete tag or a value does not fit its field.
bool rewriteInfoTag(std::uint8_t* frame, std::size_t size, const StreamSummary& summary);

// Writes the ReplayGain fields (see logic/replay_gain.h) and recomputes the tag's own CRC.
// False when the frame holds no LAME extension.
bool writeReplayGainFields(std::uint8_t* frame, std::size_t size, std::uint32_t peakField,
                           std::uint16_t radioGainField);

// How the stream was made, for an Info frame of our own: libmp3lame writes none when its
// constant bitrate gives frames too small to hold one (below 64 kbps at 44.1 kHz, for one).
struct InfoFrameFields {
    MpegVersion version = MpegVersion::Mpeg1;
    int sampleRateHz = 44100;
    HeaderChannelMode channelMode = HeaderChannelMode::JointStereo;
    int emphasis = 0;
    std::string encoder;              // the first 9 characters are kept, e.g. "LAME3.100"
    int vbrMethod = 1;                // the LAME tag's code: 1 constant bitrate
    int quality = 0;                  // the Xing quality field
    int lowpassHz = 0;
    int athType = 0;
    int bitrateKbps = 0;              // for constant bitrate, the stream's
    int stereoCode = 0;               // the LAME tag's: 0 mono, 1 stereo, 3 joint stereo
    int sourceRateHz = 44100;
};

// The frame with its counts, seek table, delay, padding and CRCs still zero: it holds the
// place at the stream's start until rewriteInfoTag fills it. It uses the smallest bitrate
// whose frame can carry the tag. Empty for a sampling rate MPEG does not have.
std::vector<std::uint8_t> buildInfoFrame(const InfoFrameFields& fields);

// Whether a frame at this bitrate can carry the tag: libmp3lame writes its own Info frame at
// the stream's bitrate for constant bitrate, and none when it does not fit.
bool infoTagFits(MpegVersion version, int sampleRateHz, HeaderChannelMode channelMode, int bitrateKbps);

} // namespace nuxa::encoder
