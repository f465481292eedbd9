/*
 * Checks the MP3-in-WAV headers built by mp3WaveHeader and rf64Head, and the WAV chunk reader
 * readWavLayout. WavBuilder assembles little-endian chunk sequences by hand. Each case goes to
 * readWavLayout either as an in-memory prefix or through a ByteReader callback over a whole file
 * (layoutOfFile). Only the callback form is given the file's size, so only there can a data chunk
 * be seen running past the end. Header fields are read back at fixed offsets with le16 and le32.
 */
#include "logic/riff_wave.h"
#include "logic/wav_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace nuxa::encoder;

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The top byte is widened to 32 bits before its shift by 24, while the lower bytes fit in an
    // int after promotion.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

unsigned le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

TEST(Mp3WaveHeader, HoldsTheMpegLayerThreeFormatFactAndData)
{
    Mp3WaveFormat format;
    format.channels = 1;
    format.sampleRateHz = 22050;
    format.averageBytesPerSecond = 4000;
    format.blockSize = 209;
    format.codecDelay = 1105;
    format.sampleCount = 123456;
    format.dataBytes = 1001; // odd: one pad byte follows
    const auto h = mp3WaveHeader(format);
    ASSERT_EQ(h.size(), kMp3WaveHeaderBytes);
    EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
    // The RIFF size counts everything after its own 8 bytes: the header minus 8, the 1001 data
    // bytes, and one pad byte because the data length is odd.
    EXPECT_EQ(le32(h, 4), kMp3WaveHeaderBytes - 8 + 1001 + 1);
    EXPECT_EQ(std::memcmp(h.data() + 8, "WAVEfmt ", 8), 0);
    // A 30-byte format body: the 16 base bytes, 2 for cbSize, and the 12 extra bytes that cbSize
    // announces.
    EXPECT_EQ(le32(h, 16), 30u);
    EXPECT_EQ(le16(h, 20), 0x0055u);
    EXPECT_EQ(le16(h, 22), 1u);
    EXPECT_EQ(le32(h, 24), 22050u);
    EXPECT_EQ(le32(h, 28), 4000u);
    EXPECT_EQ(le16(h, 32), 1u);     // nBlockAlign
    EXPECT_EQ(le16(h, 34), 0u);     // wBitsPerSample
    EXPECT_EQ(le16(h, 36), 12u);    // cbSize
    EXPECT_EQ(le16(h, 38), 1u);     // wID: MPEGLAYER3_ID_MPEG
    EXPECT_EQ(le32(h, 40), 0u);     // fdwFlags
    EXPECT_EQ(le16(h, 44), 209u);   // nBlockSize
    EXPECT_EQ(le16(h, 46), 1u);     // nFramesPerBlock
    EXPECT_EQ(le16(h, 48), 1105u);  // nCodecDelay
    EXPECT_EQ(std::memcmp(h.data() + 50, "fact", 4), 0);
    EXPECT_EQ(le32(h, 54), 4u);
    EXPECT_EQ(le32(h, 58), 123456u);
    EXPECT_EQ(std::memcmp(h.data() + 62, "data", 4), 0);
    // The data chunk states the unpadded length, and the pad byte shows only in the RIFF size.
    EXPECT_EQ(le32(h, 66), 1001u);

    format.dataBytes = 1000;
    EXPECT_EQ(le32(mp3WaveHeader(format), 4), kMp3WaveHeaderBytes - 8 + 1000) << "even: no pad byte";
    format.trailingBytes = 58;
    // Bytes that follow the data are counted in the RIFF size: with the data chunk header ending
    // at byte 70, that is 70 - 8 + 1000 + 58 = 1120.
    EXPECT_EQ(le32(mp3WaveHeader(format), 4), kMp3WaveHeaderBytes - 8 + 1000 + 58) << "a chunk after the data";
}

TEST(Mp3WaveHeader, OurOwnWavReaderFindsItsDataChunk)
{
    Mp3WaveFormat format;
    format.dataBytes = 5000;
    const auto h = mp3WaveHeader(format);
    // The built header must parse with the same reader used on input WAVs, with its data starting
    // right after the header.
    const auto layout = readWavLayout(h.data(), h.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->formatTag, 0x55);
    EXPECT_EQ(layout->dataOffset, kMp3WaveHeaderBytes);
    EXPECT_EQ(layout->dataBytes, 5000u);
}

TEST(Mp3WaveHeader, AverageRateIsTheRealOne)
{
    // 10 s of audio in 200000 bytes: 20000 bytes a second, whatever the peak frame.
    EXPECT_EQ(averageBytesPerSecond(200000, 441000, 44100), 20000u);
    // The rate comes from the data length and sample count, 1000 × 44100 / 22050 = 2000, and a
    // zero sample count gives 0 rather than a division by zero.
    EXPECT_EQ(averageBytesPerSecond(1000, 22050, 44100), 2000u);
    EXPECT_EQ(averageBytesPerSecond(1000, 0, 44100), 0u);
}

// A WAV file's first bytes, chunk by chunk.
struct WavBuilder {
    // The bytes written so far; every number is appended little-endian, low byte first.
    std::vector<std::uint8_t> bytes;
    void id(const char* text) { bytes.insert(bytes.end(), text, text + 4); }
    void u16(unsigned v)
    {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void u64(std::uint64_t v)
    {
        u32(std::uint32_t(v));
        u32(std::uint32_t(v >> 32));
    }
    // Writes a 16-byte fmt chunk at a fixed 44100 Hz and 16 bits, with a byte rate of 44100 ×
    // blockAlign. Tests that need another bit depth overwrite the last byte pair afterwards.
    void fmt(unsigned tag, unsigned channels, unsigned blockAlign)
    {
        id("fmt ");
        u32(16);
        u16(tag);
        u16(channels);
        u32(44100);
        u32(44100 * blockAlign);
        u16(blockAlign);
        u16(16);
    }
};

TEST(WavLayout, ReadsTheDeclaredLengthPastOtherChunks)
{
    WavBuilder w;
    w.id("RIFF");
    // These files leave the RIFF size at 0, and the reader still finds the chunks.
    w.u32(0);
    w.id("WAVE");
    w.fmt(1, 2, 4);
    w.id("LIST");
    // An odd chunk size is followed by one pad byte, so the reader must skip 4 bytes, not 3, to
    // land on the data chunk.
    w.u32(3); // odd size: one pad byte follows
    w.bytes.insert(w.bytes.end(), {'a', 'b', 'c', 0});
    w.id("data");
    w.u32(4000);
    const auto layout = readWavLayout(w.bytes.data(), w.bytes.size());
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->rf64);
    EXPECT_EQ(layout->formatTag, 1);
    EXPECT_EQ(layout->channels, 2);
    // 4000 data bytes over a 4-byte frame (2 channels of 16 bits) give 1000 frames.
    EXPECT_EQ(layout->declaredFrames(), 1000u);
    // No sample bytes follow, so the data starts exactly at the builder's end.
    EXPECT_EQ(layout->dataOffset, w.bytes.size());
}

TEST(WavLayout, Rf64TakesTheSizeFromDs64)
{
    WavBuilder w;
    w.id("RF64");
    // The 32-bit sizes hold 0xFFFFFFFF here, and the real sizes come from ds64.
    w.u32(0xFFFFFFFF);
    w.id("WAVE");
    w.id("ds64");
    // 28 bytes: three 64-bit sizes and a 32-bit table length.
    w.u32(28);
    w.u64(0);            // RIFF size
    w.u64(6000000000ull); // data size
    w.u64(0);            // sample count
    w.u32(0);            // table length
    w.fmt(0xFFFE, 1, 2);
    w.id("data");
    w.u32(0xFFFFFFFF);
    const auto layout = readWavLayout(w.bytes.data(), w.bytes.size());
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->rf64);
    EXPECT_EQ(layout->formatTag, 0xFFFE);
    // 6000000000 bytes over 2-byte mono frames give 3000000000 frames, a size beyond what 32 bits
    // can state.
    EXPECT_EQ(layout->declaredFrames(), 3000000000ull);
}

TEST(WavLayout, StreamingSizesPromiseNothing)
{
    // Both 0 and all-ones data sizes are taken as a length not given, so no frame count is
    // promised.
    for (std::uint32_t size : {0u, 0xFFFFFFFFu}) {
        WavBuilder w;
        w.id("RIFF");
        w.u32(0);
        w.id("WAVE");
        w.fmt(3, 1, 4);
        w.id("data");
        w.u32(size);
        const auto layout = readWavLayout(w.bytes.data(), w.bytes.size());
        ASSERT_TRUE(layout);
        EXPECT_FALSE(layout->declaredFrames());
        EXPECT_TRUE(layout->sizeLeftOpen);
    }
}

// The RF64 head put before a long WAV's samples says their whole length, and keeps its format
// chunk as it was, an odd one padded.
TEST(WavLayout, AnRf64HeadSaysALengthPastFourGiB)
{
    // Format bodies of 16, 19 and 40 bytes; the odd one needs a pad byte so the head stays even.
    for (const std::size_t formatBytes : {std::size_t(16), std::size_t(19), std::size_t(40)}) {
        std::vector<std::uint8_t> format(formatBytes, 0);
        const std::uint8_t pcm[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
        std::copy(pcm, pcm + 16, format.begin());
        // The length is above 4 GiB, so only ds64 can state it, and with 4-byte frames the frame
        // count is a quarter of it.
        const std::uint64_t dataBytes = 6350400000ull;
        const std::vector<std::uint8_t> head = rf64Head(format, dataBytes, dataBytes / 4);
        EXPECT_EQ(head.size() % 2, 0u) << formatBytes;
        const auto layout = readWavLayout(head.data(), head.size());
        ASSERT_TRUE(layout) << formatBytes;
        EXPECT_TRUE(layout->rf64);
        EXPECT_EQ(layout->dataOffset, head.size());
        EXPECT_EQ(layout->dataBytes, dataBytes);
        EXPECT_EQ(layout->declaredFrames(), dataBytes / 4);
        EXPECT_EQ(layout->formatBytes, formatBytes);
        EXPECT_TRUE(std::equal(format.begin(), format.end(), head.begin() + std::ptrdiff_t(layout->formatOffset)));
        // ds64's RIFF size sits at byte 20, after the RF64 id, its size, WAVE, the ds64 id and the
        // ds64 size.
        const std::uint64_t riffBytes = little64(head.data() + 20);
        EXPECT_EQ(riffBytes, head.size() - 8 + dataBytes) << "the RIFF size in ds64: the whole file but 8 bytes";
    }
}

// A whole file read through the reader, as the encoder reads it.
std::optional<WavLayout> layoutOfFile(const std::vector<std::uint8_t>& file)
{
    // Copies up to size bytes from offset and returns how many it copied: 0 at or past the end,
    // fewer near it.
    const ByteReader readAt = [&file](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        if (offset >= file.size())
            return std::size_t(0);
        const std::size_t n = std::min<std::size_t>(size, file.size() - offset);
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    // Passing the file's size lets the reader judge whether the data chunk runs past the end.
    return readWavLayout(readAt, file.size());
}

TEST(WavLayout, FindsDataBehindMegabytesOfOtherChunks)
{
    WavBuilder w;
    w.id("RIFF");
    w.u32(0);
    w.id("WAVE");
    w.fmt(1, 2, 4);
    // Three 1 MiB junk chunks put the data chunk more than 3 MiB into the file.
    for (int k = 0; k < 3; ++k) {
        w.id("junk");
        w.u32(1u << 20);
        w.bytes.resize(w.bytes.size() + (1u << 20), 0);
    }
    w.id("data");
    w.u32(8);
    const std::size_t dataAt = w.bytes.size();
    // Exactly the 8 promised data bytes are present, so the data is 8 / 4 = 2 frames and ends at
    // the file's end.
    w.u64(0);
    const auto layout = layoutOfFile(w.bytes);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->dataOffset, dataAt);
    EXPECT_EQ(layout->declaredFrames(), 2u);
    EXPECT_FALSE(layout->runsPastEnd());
    EXPECT_EQ(layout->fileBytes, w.bytes.size());
}

TEST(WavLayout, StopsAfterThousandsOfEmptyChunks)
{
    // 4000 empty chunks still reach the data chunk and 5000 do not; the expectation puts the
    // reader's chunk limit at 4096.
    for (int chunks : {4000, 5000}) {
        WavBuilder w;
        w.id("RIFF");
        w.u32(0);
        w.id("WAVE");
        w.fmt(1, 2, 4);
        for (int k = 0; k < chunks; ++k) {
            w.id("junk");
            w.u32(0);
        }
        w.id("data");
        w.u32(4);
        EXPECT_EQ(bool(layoutOfFile(w.bytes)), chunks < 4096) << chunks;
    }
}

TEST(WavLayout, ADataChunkPastTheFilesEndIsSeen)
{
    WavBuilder w;
    w.id("RIFF");
    w.u32(0);
    w.id("WAVE");
    w.fmt(1, 1, 2);
    w.id("data");
    w.u32(1000);
    // Only 4 of the promised 1000 data bytes are present.
    w.u32(0); // 4 bytes of the promised 1000
    const auto layout = layoutOfFile(w.bytes);
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->runsPastEnd());
    EXPECT_FALSE(layout->sizeLeftOpen);
    // The declared count stays at 1000 / 2 = 500 frames even though the bytes run short.
    EXPECT_EQ(layout->declaredFrames(), 500u);
    // The in-memory form knows only the bytes it is given, not the file's end, so it cannot see
    // the overrun.
    EXPECT_FALSE(readWavLayout(w.bytes.data(), w.bytes.size())->runsPastEnd()) << "a file's start alone: its end unknown";
}

struct FrameCase {
    unsigned tag;
    unsigned channels;
    unsigned blockAlign;
    unsigned bits;
    int frameBytes;
};

TEST(WavLayout, FrameSizeFollowsTheFormatNotAWrongBlockAlign)
{
    // For tags 1, 3 and 0xFFFE the frame is channels × whole bytes per sample, whatever blockAlign
    // says. So 16-bit stereo is 4 even with blockAlign 3 or 5, 24-bit mono is 3, 32-bit stereo is
    // 8, and six channels of 24 bits are 18. 12 bits round up to 2 bytes, giving 4, while tag 0x11
    // keeps its blockAlign of 2048.
    for (const FrameCase& c : {FrameCase{1, 2, 3, 16, 4}, FrameCase{1, 2, 5, 16, 4}, FrameCase{1, 1, 4, 24, 3},
                               FrameCase{3, 2, 7, 32, 8}, FrameCase{0xFFFE, 6, 1, 24, 18}, FrameCase{1, 2, 2, 12, 4},
                               FrameCase{0x11, 2, 2048, 4, 2048} /* IMA ADPCM: a block is no frame */}) {
        WavBuilder w;
        w.id("RIFF");
        w.u32(0);
        w.id("WAVE");
        w.fmt(c.tag, c.channels, c.blockAlign);
        // Overwrites the low byte of fmt's last field, bits per sample, which fmt always writes as
        // 16.
        w.bytes[w.bytes.size() - 2] = std::uint8_t(c.bits);
        w.id("data");
        w.u32(36000);
        const auto layout = readWavLayout(w.bytes.data(), w.bytes.size());
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->bitsPerSample, int(c.bits));
        EXPECT_EQ(layout->frameBytes(), c.frameBytes) << c.tag << " " << c.channels << " " << c.blockAlign;
        // Integer division, so 36000 / 2048 gives 17.
        EXPECT_EQ(layout->declaredFrames(), 36000u / unsigned(c.frameBytes));
    }
}

TEST(WavLayout, RefusesWhatIsNoWav)
{
    // Each of these is refused: a data chunk before fmt, an AIFF FORM, a header with no data
    // chunk, raw MPEG bytes, an ID3 header and an empty buffer.
    WavBuilder dataFirst;
    dataFirst.id("RIFF");
    dataFirst.u32(0);
    dataFirst.id("WAVE");
    dataFirst.id("data");
    dataFirst.u32(4);
    EXPECT_FALSE(readWavLayout(dataFirst.bytes.data(), dataFirst.bytes.size())) << "data before fmt";

    WavBuilder aiff;
    aiff.id("FORM");
    aiff.u32(0);
    aiff.id("AIFF");
    EXPECT_FALSE(readWavLayout(aiff.bytes.data(), aiff.bytes.size()));

    WavBuilder noData;
    noData.id("RIFF");
    noData.u32(0);
    noData.id("WAVE");
    noData.fmt(1, 2, 4);
    EXPECT_FALSE(readWavLayout(noData.bytes.data(), noData.bytes.size())) << "header cut before data";

    const std::uint8_t mp3[] = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(readWavLayout(mp3, sizeof mp3));
    const std::uint8_t id3[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(readWavLayout(id3, sizeof id3));
    EXPECT_FALSE(readWavLayout(id3, 0));
}

} // namespace
