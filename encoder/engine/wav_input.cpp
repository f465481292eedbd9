/*
 * Opens a WAV file and reads it as float frames. open checks the path with stat, reads at most the
 * first MiB itself for readWavLayout, then opens a libsndfile handle through openHandle and
 * refuses containers and sample codings outside the accepted set. Files of more than two channels
 * get one pair of stereo gains per channel, taken from the file's channel map where libsndfile
 * reports one and from the default speaker order otherwise. read goes through readSamples, which
 * mixes wide frames down, and then hands each block to a repair tally. reopen builds another
 * handle that shares the gains and the tally.
 */
#include "engine/wav_input.h"

#include "logic/error_text.h"
#include "logic/wav_layout.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace nuxa::encoder {
namespace {

// Every left or right position (front, rear, side, top or off-centre) goes to its side, and LFE
// goes to LowFrequency. An invalid position gives nullopt, so the caller keeps the default speaker
// for that channel; any other position, known or not, counts as a centre.
std::optional<Speaker> speakerOf(int position)
{
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return Speaker::Left;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return Speaker::Right;
    case SF_CHANNEL_MAP_LFE:
        return Speaker::LowFrequency;
    case SF_CHANNEL_MAP_INVALID:
        return std::nullopt;
    default:
        return Speaker::Center;
    }
}

// The codings open accepts. A null result makes open refuse the file and makes description print
// "?".
const char* subtypeName(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
        return "PCM de 8 bits";
    case SF_FORMAT_PCM_16:
        return "PCM de 16 bits";
    case SF_FORMAT_PCM_24:
        return "PCM de 24 bits";
    case SF_FORMAT_PCM_32:
        return "PCM de 32 bits";
    case SF_FORMAT_FLOAT:
        return "coma flotante de 32 bits";
    case SF_FORMAT_DOUBLE:
        return "coma flotante de 64 bits";
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<WavInput> WavInput::open(const std::string& path, std::string& error)
{
    // stat runs before any read, so a missing file, a folder and a special file each get their own
    // message. ENOENT is told apart from every other errno.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno == ENOENT ? "no existe el archivo de entrada \"" + path + "\""
                                : "no se puede leer \"" + path + "\": " + systemErrorText(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "\"" + path + "\" es una carpeta, no un archivo WAV";
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "\"" + path + "\" no es un archivo normal";
        return nullptr;
    }

    // Our own look at the header: libsndfile would open other formats too, and it hides how
    // many frames a cut-off file promised.
    std::vector<std::uint8_t> head(1 << 20);
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (!raw) {
        error = "no se puede abrir \"" + path + "\": " + systemErrorText(errno);
        return nullptr;
    }
    // Reads at most 1 << 20 bytes, so a shorter file leaves got below that. ferror is taken before
    // fclose, and a file of zero bytes is refused as empty before its header is parsed.
    const std::size_t got = std::fread(head.data(), 1, head.size(), raw);
    const bool readFailed = std::ferror(raw) != 0;
    std::fclose(raw);
    if (readFailed) {
        error = "no se puede leer \"" + path + "\"";
        return nullptr;
    }
    if (got == 0) {
        error = "\"" + path + "\" está vacío";
        return nullptr;
    }
    // readWavLayout sees only the bytes read here, so a header it cannot parse within them refuses
    // the file.
    const auto layout = readWavLayout(head.data(), got);
    if (!layout) {
        error = "\"" + path + "\" no es un archivo WAV (RIFF/WAVE o RF64)";
        return nullptr;
    }

    // The constructor is private, so std::make_unique cannot reach it and plain new is used.
    std::unique_ptr<WavInput> input(new WavInput);
    input->path_ = path;
    if (!input->openHandle(error))
        return nullptr;

    // A second check on the container type libsndfile itself found, after the header check above.
    const int container = input->container_;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64) {
        error = "\"" + path + "\" no es un archivo WAV";
        return nullptr;
    }
    if (!subtypeName(input->subtype_)) {
        error = "\"" + path + "\" no contiene muestras PCM ni de coma flotante (formato no admitido)";
        return nullptr;
    }
    // A negative frame count from libsndfile was already clamped to 0 in openHandle, so it is
    // refused here too.
    if (input->frames_ == 0) {
        error = "\"" + path + "\" no contiene muestras";
        return nullptr;
    }
    // Kept only when the header promises more than can be read: a claim of 1,000,000 frames with
    // 600,000 readable keeps 1,000,000. An equal or smaller claim leaves it empty.
    if (const auto declared = layout->declaredFrames(); declared && *declared > input->frames_)
        input->declaredFrames_ = declared;

    // Mono and stereo are read as they stand, so gains_ stays empty for them.
    if (input->fileChannels_ > 2) {
        std::vector<Speaker> speakers = defaultSpeakers(input->fileChannels_);
        std::vector<int> map(static_cast<std::size_t>(input->fileChannels_));
        // The buffer holds one int per file channel and its size is passed in bytes. Where
        // libsndfile has no map, the default speakers stand.
        if (sf_command(input->file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                       static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
            for (std::size_t i = 0; i < map.size(); ++i) {
                if (const auto speaker = speakerOf(map[i]))
                    speakers[i] = *speaker;
            }
        }
        // gains_ gets one entry per file channel, and readSamples indexes it for every channel of
        // a wide frame.
        input->gains_ = downmixGains(speakers);
    }
    return input;
}

// Fills the fields from SF_INFO. sf_strerror(nullptr) gives the error of the failed open, since no
// handle exists yet. If the header check below fails, file_ stays open and the destructor closes
// it.
bool WavInput::openHandle(std::string& error)
{
    SF_INFO info{};
    file_ = sf_open(path_.c_str(), SFM_READ, &info);
    if (!file_) {
        error = "\"" + path_ + "\" no es un archivo WAV que se pueda leer (" + sf_strerror(nullptr) + ")";
        return false;
    }
    fileChannels_ = info.channels;
    sampleRate_ = info.samplerate;
    container_ = info.format & SF_FORMAT_TYPEMASK;
    subtype_ = info.format & SF_FORMAT_SUBMASK;
    frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    if (fileChannels_ < 1 || sampleRate_ < 1) {
        error = "\"" + path_ + "\" tiene una cabecera no válida";
        return false;
    }
    return true;
}

// The copy reads the file again and must find the same frame and channel counts, so a file that
// changed since open is refused. gains_ is copied, while repairs_ is the same shared tally, so
// repairs() on either object counts the reads of both. position_ starts at 0 in the copy.
std::unique_ptr<WavInput> WavInput::reopen(std::string& error) const
{
    std::unique_ptr<WavInput> copy(new WavInput);
    copy->path_ = path_;
    if (!copy->openHandle(error))
        return nullptr;
    if (copy->frames_ != frames_ || copy->fileChannels_ != fileChannels_) {
        error = "\"" + path_ + "\" ha cambiado durante la codificación";
        return nullptr;
    }
    copy->gains_ = gains_;
    copy->repairs_ = repairs_;
    return copy;
}

WavInput::~WavInput()
{
    if (file_)
        sf_close(file_);
}

// 16-bit PCM at 44100 Hz in two channels gives "PCM de 16 bits, 44100 Hz, estéreo", and six
// channels end in "6 canales".
std::string WavInput::description() const
{
    const char* subtype = subtypeName(subtype_);
    std::string text = subtype ? subtype : "?";
    text += ", " + std::to_string(sampleRate_) + " Hz, ";
    text += fileChannels_ == 1 ? "mono" : fileChannels_ == 2 ? "estéreo" : std::to_string(fileChannels_) + " canales";
    return text;
}

bool WavInput::seek(std::uint64_t frame)
{
    // position_ is set even when the seek fails. The result is true only when libsndfile lands on
    // exactly that frame.
    position_ = frame;
    return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) == static_cast<sf_count_t>(frame);
}

long long WavInput::read(float* out, std::size_t count)
{
    const long long n = readSamples(out, count);
    if (n > 0) {
        // The tally receives the frame where this block starts and channels() samples per frame,
        // so it works on the mixed-down samples. A result of 0 or -1 changes neither the tally nor
        // the position.
        repairs_->guard(position_, out, static_cast<std::size_t>(n), channels());
        position_ += static_cast<std::uint64_t>(n);
    }
    return n;
}

long long WavInput::readSamples(float* out, std::size_t count)
{
    if (fileChannels_ <= 2) {
        const sf_count_t n = sf_readf_float(file_, out, static_cast<sf_count_t>(count));
        // Any error libsndfile reports gives -1, even if frames were read.
        if (n < 0 || sf_error(file_) != SF_ERR_NO_ERROR)
            return -1;
        return n;
    }
    const std::size_t width = static_cast<std::size_t>(fileChannels_);
    // wide_ grows to count × file channels and is reused across calls. Each output sample is the
    // gain-weighted sum of all the channels in the frame.
    wide_.resize(count * width);
    const sf_count_t n = sf_readf_float(file_, wide_.data(), static_cast<sf_count_t>(count));
    if (n < 0 || sf_error(file_) != SF_ERR_NO_ERROR)
        return -1;
    for (sf_count_t i = 0; i < n; ++i) {
        const float* in = &wide_[static_cast<std::size_t>(i) * width];
        float left = 0;
        float right = 0;
        for (std::size_t c = 0; c < width; ++c) {
            left += gains_[c].left * in[c];
            right += gains_[c].right * in[c];
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    return n;
}

} // namespace nuxa::encoder
