// The Info/LAME tag: any frame bytes are read and rewritten without harm, and a tag built here,
// filled in and read back says what was written into it.
#include "fuzz_support.h"

#include "logic/info_tag.h"

#include <algorithm>

using namespace nuxa::encoder;

namespace {

std::uint32_t word(nuxa::fuzz::FuzzBytes& in)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | in.byte();
    return v;
}

void roundTrip(nuxa::fuzz::FuzzBytes& in)
{
    constexpr int kRates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000, 1234};
    InfoFrameFields fields;
    fields.sampleRateHz = kRates[in.pick(10)];
    fields.version = mpegVersionForRate(fields.sampleRateHz);
    fields.channelMode = static_cast<HeaderChannelMode>(in.pick(4));
    fields.emphasis = static_cast<int>(in.pick(4));
    // The library's name opens the LAME extension; what follows it is free.
    fields.encoder = "LAME" + in.text(8);
    fields.vbrMethod = static_cast<int>(in.pick(16));
    fields.quality = in.byte();
    fields.lowpassHz = static_cast<int>(in.pick(25)) * 1000;
    fields.bitrateKbps = in.byte();
    fields.stereoCode = static_cast<int>(in.pick(8));
    fields.sourceRateHz = kRates[in.pick(10)];
    std::vector<std::uint8_t> frame = buildInfoFrame(fields);
    if (frame.empty())
        return;
    StreamSummary summary;
    summary.frames = word(in);
    summary.bytes = word(in);
    for (std::uint8_t& entry : summary.toc)
        entry = in.byte();
    summary.encoderDelay = static_cast<int>(word(in) % 0x1400);
    summary.encoderPadding = static_cast<int>(word(in) % 0x1400);
    summary.musicCrc = static_cast<std::uint16_t>(word(in));
    const bool fits = summary.encoderDelay <= 0xFFF && summary.encoderPadding <= 0xFFF;
    FUZZ_CHECK(rewriteInfoTag(frame.data(), frame.size(), summary) == fits);
    if (!fits)
        return;
    const auto tag = parseInfoTag(frame.data(), frame.size());
    FUZZ_CHECK(tag && tag->hasLameExtension);
    FUZZ_CHECK(tag->frames == summary.frames && tag->bytes == summary.bytes && tag->toc == summary.toc);
    FUZZ_CHECK(tag->encoderDelay == summary.encoderDelay && tag->encoderPadding == summary.encoderPadding);
    FUZZ_CHECK(tag->musicLength == summary.bytes && tag->musicCrc == summary.musicCrc);
    const auto layout = locateInfoTag(frame.data(), frame.size());
    // The tag CRC covers the frame up to its own field, 34 bytes into the LAME extension.
    FUZZ_CHECK(tag->tagCrc == crc16(frame.data(), layout->lame + 34));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)parseInfoTag(data, size);
    if (locateInfoTag(data, size)) {
        std::vector<std::uint8_t> copy(data, data + size);
        StreamSummary summary;
        summary.frames = 7;
        (void)rewriteInfoTag(copy.data(), copy.size(), summary);
    }
    nuxa::fuzz::FuzzBytes in(data, size);
    roundTrip(in);
    return 0;
}
