#include "engine/audio_input.h"

#include "engine/platform.h"
#include "engine/sndfile_names.h"
#include "logic/error_text.h"
#include "logic/riff_tags.h"
#include "logic/wav_layout.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nuxa::encoder {
namespace {

struct OpenFile {
    int fd = -1;
    platform::FileStatus status;
};

// A descriptor of `path` for reading, with what it is.
Result<OpenFile> openWithStatus(const std::string& path)
{
    const int fd = platform::openForReading(path);
    if (fd >= 0) {
        if (const auto found = platform::statusOf(fd))
            return OpenFile{fd, *found};
    }
    const Problem problem{Failure::InputNotOpened, path, errno};
    if (fd >= 0)
        platform::closeFile(fd);
    return problem;
}

Outcome checkInputPath(const std::string& path)
{
    const std::optional<platform::FileStatus> status = platform::statusOf(path);
    if (!status) {
        if (errno == ENOENT)
            return Problem{Failure::InputMissing, path};
        return Problem{Failure::InputNotReadable, path, errno};
    }
    if (status->kind == platform::FileKind::Folder)
        return Problem{Failure::InputIsFolder, path};
    if (status->kind != platform::FileKind::Regular)
        return Problem{Failure::InputNotRegular, path};
    if (status->bytes == 0)
        return Problem{Failure::InputEmpty, path};
    // libsndfile would hide why a file cannot be opened behind a text of its own, in English.
    const int fd = platform::openForReading(path);
    if (fd < 0)
        return Problem{Failure::InputNotOpened, path, errno};
    platform::closeFile(fd);
    return {};
}

// libsndfile says SF_COUNT_MAX where it cannot tell the length (a FLAC that does not record it,
// an Ogg cut short), and a compressed file's header may claim anything. Silence compresses
// best, and even then no format here gets past a few thousand frames a byte: a length beyond
// this bound is a claim, not a length.
bool plausibleLength(sf_count_t frames, std::uint64_t fileBytes)
{
    constexpr sf_count_t kMostFramesPerByte = sf_count_t(1) << 13;
    if (frames < 0 || frames == SF_COUNT_MAX)
        return false;
    return static_cast<std::uint64_t>(frames / kMostFramesPerByte) <= fileBytes;
}

std::string lengthUnknownWarning(const std::string& path)
{
    return "Aviso: la cabecera de \"" + path + "\" no dice cuánto audio tiene; se codifica hasta el final del archivo.";
}

} // namespace

// The file as libsndfile sees it, with the four bytes of a "data" size left at 0 read as all
// ones: libsndfile takes that as "to the end of the file", and 0 as "no samples".
struct AudioInput::PatchedFile {
    int fd = -1;
    sf_count_t position = 0;
    sf_count_t length = 0;
    std::uint64_t patchAt = 0;

    ~PatchedFile()
    {
        if (fd >= 0)
            platform::closeFile(fd);
    }

    static PatchedFile& of(void* user) { return *static_cast<PatchedFile*>(user); }

    static sf_count_t fileLength(void* user) { return of(user).length; }

    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        PatchedFile& f = of(user);
        const sf_count_t base = whence == SEEK_CUR ? f.position : whence == SEEK_END ? f.length : 0;
        if (base + offset < 0)
            return -1;
        f.position = base + offset;
        return f.position;
    }

    static sf_count_t readAt(void* out, sf_count_t count, void* user)
    {
        PatchedFile& f = of(user);
        const long long n = platform::readOnceAt(f.fd, static_cast<std::uint64_t>(f.position),
                                                 static_cast<std::uint8_t*>(out), static_cast<std::size_t>(count));
        if (n < 0)
            return 0;
        auto* bytes = static_cast<std::uint8_t*>(out);
        for (std::uint64_t at = f.patchAt; at < f.patchAt + 4; ++at) {
            if (at >= std::uint64_t(f.position) && at < std::uint64_t(f.position + n))
                bytes[at - std::uint64_t(f.position)] = 0xFF;
        }
        f.position += n;
        return n;
    }

    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).position; }
};

Result<std::unique_ptr<AudioInput>> AudioInput::open(const std::string& path)
{
    if (Outcome checked = checkInputPath(path); !checked)
        return checked.problem();
    std::unique_ptr<AudioInput> input(new AudioInput);
    input->path_ = path;
    if (Outcome opened = input->openHandle(); !opened)
        return opened.problem();
    if (Outcome format = input->checkFormat(); !format)
        return format.problem();
    if (isWavContainer(input->container_)) {
        if (Outcome chunks = input->checkWavChunks(); !chunks)
            return chunks.problem();
    }
    if (input->frames_ == 0 && input->lengthKnown_)
        return Problem{Failure::InputNoSamples, path};
    if (!input->lengthKnown_)
        input->warnings_.push_back(lengthUnknownWarning(path));
    input->planDownmix();
    input->readTags();
    return input;
}

Outcome AudioInput::checkFormat() const
{
    if (isMpeg(subtype_))
        return Problem{Failure::InputIsMp3, path_};
    return {};
}

// libsndfile reads a WAV's samples; the header's own sizes tell what it does not say: how many
// frames a cut-off file promised, and whether a streaming writer left the size open.
Outcome AudioInput::checkWavChunks()
{
    const Result<OpenFile> file = openWithStatus(path_);
    if (!file)
        return file.problem();
    const platform::FileStatus& status = file.value().status;
    const auto layout = readWavLayout(platform::readerOf(file.value().fd), status.bytes);
    platform::closeFile(file.value().fd);
    if (!layout)
        return {}; // libsndfile found its way through the file; there is nothing to add

    if (layout->sizeLeftOpen) {
        warnings_.push_back(lengthUnknownWarning(path_));
        if (frames_ == 0 && !layout->rf64 && layout->dataOffset < status.bytes) {
            sizePatchAt_ = layout->dataOffset - 4;
            sf_close(file_);
            file_ = nullptr;
            if (Outcome opened = openHandle(); !opened)
                return opened;
        }
    }
    if (const auto declared = layout->declaredFrames(); declared && *declared > frames_) {
        warnings_.push_back(incompleteInputWarning(path_, frames_, *declared));
    }
    return {};
}

void AudioInput::planDownmix()
{
    if (fileChannels_ <= 2)
        return;
    std::vector<Speaker> speakers = defaultSpeakers(fileChannels_);
    std::vector<int> map(static_cast<std::size_t>(fileChannels_));
    if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
        SF_TRUE) {
        for (std::size_t i = 0; i < map.size(); ++i) {
            if (const auto speaker = speakerOf(map[i]))
                speakers[i] = *speaker;
        }
    }
    gains_ = downmixGains(speakers);
}

void AudioInput::readTags()
{
    const auto text = [this](int which) {
        const char* value = sf_get_string(file_, which);
        std::string s = value ? utf8TagText(value) : std::string();
        const std::size_t end = s.find_last_not_of(" \t\r\n");
        return end == std::string::npos ? std::string() : s.substr(0, end + 1);
    };
    tags_.title = text(SF_STR_TITLE);
    tags_.artist = text(SF_STR_ARTIST);
    tags_.album = text(SF_STR_ALBUM);
    tags_.year = text(SF_STR_DATE);
    tags_.track = text(SF_STR_TRACKNUMBER);
    tags_.genre = text(SF_STR_GENRE);
    tags_.comment = text(SF_STR_COMMENT);

    // libsndfile reads no "id3 " chunk and drops a LIST/INFO text longer than its buffer (and the
    // texts after it): where the file's own chunks say more, that is what is kept, and
    // libsndfile's texts fill the rest. (Every format's tags are read with TagLib besides.)
    const bool wave = isWavContainer(container_);
    if (!wave)
        return;
    const Result<OpenFile> file = openWithStatus(path_);
    if (!file)
        return; // unreadable now that libsndfile has it open: its texts are all there is
    const int fd = file.value().fd;
    const std::uint64_t fileBytes = file.value().status.bytes;
    if (fileBytes == 0) {
        platform::closeFile(fd);
        return;
    }
    const ByteReader readAt = platform::readerOf(fd);
    std::optional<AudioTags> own;
    if (const auto riff = readRiffTags(readAt, fileBytes))
        own = riff->merged();
    platform::closeFile(fd);
    if (own)
        tags_ = preferringFirst(*own, tags_);
}

Outcome AudioInput::openHandle()
{
    SF_INFO info{};
    const Result<OpenFile> file = openWithStatus(path_);
    if (!file)
        return file.problem();
    const int fd = file.value().fd;
    const platform::FileStatus& status = file.value().status;
    identity_ = status.identity;
    openedBytes_ = status.bytes;
    if (sizePatchAt_) {
        patched_ = std::make_unique<PatchedFile>();
        patched_->fd = fd;
        patched_->length = static_cast<sf_count_t>(status.bytes);
        patched_->patchAt = *sizePatchAt_;
        static SF_VIRTUAL_IO io{PatchedFile::fileLength, PatchedFile::seek, PatchedFile::readAt,
                                PatchedFile::write, PatchedFile::tell};
        file_ = sf_open_virtual(&io, SFM_READ, &info, patched_.get());
    } else {
        file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE); // closes it from now on, even when it fails
    }
    if (!file_)
        return Problem{Failure::InputNotAudio, path_, 0, {sf_strerror(nullptr)}};
    fileChannels_ = info.channels;
    sampleRate_ = info.samplerate;
    container_ = info.format & SF_FORMAT_TYPEMASK;
    subtype_ = info.format & SF_FORMAT_SUBMASK;
    lengthKnown_ = plausibleLength(info.frames, status.bytes);
    frames_ = lengthKnown_ && info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    if (fileChannels_ < 1 || sampleRate_ < 1)
        return Problem{Failure::InputBadHeader, path_};
    return {};
}

Result<std::unique_ptr<AudioInput>> AudioInput::reopen() const
{
    std::unique_ptr<AudioInput> copy(new AudioInput);
    copy->path_ = path_;
    copy->sizePatchAt_ = sizePatchAt_;
    if (Outcome opened = copy->openHandle(); !opened)
        return opened.problem();
    // The same file, cut short since: it ends before the length the encode was planned for.
    if (copy->identity_ == identity_ && copy->lengthKnown_ && lengthKnown_ && copy->frames_ < frames_ &&
        copy->fileChannels_ == fileChannels_)
        return Problem{Failure::InputEndsEarly, path_};
    // Another file put in its place, or this one rewritten: not the samples the encode began on.
    if (copy->identity_ != identity_ || copy->frames_ != frames_ || copy->lengthKnown_ != lengthKnown_ ||
        copy->fileChannels_ != fileChannels_)
        return Problem{Failure::InputChanged, path_};
    copy->gains_ = gains_;
    copy->repairs_ = repairs_;
    return copy;
}

AudioInput::~AudioInput()
{
    if (file_)
        sf_close(file_);
}

std::string AudioInput::description() const
{
    std::string text = containerName(container_);
    if (!text.empty())
        text += ", ";
    text += subtypeName(subtype_);
    text += ", " + std::to_string(sampleRate_) + " Hz, ";
    text += fileChannels_ == 1 ? "mono" : fileChannels_ == 2 ? "estéreo" : std::to_string(fileChannels_) + " canales";
    return text;
}

bool AudioInput::sixteenBit() const
{
    const bool integer = subtype_ == SF_FORMAT_PCM_16 || subtype_ == SF_FORMAT_PCM_S8 || subtype_ == SF_FORMAT_PCM_U8;
    return integer && fileChannels_ <= 2;
}

bool AudioInput::readsAnywhere() const
{
    switch (container_) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_AU:
        return sixteenBit();
    default:
        return false;
    }
}

bool AudioInput::seek(std::uint64_t frame)
{
    position_ = frame;
    return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) == static_cast<sf_count_t>(frame);
}

long long AudioInput::read(float* out, std::size_t count)
{
    const long long n = readSamples(out, count);
    if (n > 0) {
        repairs_->guard(position_, out, static_cast<std::size_t>(n), channels());
        position_ += static_cast<std::uint64_t>(n);
    }
    return n;
}

long long AudioInput::read(std::int16_t* out, std::size_t count)
{
    if (!sixteenBit())
        return -1;
    // Whole numbers within full scale: nothing to guard.
    const sf_count_t n = sf_readf_short(file_, out, static_cast<sf_count_t>(count));
    if (failed(n))
        return -1;
    position_ += static_cast<std::uint64_t>(n);
    return n;
}

// The frames a read gave are kept even where it also reports an error: a decoder that loses its
// way in a file cut short (FLAC's "lost sync") hands over what it decoded up to there, and says
// nothing more at the next read.
bool AudioInput::failed(long long framesRead) const
{
    return framesRead < 0 || (framesRead == 0 && sf_error(file_) != SF_ERR_NO_ERROR);
}

bool AudioInput::shrankSinceOpened() const
{
    const std::optional<platform::FileStatus> now = platform::statusOf(path_);
    return !now || now->identity != identity_ || now->bytes < openedBytes_;
}

long long AudioInput::readSamples(float* out, std::size_t count)
{
    if (fileChannels_ <= 2) {
        const sf_count_t n = sf_readf_float(file_, out, static_cast<sf_count_t>(count));
        return failed(n) ? -1 : n;
    }
    const std::size_t width = static_cast<std::size_t>(fileChannels_);
    wide_.resize(count * width);
    const sf_count_t n = sf_readf_float(file_, wide_.data(), static_cast<sf_count_t>(count));
    if (failed(n))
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
