/*
 * Decodes and sizes layer III frame headers for MPEG-1, MPEG-2 and MPEG-2.5, and walks streams
 * frame by frame. parseFrameHeader is the shared decoder: it checks sync, version, layer, bitrate,
 * sampling rate and emphasis, then derives the frame's byte count and side-information size from
 * the helpers here. splitFrames applies it across one buffer. FrameScanner::feed does the same
 * over a stream given in chunks, keeping a partial header and the bytes still to skip between
 * calls, with a running frame count, byte count, seek table and CRC.
 */
#include "logic/mp3_frame.h"

#include "logic/info_tag.h"

namespace nuxa::encoder {
namespace {

// Indexed by the header's 4-bit bitrate field; index 0 (free format) and 15 hold values
// parseFrameHeader rejects, and allowedBitrates takes only 1 to 14. MPEG-2 and MPEG-2.5 share the
// second table.
constexpr int kBitratesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
constexpr int kBitratesMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
// Indexed by the 2-bit rate field; the field value 3 is rejected in parseFrameHeader.
constexpr int kRatesMpeg1[3] = {44100, 48000, 32000};

// MPEG-2 halves MPEG-1's rates and MPEG-2.5 quarters them.
int rateDivisor(MpegVersion version)
{
    return version == MpegVersion::Mpeg1 ? 1 : version == MpegVersion::Mpeg2 ? 2 : 4;
}

std::optional<MpegVersion> versionFromBits(int bits)
{
    for (MpegVersion version : {MpegVersion::Mpeg1, MpegVersion::Mpeg2, MpegVersion::Mpeg25}) {
        if (mpegVersionBits(version) == bits)
            return version;
    }
    return std::nullopt; // the reserved value
}

} // namespace

MpegVersion mpegVersionForRate(int sampleRateHz)
{
    // 32 kHz and up is MPEG-1, 16 kHz up to 32 kHz is MPEG-2, anything lower is MPEG-2.5.
    return sampleRateHz >= 32000 ? MpegVersion::Mpeg1 : sampleRateHz >= 16000 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
}

int mpegVersionBits(MpegVersion version)
{
    // The header's 2-bit version field; the value 1 is reserved and left unused.
    return version == MpegVersion::Mpeg1 ? 3 : version == MpegVersion::Mpeg2 ? 2 : 0;
}

int samplesPerFrame(MpegVersion version)
{
    return version == MpegVersion::Mpeg1 ? 1152 : 576;
}

int sideInfoBytes(MpegVersion version, HeaderChannelMode mode)
{
    const bool mono = mode == HeaderChannelMode::Mono;
    return version == MpegVersion::Mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// Frame bytes times the sampling rate, as one integer product that frameBytes divides once by the
// rate, rounding down.
long long frameBytesTimesRate(int samplesPerFrame, int bitrateKbps)
{
    // samples per frame / 8 bits * 1000 bits per kbit
    return static_cast<long long>(samplesPerFrame) * 125 * bitrateKbps;
}

int frameBytes(MpegVersion version, int bitrateKbps, int sampleRateHz, bool padding)
{
    // At 128 kbps and 44.1 kHz MPEG-1: 1152 * 125 * 128 = 18432000, divided by 44100 gives 417, or
    // 418 with padding.
    return static_cast<int>(frameBytesTimesRate(samplesPerFrame(version), bitrateKbps) / sampleRateHz) + (padding ? 1 : 0);
}

int largestFrameBytes(int samplesPerFrame, int sampleRateHz)
{
    // The padded frame at the highest bitrate: the most bytes one frame at this rate can take.
    return static_cast<int>(frameBytesTimesRate(samplesPerFrame, kHighestBitrateKbps) / sampleRateHz) + 1;
}

std::optional<int> sampleRateIndex(MpegVersion version, int sampleRateHz)
{
    for (int i = 0; i < 3; ++i) {
        // MPEG-2 22050 Hz matches 44100 / 2 at index 0.
        if (kRatesMpeg1[i] / rateDivisor(version) == sampleRateHz)
            return i;
    }
    return std::nullopt;
}

std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* b, std::size_t size)
{
    // The 11-bit sync: all of the first byte and the top three bits of the second.
    if (size < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return std::nullopt;
    FrameHeader h;
    const std::optional<MpegVersion> version = versionFromBits((b[1] >> 3) & 3);
    if (!version)
        return std::nullopt;
    h.version = *version;
    if (((b[1] >> 1) & 3) != 1) // layer III
        return std::nullopt;
    // The protection bit is 0 when a 16-bit CRC follows the header.
    h.crcProtected = (b[1] & 1) == 0;
    h.bitrateIndex = b[2] >> 4;
    const bool mpeg1 = h.version == MpegVersion::Mpeg1;
    h.bitrateKbps = mpeg1 ? kBitratesMpeg1[h.bitrateIndex] : kBitratesMpeg2[h.bitrateIndex];
    if (h.bitrateKbps <= 0)
        return std::nullopt;
    const int rateIndex = (b[2] >> 2) & 3;
    if (rateIndex == 3)
        return std::nullopt;
    h.sampleRateHz = kRatesMpeg1[rateIndex] / rateDivisor(h.version);
    h.padding = (b[2] >> 1) & 1;
    h.channelMode = static_cast<HeaderChannelMode>(b[3] >> 6);
    h.modeExtension = (b[3] >> 4) & 3;
    h.copyright = (b[3] >> 3) & 1;
    h.original = (b[3] >> 2) & 1;
    h.emphasis = b[3] & 3;
    // Emphasis value 2 is reserved.
    if (h.emphasis == 2)
        return std::nullopt;
    h.samplesPerFrame = samplesPerFrame(h.version);
    h.frameBytes = frameBytes(h.version, h.bitrateKbps, h.sampleRateHz, h.padding);
    h.sideInfoBytes = sideInfoBytes(h.version, h.channelMode);
    return h;
}

std::vector<FrameSpan> splitFrames(const std::uint8_t* data, std::size_t size, std::size_t* end)
{
    std::vector<FrameSpan> frames;
    std::size_t offset = 0;
    while (offset < size) {
        const auto header = parseFrameHeader(data + offset, size - offset);
        // Stops at the first bytes that are not a valid header, or at a frame running past `size`,
        // with no search for a later sync; *end then marks where the whole frames end.
        if (!header || offset + static_cast<std::size_t>(header->frameBytes) > size)
            break;
        frames.push_back({offset, *header});
        offset += static_cast<std::size_t>(header->frameBytes);
    }
    if (end)
        *end = offset;
    return frames;
}

bool FrameScanner::feed(const std::uint8_t* data, std::size_t size)
{
    if (!ok_)
        return false;
    // CRC and byte count take in every byte fed, headers included, before any parsing, so a chunk
    // that fails is still counted.
    crc_ = crc16(data, size, crc_);
    bytes_ += size;
    std::size_t offset = 0;
    while (offset < size) {
        // Skips the current frame's body, possibly across several calls.
        if (remaining_ > 0) {
            const std::size_t skip = remaining_ < size - offset ? remaining_ : size - offset;
            remaining_ -= skip;
            offset += skip;
            continue;
        }
        // Header bytes collect in header_ across calls, so a header split between two chunks is
        // parsed when its fourth byte arrives.
        header_[headerBytes_++] = data[offset++];
        if (headerBytes_ < 4)
            continue;
        headerBytes_ = 0;
        const auto header = parseFrameHeader(header_, 4);
        if (!header) {
            // Failure is sticky: every later call returns false at once and no longer updates the
            // CRC or the counts.
            ok_ = false;
            return false;
        }
        ++frames_;
        seekTable_.add(header->bitrateKbps);
        // The body left after the 4 header bytes, skipped before the next header is read.
        remaining_ = static_cast<std::size_t>(header->frameBytes) - 4;
    }
    return true;
}

std::vector<int> allowedBitrates(int sampleRateHz)
{
    // Bitrate indices 1 to 14 for the version the rate implies, in ascending order.
    const int* table = mpegVersionForRate(sampleRateHz) == MpegVersion::Mpeg1 ? kBitratesMpeg1 : kBitratesMpeg2;
    return std::vector<int>(table + 1, table + 15);
}

} // namespace nuxa::encoder
