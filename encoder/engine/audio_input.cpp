#include "engine/audio_input.h"

#include "engine/platform.h"
#include "engine/sndfile_names.h"
#include "logic/error_text.h"
#include "logic/riff_tags.h"
#include "logic/unreadable_input.h"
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

// Why libsndfile would not open `path`, as the user should read it: the file's first bytes and
// its WAV chunks tell what it is and what it lacks, where the library's reason does not.
Problem unopenedProblem(const std::string& path)
{
    const int code = sf_error(nullptr);
    const std::string libraryText = sf_strerror(nullptr);
    const LibraryRefusal refusal = code == SF_ERR_UNRECOGNISED_FORMAT ? LibraryRefusal::Unrecognised
                                   : code == SF_ERR_SYSTEM            ? LibraryRefusal::SystemError
                                                                      : LibraryRefusal::Other;
    std::uint8_t head[64] = {};
    std::size_t got = 0;
    std::optional<WavLayout> layout;
    if (const Result<OpenFile> file = openWithStatus(path); file) {
        const ByteReader readAt = platform::readerOf(file.value().fd);
        got = readAt(0, head, sizeof head);
        layout = readWavLayout(readAt, file.value().status.bytes);
        platform::closeFile(file.value().fd);
    }
    return unreadableInputProblem(path, refusal, libraryText, head, got, layout);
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

// The file as libsndfile is shown it (see FileView), through its virtual I/O.
struct AudioInput::VirtualFile {
    int fd = -1;
    FileView view;
    sf_count_t position = 0;
    sf_count_t length = 0;

    VirtualFile(int file, FileView shown, std::uint64_t fileBytes) : fd(file), view(std::move(shown))
    {
        const std::uint64_t body = fileBytes > view.bodyFrom ? fileBytes - view.bodyFrom : 0;
        length = static_cast<sf_count_t>(view.head.size() + body);
    }
    ~VirtualFile()
    {
        if (fd >= 0)
            platform::closeFile(fd);
    }
    VirtualFile(const VirtualFile&) = delete;
    VirtualFile& operator=(const VirtualFile&) = delete;

    static VirtualFile& of(void* user) { return *static_cast<VirtualFile*>(user); }

    static sf_count_t fileLength(void* user) { return of(user).length; }

    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        VirtualFile& f = of(user);
        const sf_count_t base = whence == SEEK_CUR ? f.position : whence == SEEK_END ? f.length : 0;
        if (base + offset < 0)
            return -1;
        f.position = base + offset;
        return f.position;
    }

    static sf_count_t read(void* out, sf_count_t count, void* user)
    {
        VirtualFile& f = of(user);
        auto* bytes = static_cast<std::uint8_t*>(out);
        sf_count_t done = 0;
        while (done < count && f.position < f.length) {
            const long long n = f.readOnce(bytes + done, count - done);
            if (n <= 0)
                break;
            f.position += n;
            done += n;
        }
        return done;
    }

    // Reads from the head, or from the file's own bytes after it: one or the other, not both.
    long long readOnce(std::uint8_t* out, sf_count_t count) const
    {
        const std::uint64_t at = static_cast<std::uint64_t>(position);
        const std::size_t want = static_cast<std::size_t>(count);
        if (at < view.head.size()) {
            const std::size_t n = std::min(want, view.head.size() - static_cast<std::size_t>(at));
            std::memcpy(out, view.head.data() + at, n);
            return static_cast<long long>(n);
        }
        const std::uint64_t fileAt = at - view.head.size() + view.bodyFrom;
        const long long n = platform::readOnceAt(fd, fileAt, out, want);
        if (n > 0 && view.allOnesAt) {
            for (std::uint64_t p = *view.allOnesAt; p < *view.allOnesAt + 4; ++p) {
                if (p >= fileAt && p < fileAt + std::uint64_t(n))
                    out[p - fileAt] = 0xFF;
            }
        }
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
    const std::uint64_t fileBytes = file.value().status.bytes;
    const ByteReader readAt = platform::readerOf(file.value().fd);
    const auto layout = readWavLayout(readAt, fileBytes);
    const Outcome read = layout && layout->sizeLeftOpen ? readToTheEnd(*layout, fileBytes, readAt) : Outcome();
    platform::closeFile(file.value().fd);
    if (!read || !layout)
        return read; // without a layout, libsndfile found its way through the file: nothing to add
    if (const auto declared = layout->declaredFrames(); declared && *declared > frames_)
        warnings_.push_back(incompleteInputWarning(path_, frames_, *declared));
    return {};
}

// A size left open means the samples run to the file's end, where libsndfile's reading of the
// header would stop before it: at no samples for a size of 0, at 4 GiB for all ones. It is shown
// a header that says what the file holds, and where that cannot be done, the warning says where
// the reading stops.
Outcome AudioInput::readToTheEnd(const WavLayout& layout, std::uint64_t fileBytes, const ByteReader& readAt)
{
    if (layout.rf64 || layout.dataOffset >= fileBytes) {
        warnings_.push_back(lengthUnknownWarning(path_));
        return {};
    }
    const bool sizeZero = frames_ == 0;
    const std::uint64_t dataBytes = fileBytes - layout.dataOffset;
    const bool past = dataBytes > kLargestRiffChunk;
    if (past) {
        if (auto view = rf64ViewOf(layout, dataBytes, readAt); view && openViewed(std::move(view))) {
            warnings_.push_back(lengthUnknownWarning(path_));
            return {};
        }
    }
    // libsndfile's own reading, where it reads a size of 0 as "to the end".
    if (past || sizeZero) {
        std::optional<FileView> view;
        if (sizeZero)
            view = FileView{{}, 0, layout.dataOffset - 4};
        if (Outcome opened = openViewed(std::move(view)); !opened)
            return opened;
    }
    if (!past) {
        warnings_.push_back(lengthUnknownWarning(path_));
        return {};
    }
    warnings_.push_back(
        readsOnlyPartWarning(path_, subtypeName(subtype_), frames_, sampleRate_, dataBytes - kLargestRiffChunk));
    return {};
}

// The head that shows libsndfile a WAV's samples past 4 GiB as an RF64 file's; none where the
// "fmt " chunk cannot be read again (or is far longer than any format needs).
std::optional<AudioInput::FileView> AudioInput::rf64ViewOf(const WavLayout& layout, std::uint64_t dataBytes,
                                                           const ByteReader& readAt)
{
    constexpr std::uint32_t kMostFormatBytes = 1024;
    if (layout.formatBytes < 16 || layout.formatBytes > kMostFormatBytes)
        return std::nullopt;
    std::vector<std::uint8_t> format(layout.formatBytes);
    if (readAt(layout.formatOffset, format.data(), format.size()) != format.size())
        return std::nullopt;
    const int frame = layout.frameBytes();
    const std::uint64_t frames = frame > 0 ? dataBytes / std::uint64_t(frame) : 0;
    return FileView{rf64Head(format, dataBytes, frames), layout.dataOffset, std::nullopt};
}

// Opens the file again, shown to libsndfile as `view` says (or as it is): the description keeps
// naming what the file is, not the head it is shown with.
Outcome AudioInput::openViewed(std::optional<FileView> view)
{
    if (file_)
        sf_close(file_);
    file_ = nullptr;
    virtual_.reset();
    view_ = std::move(view);
    const int container = container_;
    Outcome opened = openHandle();
    if (opened && view_ && !view_->head.empty())
        container_ = container;
    return opened;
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
    if (const auto riff = readRiffTags(readAt, fileBytes)) {
        own = riff->merged();
        for (const CutText& cut : riff->cutKept())
            warnings_.push_back(tagTextCutWarning(path_, cut.field, cut.bytes, cut.keptBytes));
    }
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
    if (view_) {
        virtual_ = std::make_unique<VirtualFile>(fd, *view_, status.bytes);
        static SF_VIRTUAL_IO io{VirtualFile::fileLength, VirtualFile::seek, VirtualFile::read, VirtualFile::write,
                                VirtualFile::tell};
        file_ = sf_open_virtual(&io, SFM_READ, &info, virtual_.get());
    } else {
        file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE); // closes it from now on, even when it fails
    }
    if (!file_)
        return unopenedProblem(path_);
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
    copy->view_ = view_;
    if (Outcome opened = copy->openHandle(); !opened)
        return opened.problem();
    copy->container_ = container_;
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
