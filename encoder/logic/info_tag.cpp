/*
 * Reads, builds and patches the Xing/Info frame that opens an MP3 stream, with its LAME extension.
 * locateInfoTag finds each field's offset inside one whole frame and is the single gate for
 * parseInfoTag, rewriteInfoTag and writeReplayGainFields, which read or write at those offsets.
 * buildInfoFrame makes a zero-filled placeholder frame for the stream's start. Once the audio is
 * known, rewriteInfoTag fills in the counts, seek table, delay, padding and CRCs, and
 * writeReplayGainFields can add the gain fields at any point after that. Each writer ends by
 * recomputing the tag CRC, which covers every byte of the frame before that CRC field.
 */
#include "logic/info_tag.h"

#include "logic/mp3_frame.h"

#include <cmath>
#include <cstring>

namespace nuxa::encoder {
namespace {

// Bits of the Xing flags word, each marking a field that follows it: frame count, byte count,
// 100-byte seek table, quality value, in that order.
constexpr std::uint32_t kFramesFlag = 1;
constexpr std::uint32_t kBytesFlag = 2;
constexpr std::uint32_t kTocFlag = 4;
constexpr std::uint32_t kScaleFlag = 8;

// Offsets inside the LAME extension.
constexpr std::size_t kPeak = 11;
constexpr std::size_t kRadioGain = 15;
constexpr std::size_t kDelayPadding = 21;
constexpr std::size_t kMusicLength = 28;
constexpr std::size_t kMusicCrc = 32;
constexpr std::size_t kTagCrc = 34;
// Bytes from the "LAME" identifier through the two-byte tag CRC at kTagCrc.
constexpr std::size_t kLameSize = 36;

std::uint32_t readBig32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void writeBig32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

void writeBig16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

} // namespace

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc)
{
    // The whole stream goes through this, so a byte at a time rather than a bit.
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[i] = static_cast<std::uint16_t>(c);
        }
        return t;
    }();
    // Table-driven reflected CRC: the low byte of crc xor the input byte picks the entry, and crc
    // shifts right by 8. Passing the previous result as `crc` continues one CRC over data given in
    // pieces.
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

std::optional<InfoTagLayout> locateInfoTag(const std::uint8_t* frame, std::size_t size)
{
    const auto header = parseFrameHeader(frame, size);
    // The whole frame must lie within `size`, so every later offset check against frameSize also
    // bounds the reads of `frame`.
    if (!header || static_cast<std::size_t>(header->frameBytes) > size)
        return std::nullopt;
    const std::size_t frameSize = static_cast<std::size_t>(header->frameBytes);
    InfoTagLayout layout;
    // The identifier follows the 4-byte header and the side information: 4 + 32 = 36 for MPEG-1
    // stereo.
    layout.xing = 4 + static_cast<std::size_t>(header->sideInfoBytes);
    // Room for the 4-byte identifier and the 4-byte flags word.
    if (layout.xing + 8 > frameSize)
        return std::nullopt;
    const std::uint8_t* id = frame + layout.xing;
    if (std::memcmp(id, "Xing", 4) != 0 && std::memcmp(id, "Info", 4) != 0)
        return std::nullopt;
    const std::uint32_t flags = readBig32(id + 4);
    // A tag lacking the frame count, byte count or seek table counts as no tag, so the fixed
    // offsets below always hold.
    if ((flags & (kFramesFlag | kBytesFlag | kTocFlag)) != (kFramesFlag | kBytesFlag | kTocFlag))
        return std::nullopt;
    layout.frames = layout.xing + 8;
    layout.bytes = layout.frames + 4;
    layout.toc = layout.bytes + 4;
    // After the 100-byte seek table, and a 4-byte quality value when the scale flag is set: 36 + 8
    // + 4 + 4 + 100 + 4 = 156 for MPEG-1 stereo.
    std::size_t lame = layout.toc + 100 + ((flags & kScaleFlag) ? 4 : 0);
    // The extension is kept only when all 36 of its bytes fit and it starts with "LAME"; otherwise
    // lame stays 0 and the tag is still returned, unless the Xing fields themselves run past the
    // frame.
    if (lame + kLameSize <= frameSize && std::memcmp(frame + lame, "LAME", 4) == 0)
        layout.lame = lame;
    else if (lame > frameSize)
        return std::nullopt;
    return layout;
}

std::optional<InfoTag> parseInfoTag(const std::uint8_t* frame, std::size_t size)
{
    const auto layout = locateInfoTag(frame, size);
    if (!layout)
        return std::nullopt;
    InfoTag tag;
    // Any identifier but "Xing" is "Info", as locateInfoTag admits only those two.
    tag.vbr = std::memcmp(frame + layout->xing, "Xing", 4) == 0;
    tag.frames = readBig32(frame + layout->frames);
    tag.bytes = readBig32(frame + layout->bytes);
    std::memcpy(tag.toc.data(), frame + layout->toc, tag.toc.size());
    // Without the extension every LAME field keeps its zero default.
    if (layout->lame != 0) {
        const std::uint8_t* lame = frame + layout->lame;
        tag.hasLameExtension = true;
        // Delay and padding are 12 bits each in three bytes: delay in the first byte and the high
        // nibble of the second, padding in the low nibble and the third.
        tag.encoderDelay = (lame[kDelayPadding] << 4) | (lame[kDelayPadding + 1] >> 4);
        tag.encoderPadding = ((lame[kDelayPadding + 1] & 0x0F) << 8) | lame[kDelayPadding + 2];
        tag.peakField = readBig32(lame + kPeak);
        tag.radioGainField = std::uint16_t((lame[kRadioGain] << 8) | lame[kRadioGain + 1]);
        tag.musicLength = readBig32(lame + kMusicLength);
        tag.musicCrc = std::uint16_t((lame[kMusicCrc] << 8) | lame[kMusicCrc + 1]);
        tag.tagCrc = std::uint16_t((lame[kTagCrc] << 8) | lame[kTagCrc + 1]);
    }
    return tag;
}

std::vector<std::uint8_t> buildInfoFrame(const InfoFrameFields& fields)
{
    const std::optional<int> rateIndex = sampleRateIndex(fields.version, fields.sampleRateHz);
    if (!rateIndex)
        return {};
    const int versionBits = mpegVersionBits(fields.version);
    const auto sideInfo = static_cast<std::size_t>(sideInfoBytes(fields.version, fields.channelMode));
    // Header, side information, 120 Xing bytes (identifier, flags, counts, seek table, quality)
    // and the LAME extension: 4 + 32 + 120 + 36 = 192 for MPEG-1 stereo.
    const std::size_t needed = 4 + sideInfo + 120 + kLameSize;

    std::uint8_t header[4] = {0xFF, std::uint8_t(0xE0 | (versionBits << 3) | (1 << 1) | 1), 0,
                              std::uint8_t((static_cast<int>(fields.channelMode) << 6) | (fields.emphasis & 3))};
    std::optional<FrameHeader> parsed;
    // Takes the lowest bitrate whose frame is large enough: for MPEG-1 stereo at 44.1 kHz, 48 kbps
    // gives 156 bytes and 56 gives 182, both under 192, so 64 kbps (208 bytes) is chosen.
    for (int index = 1; index < 15; ++index) {
        header[2] = std::uint8_t((index << 4) | (*rateIndex << 2));
        parsed = parseFrameHeader(header, 4);
        if (parsed && static_cast<std::size_t>(parsed->frameBytes) >= needed)
            break;
        // A failed or too small candidate is dropped, so `parsed` is set after the loop only for a
        // fitting bitrate.
        parsed.reset();
    }
    if (!parsed)
        return {};

    // Zero-filled, so counts, seek table, delay, padding, gain and CRC fields start at 0 for
    // rewriteInfoTag to fill.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(parsed->frameBytes), 0);
    std::memcpy(frame.data(), header, 4);
    std::uint8_t* xing = frame.data() + 4 + sideInfo;
    std::memcpy(xing, fields.vbrMethod == 1 ? "Info" : "Xing", 4);
    // With all four flags set, the quality value sits at xing+116 and the LAME extension at
    // xing+120, where locateInfoTag will look for it.
    writeBig32(xing + 4, kFramesFlag | kBytesFlag | kTocFlag | kScaleFlag);
    writeBig32(xing + 116, std::uint32_t(fields.quality));

    std::uint8_t* lame = xing + 120;
    std::memset(lame, ' ', 9);
    // A name shorter than 9 characters stays padded with the spaces set above.
    std::memcpy(lame, fields.encoder.data(), fields.encoder.size() < 9 ? fields.encoder.size() : 9);
    lame[9] = std::uint8_t(fields.vbrMethod & 0x0F);
    // Stored in units of 100 Hz, rounded and clamped to a byte: 17000 Hz becomes 170.
    const int lowpass = (fields.lowpassHz + 50) / 100;
    lame[10] = std::uint8_t(lowpass > 255 ? 255 : lowpass < 0 ? 0 : lowpass);
    lame[19] = std::uint8_t(fields.athType & 0x0F);
    lame[20] = std::uint8_t(fields.bitrateKbps > 255 ? 255 : fields.bitrateKbps);
    // Up to 32 kHz is 0, below 48 kHz is 1 (44100 gives 1), exactly 48 kHz is 2, above is 3; byte
    // 24 holds it in bits 6 and 7, with the stereo code in bits 2 to 4.
    const int sourceCode = fields.sourceRateHz <= 32000 ? 0 : fields.sourceRateHz < 48000 ? 1 : fields.sourceRateHz == 48000 ? 2 : 3;
    lame[24] = std::uint8_t((fields.stereoCode & 7) << 2 | sourceCode << 6);
    return frame;
}

bool infoTagFits(MpegVersion version, int sampleRateHz, HeaderChannelMode channelMode, int bitrateKbps)
{
    // The byte count buildInfoFrame needs, against the unpadded frame at this bitrate.
    return frameBytes(version, bitrateKbps, sampleRateHz, false)
        >= 4 + sideInfoBytes(version, channelMode) + 120 + static_cast<int>(kLameSize);
}

bool rewriteInfoTag(std::uint8_t* frame, std::size_t size, const StreamSummary& summary)
{
    const auto layout = locateInfoTag(frame, size);
    if (!layout)
        return false;
    // Checked before any write, so a rejected summary leaves the frame as it was; each value has
    // only 12 bits.
    if (summary.encoderDelay < 0 || summary.encoderDelay > 0xFFF || summary.encoderPadding < 0 ||
        summary.encoderPadding > 0xFFF)
        return false;
    writeBig32(frame + layout->frames, summary.frames);
    writeBig32(frame + layout->bytes, summary.bytes);
    std::memcpy(frame + layout->toc, summary.toc.data(), summary.toc.size());
    // A tag with no LAME extension takes only the Xing fields and counts as written.
    if (layout->lame == 0)
        return true;

    std::uint8_t* lame = frame + layout->lame;
    // Packs as parseInfoTag unpacks: delay 0x240 and padding 0x123 become bytes 0x24, 0x01, 0x23.
    lame[kDelayPadding] = std::uint8_t(summary.encoderDelay >> 4);
    lame[kDelayPadding + 1] = std::uint8_t(((summary.encoderDelay & 0x0F) << 4) | (summary.encoderPadding >> 8));
    lame[kDelayPadding + 2] = std::uint8_t(summary.encoderPadding);
    writeBig32(lame + kMusicLength, summary.bytes);
    writeBig16(lame + kMusicCrc, summary.musicCrc);
    // Must come last: the CRC covers every byte before its own field, including the delay,
    // padding, length and music CRC just written.
    writeBig16(lame + kTagCrc, crc16(frame, layout->lame + kTagCrc));
    return true;
}

bool writeReplayGainFields(std::uint8_t* frame, std::size_t size, std::uint32_t peakField,
                           std::uint16_t radioGainField)
{
    const auto layout = locateInfoTag(frame, size);
    if (!layout || layout->lame == 0)
        return false;
    std::uint8_t* lame = frame + layout->lame;
    writeBig32(lame + kPeak, peakField);
    writeBig16(lame + kRadioGain, radioGainField);
    // Peak and gain lie inside the CRC's range, so the CRC is recomputed; the other fields are
    // left as they are.
    writeBig16(lame + kTagCrc, crc16(frame, layout->lame + kTagCrc));
    return true;
}

} // namespace nuxa::encoder
