/*
 * Wraps one LAME encoder instance for the rest of the engine. `create` holds a process-wide lock
 * while it initialises the library, applies every setting and runs `lame_init_params`. It then
 * compares what the library settled on with what was asked, failing or queuing warnings. The
 * encode and flush calls write into a scratch buffer that only grows, then copy the bytes each
 * call produced into the caller's vector through `handOver`. The Info frame fields and
 * `writesInfoFrame` are read back from the library's own getters, so they report what the library
 * chose, not what the settings requested.
 */
#include "engine/lame_encoder.h"

#include "logic/progress.h"

#include <lame/lame.h>

#include <cstdarg>
#include <mutex>

namespace nuxa::encoder {
namespace {

// The library's own reports are English and go straight to stderr; ours replace them.
extern "C" void quietReport(const char*, va_list) {}

// lame_init and lame_init_params fill tables that every instance shares: one set-up at a time.
// A set-up while other instances encode (a pipeline makes one per segment) writes the same
// values again into tables those instances read; no value they see ever changes.
std::mutex setUpLock;

// Room for a flush: well over the 7200 bytes the library's documentation asks for.
constexpr std::size_t kFlushBytes = 16384;

} // namespace

// Maps the library's negative return codes -1 to -4 to named failures. Any other code becomes a
// generic failure that carries the number as text.
Problem encodeProblem(int code)
{
    switch (code) {
    case -1:
        return Problem{Failure::LameBufferTooSmall};
    case -2:
        return Problem{Failure::LameNoMemory};
    case -3:
        return Problem{Failure::LameNotReady};
    case -4:
        return Problem{Failure::LamePsychoacoustic};
    default:
        return Problem{Failure::LameCode, {}, 0, {std::to_string(code)}};
    }
}

std::string encodeErrorText(int code)
{
    return describe(encodeProblem(code));
}

namespace {

// Every setter the switches call for, each result checked.
Outcome applySettings(lame_t lame, const EncoderSettings& settings, const InputFormat& input, bool writeInfoTag)
{
    // Mono input forces MONO whatever the setting. Otherwise a Stereo setting gives STEREO, and
    // every other setting falls to joint stereo.
    MPEG_mode mode = JOINT_STEREO;
    if (input.channels == 1 || settings.mode == ChannelMode::Mono)
        mode = MONO;
    else if (settings.mode == ChannelMode::Stereo)
        mode = STEREO;

    struct Step {
        const char* what;
        int result;
    };
    // Every setter runs while the list is built, even after one has failed. The loop below reports
    // only the first nonzero result, in list order, using its label.
    std::vector<Step> steps = {
        {"informe de errores", lame_set_errorf(lame, quietReport)},
        {"informe de depuración", lame_set_debugf(lame, quietReport)},
        {"informe de mensajes", lame_set_msgf(lame, quietReport)},
        {"canales de entrada", lame_set_num_channels(lame, input.channels)},
        {"frecuencia de entrada", lame_set_in_samplerate(lame, input.sampleRateHz)},
        {"modo de canales", lame_set_mode(lame, mode)},
        {"etiqueta Info", lame_set_bWriteVbrTag(lame, writeInfoTag ? 1 : 0)},
        {"análisis ReplayGain", lame_set_findReplayGain(lame, 0)},
        {"desénfasis", lame_set_emphasis(lame, static_cast<int>(settings.emphasis))},
    };
    // Left unset, the library takes the length for unknown.
    if (input.frames)
        steps.push_back({"número de muestras", lame_set_num_samples(lame, static_cast<unsigned long>(*input.frames))});
    // An output rate of zero leaves the choice of rate to the library.
    if (settings.outputRateHz != 0)
        steps.push_back({"frecuencia de salida", lame_set_out_samplerate(lame, settings.outputRateHz)});
    if (settings.vbrQuality) {
        // Without lame_set_brate: the library would take -b as the VBR floor.
        steps.push_back({"modo VBR", lame_set_VBR(lame, vbr_default)});
        steps.push_back({"calidad VBR", lame_set_VBR_q(lame, *settings.vbrQuality)});
    } else {
        steps.push_back({"modo CBR", lame_set_VBR(lame, vbr_off)});
        steps.push_back({"bitrate", lame_set_brate(lame, settings.bitrateKbps)});
    }
    if (settings.fastest)
        steps.push_back({"modo rápido", lame_set_quality(lame, 9)});
    // The 16 kHz low-pass is set only when the library picks the rate or the output rate is above
    // 32000. With a 22050 Hz output it is skipped.
    if (settings.lowpass16k && (settings.outputRateHz == 0 || settings.outputRateHz > 32000))
        steps.push_back({"filtro paso bajo", lame_set_lowpassfreq(lame, 16000)});
    for (const Step& step : steps) {
        if (step.result != 0)
            return Problem{Failure::LameSetting, {}, 0, {step.what}};
    }
    return {};
}

// What the library made of the settings after its set-up: refused, or changed with a warning.
Outcome checkChoices(lame_t lame, const EncoderSettings& settings, std::vector<std::string>& warnings)
{
    // A changed output rate is an error, but a changed CBR bitrate is only a warning that gives
    // both the requested and the used values.
    if (settings.outputRateHz != 0 && lame_get_out_samplerate(lame) != settings.outputRateHz)
        return Problem{Failure::LameRate, {}, 0, {kilohertzText(settings.outputRateHz)}};
    if (!settings.vbrQuality && lame_get_brate(lame) != settings.bitrateKbps) {
        warnings.push_back("Aviso: MPEG no admite " + std::to_string(settings.bitrateKbps) + " kbps a " +
                                     kilohertzText(lame_get_out_samplerate(lame)) + "; se usa " +
                                     std::to_string(lame_get_brate(lame)) + " kbps.");
    }
    // An emphasis value the library did not keep makes creation fail.
    if (lame_get_emphasis(lame) != static_cast<int>(settings.emphasis))
        return Problem{Failure::LameEmphasis};
    return {};
}

} // namespace

Result<std::unique_ptr<LameEncoder>> LameEncoder::create(const EncoderSettings& settings, const InputFormat& input,
                                                         bool writeInfoTag)
{
    // The lock stays held for the whole set-up, through `lame_init_params` and the checks.
    const std::lock_guard<std::mutex> setUp(setUpLock);
    // Once `lame_` is stored, any early return below releases it through the destructor. A failed
    // `lame_init` leaves nothing to close.
    std::unique_ptr<LameEncoder> encoder(new LameEncoder);
    lame_t lame = lame_init();
    if (!lame)
        return Problem{Failure::LameStart};
    encoder->lame_ = lame;
    encoder->inputChannels_ = input.channels;
    encoder->inputRate_ = input.sampleRateHz;
    // A source rate that is zero or negative falls back to the input rate. The result is only
    // reported in the Info frame fields.
    encoder->sourceRate_ = input.sourceRateHz > 0 ? input.sourceRateHz : input.sampleRateHz;
    encoder->writeInfoTag_ = writeInfoTag;
    if (Outcome applied = applySettings(lame, settings, input, writeInfoTag); !applied)
        return applied.problem();
    if (lame_init_params(lame) < 0)
        return Problem{Failure::LameOptions};
    if (Outcome checked = checkChoices(lame, settings, encoder->warnings_); !checked)
        return checked.problem();
    return encoder;
}

LameEncoder::~LameEncoder()
{
    if (lame_)
        lame_close(lame_);
}

int LameEncoder::outputRateHz() const { return lame_get_out_samplerate(lame_); }
// Two channels are reported for every mode other than MONO.
int LameEncoder::outputChannels() const { return lame_get_mode(lame_) == MONO ? 1 : 2; }
int LameEncoder::bitrateKbps() const { return lame_get_brate(lame_); }
int LameEncoder::encoderDelay() const { return lame_get_encoder_delay(lame_); }
int LameEncoder::encoderPadding() const { return lame_get_encoder_padding(lame_); }
int LameEncoder::framesEncoded() const { return lame_get_frameNum(lame_); }
int LameEncoder::estimatedFrames() const { return lame_get_totalframes(lame_); }
int LameEncoder::samplesPerFrame() const { return lame_get_framesize(lame_); }
// True when the library's output rate differs from the rate the samples arrive at.
bool LameEncoder::resamples() const { return inputRate_ != lame_get_out_samplerate(lame_); }

namespace {

HeaderChannelMode headerChannelMode(MPEG_mode mode)
{
    switch (mode) {
    case MONO:
        return HeaderChannelMode::Mono;
    case STEREO:
        return HeaderChannelMode::Stereo;
    default:
        return HeaderChannelMode::JointStereo;
    }
}

} // namespace

// With the tag enabled, VBR always gets an Info frame. CBR gets one only when `infoTagFits`
// accepts the version, rate, channel mode and bitrate.
bool LameEncoder::writesInfoFrame() const
{
    if (!writeInfoTag_)
        return false;
    if (lame_get_VBR(lame_) != vbr_off)
        return true;
    const int rate = outputRateHz();
    return infoTagFits(mpegVersionForRate(rate), rate, headerChannelMode(lame_get_mode(lame_)), bitrateKbps());
}

InfoFrameFields LameEncoder::infoFrameFields() const
{
    InfoFrameFields fields;
    fields.sampleRateHz = outputRateHz();
    fields.version = mpegVersionForRate(fields.sampleRateHz);
    const MPEG_mode mode = lame_get_mode(lame_);
    fields.channelMode = headerChannelMode(mode);
    fields.emphasis = lame_get_emphasis(lame_);
    fields.encoder = get_lame_very_short_version();
    const bool vbr = lame_get_VBR(lame_) != vbr_off;
    // Method 4 marks VBR, and 1 marks CBR.
    fields.vbrMethod = vbr ? 4 : 1;
    // CBR counts as VBR quality 4. For example, CBR at quality 9 gives 100 - 40 - 9 = 51, and VBR
    // q 2 at quality 3 gives 77. A negative result is clamped to 0.
    const int quality = 100 - 10 * (vbr ? lame_get_VBR_q(lame_) : 4) - lame_get_quality(lame_);
    fields.quality = quality < 0 ? 0 : quality;
    fields.lowpassHz = lame_get_lowpassfreq(lame_);
    fields.athType = lame_get_ATHtype(lame_);
    // For VBR the field holds the minimum bitrate, not an average.
    fields.bitrateKbps = vbr ? lame_get_VBR_min_bitrate_kbps(lame_) : bitrateKbps();
    // The code is 0 for mono, 1 for stereo and 3 for joint stereo.
    fields.stereoCode = mode == MONO ? 0 : mode == STEREO ? 1 : 3;
    fields.sourceRateHz = sourceRate_;
    return fields;
}

int LameEncoder::encode(const float* samples, int frames, std::vector<std::uint8_t>& out)
{
    // The library's own bound on the output of one call, counted in the frames it makes: when
    // it converts the rate, many more than it was given (a 100 Hz input written at 44.1 kHz).
    const std::uint64_t made = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(outputRateHz()) /
                                   static_cast<std::uint64_t>(inputRate_) + 1;
    // The room is the frame bound times 5/4 plus 7200 bytes. For example, 1152 frames with 44100
    // Hz in and out give made = 1153 and 1441 + 7200 = 8641 bytes.
    std::uint8_t* room = scratchOf(static_cast<std::size_t>(made * 5 / 4 + 7200));
    // The whole scratch buffer is offered, which may be larger than asked for after an earlier,
    // bigger call.
    const int size = static_cast<int>(scratch_.size());
    int n;
    // Mono input passes the same buffer as both the left and right channel.
    if (inputChannels_ == 1)
        n = lame_encode_buffer_ieee_float(lame_, samples, samples, frames, room, size);
    else
        n = lame_encode_buffer_interleaved_ieee_float(lame_, samples, frames, room, size);
    // A negative library code empties `out` and is returned unchanged, and `encodeErrorText` can
    // turn it into text.
    return handOver(n, out);
}

int LameEncoder::flush(std::vector<std::uint8_t>& out)
{
    std::uint8_t* room = scratchOf(kFlushBytes);
    return handOver(lame_encode_flush(lame_, room, static_cast<int>(scratch_.size())), out);
}

int LameEncoder::flushNoGap(std::vector<std::uint8_t>& out)
{
    std::uint8_t* room = scratchOf(kFlushBytes);
    return handOver(lame_encode_flush_nogap(lame_, room, static_cast<int>(scratch_.size())), out);
}

// The buffer only grows, so a pointer it returns stays valid until a later call needs more room.
std::uint8_t* LameEncoder::scratchOf(std::size_t bytes)
{
    if (scratch_.size() < bytes)
        scratch_.resize(bytes);
    return scratch_.data();
}

int LameEncoder::handOver(int made, std::vector<std::uint8_t>& out) const
{
    // `out` is replaced rather than appended to. A zero or negative count leaves it empty.
    out.assign(scratch_.begin(), scratch_.begin() + (made > 0 ? made : 0));
    return made;
}

std::vector<std::uint8_t> LameEncoder::infoFrame()
{
    // 2880 bytes is the room given. If the library reports more than that, or zero, the frame
    // comes back empty.
    std::vector<std::uint8_t> frame(2880);
    const std::size_t n = lame_get_lametag_frame(lame_, frame.data(), frame.size());
    frame.resize(n <= frame.size() ? n : 0);
    return frame;
}

} // namespace nuxa::encoder
