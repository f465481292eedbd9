/*
 * Writes the RIFF/WAVE head placed before an MP3 stream, all little-endian: the RIFF head, an MPEG
 * layer III fmt chunk, a fact chunk with the sample count, and the data chunk's head. The RIFF
 * size also counts the stream and any trailing bytes.
 */
#include "logic/riff_wave.h"

#include <cmath>

namespace nuxa::encoder {
namespace {

void put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putId(std::vector<std::uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

} // namespace

std::vector<std::uint8_t> mp3WaveHeader(const Mp3WaveFormat& format)
{
    constexpr unsigned kFormatMpegLayer3 = 0x0055;
    constexpr unsigned kMpegLayer3IdMpeg = 1;
    constexpr unsigned kPaddingIso = 0; // the encoder pads frames as the ISO rule says
    // An odd data length takes one pad byte so the next chunk starts at an even offset, and the
    // RIFF size counts that byte.
    const std::uint32_t pad = format.dataBytes & 1;

    std::vector<std::uint8_t> out;
    out.reserve(kMp3WaveHeaderBytes);
    putId(out, "RIFF");
    put32(out, std::uint32_t(kMp3WaveHeaderBytes - 8 + format.dataBytes + pad + format.trailingBytes));
    putId(out, "WAVE");

    putId(out, "fmt ");
    // 30 bytes: the 18 of the base format, cbSize included, and the 12 extra bytes that cbSize
    // announces.
    put32(out, 30);
    put16(out, kFormatMpegLayer3);
    put16(out, unsigned(format.channels));
    put32(out, std::uint32_t(format.sampleRateHz));
    put32(out, format.averageBytesPerSecond);
    put16(out, 1);  // nBlockAlign: frames have no fixed size
    put16(out, 0);  // wBitsPerSample
    put16(out, 12); // cbSize
    put16(out, kMpegLayer3IdMpeg);
    put32(out, kPaddingIso);
    put16(out, unsigned(format.blockSize));
    put16(out, 1);  // nFramesPerBlock
    put16(out, unsigned(format.codecDelay));

    putId(out, "fact");
    put32(out, 4);
    put32(out, format.sampleCount);

    putId(out, "data");
    put32(out, format.dataBytes);
    return out;
}

std::uint32_t averageBytesPerSecond(std::uint64_t streamBytes, std::uint64_t sampleCount, int sampleRateHz)
{
    if (sampleCount == 0 || sampleRateHz <= 0)
        return 0;
    // The zero guard keeps the division finite; 1,000,000 bytes over 441,000 samples at 44100 Hz
    // is 10 s, which gives 100000.
    const double seconds = double(sampleCount) / sampleRateHz;
    return std::uint32_t(std::llround(double(streamBytes) / seconds));
}

} // namespace nuxa::encoder
