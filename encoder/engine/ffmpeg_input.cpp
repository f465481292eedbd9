#include "engine/ffmpeg_input.h"

#include "files/audio_formats.h"
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/tag_fields.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace nuxa::encoder {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Frames the decoder loses one after another before the file is taken for unreadable.
constexpr int kMostFailuresInRow = 1000;

// FFmpeg's English messages would reach the user between our own lines: each failure is told in
// Spanish by its caller instead. And no single allocation past 256 MiB, whatever a header
// claims: the largest a real file needs (the index of hours of AAC) is a few tens of megabytes.
void setUpLibraries()
{
    static const bool done = [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(std::size_t(256) << 20);
        return true;
    }();
    (void)done;
}

std::optional<Speaker> speakerOf(AVChannel channel)
{
    switch (channel) {
    case AV_CHAN_FRONT_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
    case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_STEREO_LEFT:
        return Speaker::Left;
    case AV_CHAN_FRONT_RIGHT:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
    case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_STEREO_RIGHT:
        return Speaker::Right;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2:
        return Speaker::LowFrequency;
    case AV_CHAN_NONE:
    case AV_CHAN_UNUSED:
    case AV_CHAN_UNKNOWN:
        return std::nullopt;
    default:
        return Speaker::Center;
    }
}

const char* codecName(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_AAC:
        return "AAC";
    case AV_CODEC_ID_ALAC:
        return "ALAC";
    case AV_CODEC_ID_MP3:
        return "MP3";
    case AV_CODEC_ID_MP2:
        return "MP2";
    case AV_CODEC_ID_MP1:
        return "MP1";
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
        return "WMA";
    case AV_CODEC_ID_WMAPRO:
        return "WMA Pro";
    case AV_CODEC_ID_WMALOSSLESS:
        return "WMA Lossless";
    case AV_CODEC_ID_APE:
        return "Monkey's Audio";
    case AV_CODEC_ID_WAVPACK:
        return "WavPack";
    case AV_CODEC_ID_TTA:
        return "TTA";
    case AV_CODEC_ID_VORBIS:
        return "Vorbis";
    case AV_CODEC_ID_OPUS:
        return "Opus";
    case AV_CODEC_ID_FLAC:
        return "FLAC";
    case AV_CODEC_ID_AC3:
        return "AC-3";
    case AV_CODEC_ID_EAC3:
        return "E-AC-3";
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
        return "PCM de 8 bits";
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
        return "PCM de 16 bits";
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
        return "PCM de 24 bits";
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
        return "PCM de 32 bits";
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
        return "coma flotante de 32 bits";
    default:
        return nullptr;
    }
}

// The samples a packet's side data says the decoder drops: at its start and at its end.
long long skippedSamples(const AVPacket& packet)
{
    std::size_t size = 0;
    const std::uint8_t* skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!skip || size < 8)
        return 0;
    const auto le32 = [skip](int at) {
        return static_cast<long long>(std::uint32_t(skip[at]) | std::uint32_t(skip[at + 1]) << 8 |
                                      std::uint32_t(skip[at + 2]) << 16 | std::uint32_t(skip[at + 3]) << 24);
    };
    return le32(0) + le32(4);
}

template <typename Sample>
float scaled(Sample value)
{
    if constexpr (std::is_same_v<Sample, std::uint8_t>)
        return (float(value) - 128.0f) / 128.0f;
    else if constexpr (std::is_same_v<Sample, std::int16_t>)
        return float(value) / 32768.0f;
    else if constexpr (std::is_same_v<Sample, std::int32_t>)
        return float(double(value) / 2147483648.0);
    else if constexpr (std::is_same_v<Sample, std::int64_t>)
        return float(double(value) / 9223372036854775808.0);
    else
        return float(value);
}

// A decoded frame's samples as interleaved floats, all of its channels.
template <typename Sample>
void interleave(const AVFrame& frame, bool planar, float* out)
{
    const int channels = frame.ch_layout.nb_channels;
    const std::size_t samples = static_cast<std::size_t>(frame.nb_samples);
    if (!planar) {
        const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[0]);
        for (std::size_t i = 0; i < samples * std::size_t(channels); ++i)
            out[i] = scaled(in[i]);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[c]);
        for (std::size_t i = 0; i < samples; ++i)
            out[i * std::size_t(channels) + std::size_t(c)] = scaled(in[i]);
    }
}

bool isSixteenBit(AVSampleFormat format)
{
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    return packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_U8;
}

// False for a sample format no decoder of audio gives.
bool toFloats(const AVFrame& frame, float* out)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        interleave<std::uint8_t>(frame, planar, out);
        return true;
    case AV_SAMPLE_FMT_S16:
        interleave<std::int16_t>(frame, planar, out);
        return true;
    case AV_SAMPLE_FMT_S32:
        interleave<std::int32_t>(frame, planar, out);
        return true;
    case AV_SAMPLE_FMT_S64:
        interleave<std::int64_t>(frame, planar, out);
        return true;
    case AV_SAMPLE_FMT_FLT:
        interleave<float>(frame, planar, out);
        return true;
    case AV_SAMPLE_FMT_DBL:
        interleave<double>(frame, planar, out);
        return true;
    default:
        return false;
    }
}

} // namespace

// The file opened by FFmpeg through a descriptor of our own: no protocol, no other file (a
// playlist's or a reference movie's) is ever opened, and only the demuxers of the list are tried.
struct FfmpegInput::Demuxer {
    int fd = -1;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    bool readFailed = false;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    ~Demuxer()
    {
        if (format)
            avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            platform::closeFile(fd);
    }

    static int readPacket(void* user, std::uint8_t* out, int size)
    {
        auto& d = *static_cast<Demuxer*>(user);
        const long long n = platform::readOnceAt(d.fd, d.position, out, static_cast<std::size_t>(size));
        if (n < 0) {
            d.readFailed = true;
            return AVERROR(EIO);
        }
        if (n == 0)
            return AVERROR_EOF;
        d.position += static_cast<std::uint64_t>(n);
        return static_cast<int>(n);
    }

    static std::int64_t seek(void* user, std::int64_t offset, int whence)
    {
        auto& d = *static_cast<Demuxer*>(user);
        if (whence & AVSEEK_SIZE)
            return static_cast<std::int64_t>(d.size);
        const std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? static_cast<std::int64_t>(d.position)
                                  : (whence & ~AVSEEK_FORCE) == SEEK_END ? static_cast<std::int64_t>(d.size)
                                                                         : 0;
        if (base + offset < 0)
            return AVERROR(EINVAL);
        d.position = static_cast<std::uint64_t>(base + offset);
        return base + offset;
    }

    static int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR(EPERM);
    }

    // Opened, probed and its streams found, or FFmpeg's error.
    int open(const std::string& path)
    {
        fd = platform::openForReading(path);
        if (fd < 0)
            return AVERROR(errno);
        const std::optional<platform::FileStatus> status = platform::statusOf(fd);
        if (!status)
            return AVERROR(errno);
        size = status->bytes;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
        io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, this, readPacket, nullptr, seek) : nullptr;
        if (!io) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        format = avformat_alloc_context();
        if (!format)
            return AVERROR(ENOMEM);
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = refuseOtherFiles;
        format->format_whitelist = av_strdup(ffmpegDemuxers().c_str());
        format->protocol_whitelist = av_strdup("none");
        if (const int opened = avformat_open_input(&format, nullptr, nullptr, nullptr); opened < 0)
            return opened; // frees the context
        return avformat_find_stream_info(format, nullptr);
    }
};

namespace {

// The stream to read: the audio stream the file marks as its default, else FFmpeg's best.
int audioStreamOf(AVFormatContext& format)
{
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO && (stream.disposition & AV_DISPOSITION_DEFAULT))
            return static_cast<int>(i);
    }
    return av_find_best_stream(&format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

// Codecs whose every packet decodes to one frame of a length its header tells.
bool fixedFrames(AVCodecID codec)
{
    return codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_MP3 || codec == AV_CODEC_ID_MP2 ||
           codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_EAC3;
}

// A stream's length counted from its packets. A packet's duration counts samples exactly where
// the time base divides a sample (MP4's own rate, MP3's 1/14112000 s). In milliseconds
// (Matroska, ASF) the codec's frame is exact where every packet holds one of a length it tells;
// elsewhere durations that are whole samples, else the span of the timestamps, rounded to a
// millisecond, is all there is.
struct PacketCount {
    PacketCount(const AVStream& stream, int rate)
        : parameters(*stream.codecpar), timeBase(stream.time_base), rateHz(rate),
          exactTicks(stream.time_base.num == 1 && stream.time_base.den % rate == 0),
          codecFrames(!exactTicks && fixedFrames(stream.codecpar->codec_id))
    {
    }

    void add(const AVPacket& packet)
    {
        if (packet.flags & AV_PKT_FLAG_DISCARD)
            return;
        if (!any)
            first.assign(packet.data, packet.data + packet.size);
        any = true;
        dropped += skippedSamples(packet);
        if (exactTicks) {
            known = known && packet.duration > 0;
            ticks += std::max<long long>(packet.duration, 0);
        } else if (codecFrames) {
            const int frame = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(&parameters), packet.size);
            known = known && frame > 0;
            samples += std::max(frame, 0);
        } else {
            const std::int64_t start = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
            known = known && start != AV_NOPTS_VALUE && packet.duration > 0;
            // Opus's 20 ms are whole samples in milliseconds too; WMA's 2048 samples are not.
            wholeSamples = wholeSamples && (packet.duration * timeBase.num * rateHz) % timeBase.den == 0;
            ticks += std::max<long long>(packet.duration, 0);
            firstStart = std::min<long long>(firstStart, start);
            lastEnd = std::max<long long>(lastEnd, start + packet.duration);
        }
    }

    long long frames() const
    {
        const AVRational perSample{1, rateHz};
        if (codecFrames)
            return samples - dropped;
        if (exactTicks || wholeSamples)
            return av_rescale_q(ticks, timeBase, perSample) - dropped;
        return lastEnd > firstStart ? av_rescale_q(lastEnd - firstStart, timeBase, perSample) - dropped : 0;
    }

    bool approximate() const { return !exactTicks && !codecFrames && !wholeSamples; }

    const AVCodecParameters& parameters;
    AVRational timeBase;
    int rateHz;
    bool exactTicks;
    bool codecFrames;
    long long ticks = 0;
    long long samples = 0;
    long long dropped = 0;
    long long firstStart = std::numeric_limits<long long>::max();
    long long lastEnd = std::numeric_limits<long long>::min();
    std::vector<std::uint8_t> first; // the first packet's bytes
    bool wholeSamples = true; // so far every packet's duration is a whole number of samples
    bool known = true;
    bool any = false;
};

} // namespace

Result<std::unique_ptr<FfmpegInput>> FfmpegInput::open(const std::string& path)
{
    setUpLibraries();
    std::unique_ptr<FfmpegInput> input(new FfmpegInput);
    input->path_ = path;
    input->demuxer_ = std::make_unique<Demuxer>();
    if (const int opened = input->demuxer_->open(path); opened < 0) {
        if (input->demuxer_->readFailed)
            return Problem{Failure::InputNotReadable, path, EIO};
        if (opened == AVERROR(ENOMEM))
            return Problem{Failure::LameNoMemory};
        // Why, in words, is for libsndfile's side to tell: it knows the file's kind by its bytes.
        return Problem{Failure::InputUnknownFormat, path};
    }
    if (Outcome decoder = input->openDecoder(); !decoder)
        return decoder.problem();
    if (Outcome length = input->measureLength(); !length)
        return length.problem();
    input->planDownmix();
    input->readMetadata();
    if (input->codec_ == AV_CODEC_ID_MP3)
        input->addWarning("Aviso: se vuelve a codificar un archivo MP3: se pierde calidad.");
    return input;
}

FfmpegInput::~FfmpegInput()
{
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
}


Outcome FfmpegInput::openDecoder()
{
    AVFormatContext& format = *demuxer_->format;
    demuxerNames_ = format.iformat && format.iformat->name ? format.iformat->name : "";
    stream_ = audioStreamOf(format);
    if (stream_ < 0)
        return Problem{Failure::InputNoAudioStream, path_};
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (static_cast<int>(i) != stream_)
            format.streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream& stream = *format.streams[stream_];
    codec_ = stream.codecpar->codec_id;
    // A coding FFmpeg has no name for (a WAV's unknown format tag): libsndfile's side says why.
    if (codec_ == AV_CODEC_ID_NONE)
        return Problem{Failure::InputUnknownFormat, path_};
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return Problem{Failure::InputNoDecoder, path_, 0, {avcodec_get_name(stream.codecpar->codec_id)}};
    decoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!decoder_ || !frame_ || !packet_)
        return Problem{Failure::LameNoMemory};
    // One reader feeds every encoder: a decoder that can decode frames side by side (ALAC,
    // WavPack, TTA) gets a thread for every four cores, up to four, so the reading keeps up
    // with the encoders without taking their cores.
    decoder_->thread_count = std::clamp(platform::usableCores() / 4, 1, 4);
    decoder_->thread_type = FF_THREAD_FRAME;
    decoder_->pkt_timebase = stream.time_base;
    if (avcodec_parameters_to_context(decoder_, stream.codecpar) < 0 || avcodec_open2(decoder_, codec, nullptr) < 0)
        return Problem{Failure::InputNoDecoder, path_, 0, {avcodec_get_name(stream.codecpar->codec_id)}};
    fileChannels_ = decoder_->ch_layout.nb_channels;
    sampleRate_ = decoder_->sample_rate;
    sixteenBit_ = fileChannels_ <= 2 && isSixteenBit(decoder_->sample_fmt);
    if (fileChannels_ < 1 || sampleRate_ < 1)
        return Problem{Failure::InputBadHeader, path_};
    if (const auto status = platform::statusOf(demuxer_->fd)) {
        identity_ = status->identity;
        openedBytes_ = status->bytes;
    }
    return {};
}

// The length before a sample is decoded, for the segments to be planned: a second pass over
// the packets alone (no decoding), each packet's length less what its side data drops, which
// is what the decoder will give. Unknown where a packet does not tell its length.
Outcome FfmpegInput::measureLength()
{
    Demuxer scan;
    if (scan.open(path_) < 0 || stream_ >= static_cast<int>(scan.format->nb_streams))
        return Problem{Failure::InputChanged, path_};
    for (unsigned i = 0; i < scan.format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream_)
            scan.format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream& stream = *scan.format->streams[stream_];
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return Problem{Failure::LameNoMemory};
    PacketCount count(stream, sampleRate_);
    while (av_read_frame(scan.format, packet) >= 0) {
        if (packet->stream_index == stream_)
            count.add(*packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (scan.readFailed)
        return Problem{Failure::InputNotReadable, path_, EIO};
    if (!count.any)
        return Problem{Failure::InputNoSamples, path_};
    // Opus's decoder drops the encoder's pre-skip itself, which no packet's side data says.
    const long long decoderDrops = codec_ == AV_CODEC_ID_OPUS ? std::max(decoder_->delay, 0) : 0;
    const long long counted = count.frames() - decoderDrops - gaplessFromInfoFrame(count.first);
    lengthKnown_ = count.known && counted > 0;
    approximate_ = count.approximate();
    frames_ = lengthKnown_ ? static_cast<std::uint64_t>(counted) : 0;
    if (!lengthKnown_)
        addWarning("Aviso: \"" + path_ + "\" no dice cuánto audio tiene; se codifica hasta el final del archivo.");
    else
        warnIfCut(stream);
    return {};
}

// A file cut short (a download interrupted) holds fewer packets than its header's duration says
// (MP4's moov, an MP3's Xing frame, WavPack's header): what there is, is encoded, with a warning.
// A tenth of a second is left to the rounding of durations and to encoders' padding.
void FfmpegInput::warnIfCut(const AVStream& stream)
{
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0)
        return;
    const long long declared = av_rescale_q(stream.duration, stream.time_base, AVRational{1, sampleRate_});
    if (declared > static_cast<long long>(frames_) + sampleRate_ / 10)
        addWarning(incompleteInputWarning(path_, frames_, static_cast<std::uint64_t>(declared)));
}

// FFmpeg's MP3 demuxer honours the LAME tag's delay and padding, but an MP3 stream inside another
// container (a WAV's "data", as -riff wave writes it) reaches the decoder with its Info frame as
// the first packet, which decodes to a frame of silence: that frame, the encoder's delay and the
// decoder's own (529 samples) are dropped here, and the padding less the decoder's delay at the end.
// The samples the end loses.
long long FfmpegInput::gaplessFromInfoFrame(const std::vector<std::uint8_t>& first)
{
    constexpr int kDecoderDelay = 529;
    if (codec_ != AV_CODEC_ID_MP3 || demuxerNames_ == "mp3")
        return 0;
    const std::optional<FrameHeader> header = parseFrameHeader(first.data(), first.size());
    const std::optional<InfoTag> tag = parseInfoTag(first.data(), first.size());
    if (!header || !tag || !tag->hasLameExtension)
        return 0;
    skipFrames_ = header->samplesPerFrame + tag->encoderDelay + kDecoderDelay;
    return skipFrames_ + std::max(tag->encoderPadding - kDecoderDelay, 0);
}

void FfmpegInput::planDownmix()
{
    if (fileChannels_ <= 2)
        return;
    std::vector<Speaker> speakers = defaultSpeakers(fileChannels_);
    if (decoder_->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
        for (int i = 0; i < fileChannels_; ++i) {
            if (const auto speaker = speakerOf(av_channel_layout_channel_from_index(&decoder_->ch_layout, unsigned(i))))
                speakers[std::size_t(i)] = *speaker;
        }
    }
    gains_ = downmixGains(speakers);
}

// Containers TagLib does not read (Matroska, AVI) have their tags read here; the rest is
// overlaid with what TagLib reads.
void FfmpegInput::readMetadata()
{
    TagProperties properties;
    const auto take = [this, &properties](const AVDictionary* metadata) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            const std::string name = propertyNameOfFfmpegKey(entry->key);
            std::string value = utf8TagText(entry->value);
            if (name.empty())
                continue;
            if (cutTagText(value))
                addWarning("Aviso: la etiqueta " + name + " de \"" + path_ + "\" es demasiado larga; se guarda su primer MiB.");
            addProperty(properties, name, value);
        }
    };
    take(demuxer_->format->metadata);
    take(demuxer_->format->streams[stream_]->metadata);
    tags_ = tagsFromProperties(properties);
    readPictures();
}

// Pictures as FFmpeg finds them in the containers TagLib does not read: a stream of one picture
// (a cover as ffmpeg writes it), or a Matroska attachment of an image type, "cover.*" being the
// front cover as mkvmerge names it.
void FfmpegInput::readPictures()
{
    const AVFormatContext& format = *demuxer_->format;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const AVDictionaryEntry* comment = av_dict_get(stream.metadata, "comment", nullptr, 0);
        if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) && stream.attached_pic.size > 0) {
            const std::uint8_t* data = stream.attached_pic.data;
            const bool back = comment && std::strcmp(comment->value, "Cover (back)") == 0;
            tags_.pictures.push_back(
                {std::uint8_t(back ? 4 : 3), {}, {}, std::vector<std::uint8_t>(data, data + stream.attached_pic.size)});
            continue;
        }
        const AVDictionaryEntry* mime = av_dict_get(stream.metadata, "mimetype", nullptr, 0);
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || !mime || std::strncmp(mime->value, "image/", 6) != 0 ||
            stream.codecpar->extradata_size <= 0)
            continue;
        const AVDictionaryEntry* file = av_dict_get(stream.metadata, "filename", nullptr, 0);
        const std::string name = file ? utf8TagText(file->value) : std::string();
        const bool front = name.rfind("cover.", 0) == 0 || name.rfind("Cover.", 0) == 0;
        const std::uint8_t* data = stream.codecpar->extradata;
        tags_.pictures.push_back({std::uint8_t(front ? 3 : 0), mime->value, front ? std::string() : name,
                                  std::vector<std::uint8_t>(data, data + stream.codecpar->extradata_size)});
    }
}

std::string FfmpegInput::description() const
{
    std::string text;
    if (const nuxa::AudioFormat* format = nuxa::audioFormatOfDemuxer(demuxerNames_))
        text = std::string(format->name);
    if (!text.empty())
        text += ", ";
    const char* codec = codecName(static_cast<AVCodecID>(codec_));
    text += codec ? codec : avcodec_get_name(static_cast<AVCodecID>(codec_));
    text += ", " + std::to_string(sampleRate_) + " Hz, ";
    text += fileChannels_ == 1 ? "mono" : fileChannels_ == 2 ? "estéreo" : std::to_string(fileChannels_) + " canales";
    return text;
}

bool FfmpegInput::seek(std::uint64_t frame)
{
    if (frame == position_)
        return true;
    if (frame != 0)
        return false;
    Result<std::unique_ptr<FfmpegInput>> again = open(path_);
    if (!again || again.value()->frames_ != frames_ || again.value()->identity_ != identity_)
        return false;
    FfmpegInput& fresh = *again.value();
    std::swap(demuxer_, fresh.demuxer_);
    std::swap(decoder_, fresh.decoder_);
    std::swap(frame_, fresh.frame_);
    std::swap(packet_, fresh.packet_);
    pending_.clear();
    pendingFrom_ = 0;
    flushing_ = ended_ = failed_ = false;
    skipFrames_ = fresh.skipFrames_;
    position_ = 0;
    return true;
}

Result<std::unique_ptr<AudioSource>> FfmpegInput::openAnother() const
{
    Result<std::unique_ptr<FfmpegInput>> again = open(path_);
    if (!again)
        return again.problem();
    FfmpegInput& copy = *again.value();
    if (copy.identity_ != identity_ || copy.frames_ != frames_ || copy.lengthKnown_ != lengthKnown_ ||
        copy.fileChannels_ != fileChannels_ || copy.sampleRate_ != sampleRate_)
        return Problem{Failure::InputChanged, path_};
    copy.repairs_ = repairs_;
    return std::unique_ptr<AudioSource>(std::move(again.value()));
}

bool FfmpegInput::shrankSinceOpened() const
{
    const std::optional<platform::FileStatus> now = platform::statusOf(path_);
    return !now || now->identity != identity_ || now->bytes < openedBytes_;
}

// The decoder's 16-bit values are floats that are whole multiples of 1/32768: times 32768 they
// are those values again, exactly.
long long FfmpegInput::read(std::int16_t* out, std::size_t count)
{
    if (!sixteenBit_)
        return -1;
    narrow_.resize(count * static_cast<std::size_t>(channels()));
    const long long got = readDecoded(narrow_.data(), count);
    for (std::size_t i = 0; got > 0 && i < static_cast<std::size_t>(got) * static_cast<std::size_t>(channels()); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(narrow_[i] * 32768.0f, -32768.0f, 32767.0f));
    if (got > 0)
        position_ += static_cast<std::uint64_t>(got);
    return got;
}

long long FfmpegInput::read(float* out, std::size_t count)
{
    const long long done = readDecoded(out, count);
    if (done > 0) {
        repairs_->guard(position_, out, static_cast<std::size_t>(done), channels());
        position_ += static_cast<std::uint64_t>(done);
    }
    return done;
}

long long FfmpegInput::readDecoded(float* out, std::size_t count)
{
    const std::size_t width = static_cast<std::size_t>(channels());
    std::size_t done = 0;
    while (done < count) {
        const std::size_t held = pending_.size() / width - pendingFrom_;
        if (held == 0) {
            if (ended_ && !padShortfall(position_ + done))
                break;
            if (ended_)
                continue;
            if (!decodeMore())
                return -1;
            continue;
        }
        const std::size_t n = std::min(held, count - done);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrom_ * width), n * width, out + done * width);
        pendingFrom_ += n;
        done += n;
    }
    return static_cast<long long>(done);
}

// Decodes until some frames are held, or the stream has ended; false on a read error.
bool FfmpegInput::decodeMore()
{
    pending_.clear();
    pendingFrom_ = 0;
    while (pending_.empty() && !ended_) {
        const int received = avcodec_receive_frame(decoder_, frame_);
        if (received == 0) {
            failuresInRow_ = 0;
            const bool taken = takeFrame(*frame_);
            av_frame_unref(frame_);
            if (!taken)
                return false;
            continue;
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        if (received != AVERROR(EAGAIN)) {
            // A frame the decoder lost: silence in its place, and the next packet goes on.
            if (++failuresInRow_ > kMostFailuresInRow)
                return false;
            ++damaged_;
            addSilence(lastPacketFrames_);
            lastPacketFrames_ = 0;
            continue;
        }
        if (flushing_) {
            ended_ = true;
            break;
        }
        const int got = av_read_frame(demuxer_->format, packet_);
        if (demuxer_->readFailed)
            return false;
        if (got < 0) {
            // The end, or data past which the demuxer cannot go (a file cut short): what the
            // decoder still holds is the rest.
            flushing_ = true;
            avcodec_send_packet(decoder_, nullptr);
            continue;
        }
        const bool sent = packet_->stream_index != stream_ || sendPacket(*packet_);
        av_packet_unref(packet_);
        if (!sent)
            return false;
    }
    return true;
}

// A packet the decoder refuses is a stretch of silence as long as the packet says, so the sound
// after it stays in its place.
bool FfmpegInput::sendPacket(AVPacket& packet)
{
    lastPacketFrames_ = 0;
    if (packet.duration > 0 && !(packet.flags & AV_PKT_FLAG_DISCARD)) {
        const AVRational timeBase = demuxer_->format->streams[stream_]->time_base;
        lastPacketFrames_ = av_rescale_q(packet.duration, timeBase, AVRational{1, sampleRate_}) - skippedSamples(packet);
    }
    const int sent = avcodec_send_packet(decoder_, &packet);
    if (sent == 0 || sent == AVERROR(EAGAIN))
        return true;
    if (sent == AVERROR(ENOMEM))
        return false;
    ++damaged_;
    addSilence(lastPacketFrames_);
    lastPacketFrames_ = 0;
    return true;
}

// A length told by timestamps in milliseconds may pass the decoder's last sample by a little:
// that little is silence, so the stream has the length it was planned with.
bool FfmpegInput::padShortfall(std::uint64_t handedOut)
{
    if (!approximate_ || !lengthKnown_ || handedOut >= frames_ || frames_ - handedOut > std::uint64_t(sampleRate_) / 10)
        return false;
    pending_.clear();
    pendingFrom_ = 0;
    addSilence(static_cast<long long>(frames_ - handedOut));
    approximate_ = false;
    return true;
}

void FfmpegInput::addSilence(long long frames)
{
    if (frames > 0)
        pending_.resize(pending_.size() + static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels()), 0.0f);
}

// A decoded frame, mixed down where it has more than two channels; false where its shape is not
// the stream's (a stream that changes its rate or its channels midway is not read on).
bool FfmpegInput::takeFrame(const AVFrame& frame)
{
    if (frame.ch_layout.nb_channels != fileChannels_ || frame.sample_rate != sampleRate_ ||
        (sixteenBit_ && !isSixteenBit(static_cast<AVSampleFormat>(frame.format))))
        return false;
    const std::size_t samples = static_cast<std::size_t>(frame.nb_samples);
    const std::size_t start = pending_.size();
    pending_.resize(start + samples * static_cast<std::size_t>(channels()));
    if (fileChannels_ <= 2) {
        const bool converted = toFloats(frame, pending_.data() + start);
        dropSkipped(start);
        return converted;
    }
    const std::size_t width = static_cast<std::size_t>(fileChannels_);
    wide_.resize(samples * width);
    if (!toFloats(frame, wide_.data()))
        return false;
    float* out = pending_.data() + start;
    for (std::size_t i = 0; i < samples; ++i) {
        const float* in = &wide_[i * width];
        float left = 0;
        float right = 0;
        for (std::size_t c = 0; c < width; ++c) {
            left += gains_[c].left * in[c];
            right += gains_[c].right * in[c];
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    dropSkipped(start);
    return true;
}

// The frames from `start` on in pending_ were just decoded: those still to be skipped go.
void FfmpegInput::dropSkipped(std::size_t start)
{
    if (skipFrames_ == 0)
        return;
    const std::size_t width = static_cast<std::size_t>(channels());
    const std::size_t decoded = (pending_.size() - start) / width;
    const std::size_t drop = static_cast<std::size_t>(std::min<long long>(skipFrames_, static_cast<long long>(decoded)));
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                   pending_.begin() + static_cast<std::ptrdiff_t>(start + drop * width));
    skipFrames_ -= static_cast<long long>(drop);
}

} // namespace nuxa::encoder

