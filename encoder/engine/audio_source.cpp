#include "engine/audio_source.h"

#include "engine/audio_input.h"
#include "engine/ffmpeg_input.h"
#include "engine/platform.h"
#include "engine/taglib_tags.h"
#include "logic/picture.h"

namespace nuxa::encoder {
namespace {

// libsndfile's reasons that leave the file to FFmpeg: a kind it does not read or reads wrongly
// (damaged for it may be whole for FFmpeg), and MP3, whose gapless figures only FFmpeg's reader
// honours. A WAV whose header says no channels, or a read that failed, is no better elsewhere.
bool forFfmpeg(const Problem& problem)
{
    switch (problem.what) {
    case Failure::InputIsMp3:
    case Failure::InputUnknownFormat:
    case Failure::InputLooksLike:
    case Failure::InputDamaged:
    case Failure::InputNotReadAs:
    case Failure::InputNotAudio:
        return true;
    default:
        return false;
    }
}

// Why a file neither reader opens cannot be read: libsndfile's side tells its kind by its bytes;
// an MP3 that FFmpeg's reader cannot open is one in name only.
Problem readByNeither(const Problem& sndfile)
{
    if (sndfile.what == Failure::InputIsMp3)
        return Problem{Failure::InputDamaged, sndfile.file, 0, {"un archivo MP3"}};
    return sndfile;
}

// A file that starts as MPEG audio does (an ID3v2 tag, a frame's sync): libsndfile's own MP3
// decoder would print its English warnings on opening it, and leave it to FFmpeg anyway.
bool looksLikeMpegAudio(const std::string& path)
{
    const int fd = platform::openForReading(path);
    if (fd < 0)
        return false;
    std::uint8_t head[3] = {};
    const std::size_t got = platform::readerOf(fd)(0, head, sizeof head);
    platform::closeFile(fd);
    if (got < sizeof head)
        return false;
    const bool id3 = head[0] == 'I' && head[1] == 'D' && head[2] == '3';
    const bool sync = head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
    return id3 || sync;
}

Result<std::unique_ptr<AudioSource>> openWithFfmpeg(const std::string& path)
{
    Result<std::unique_ptr<FfmpegInput>> ffmpeg = FfmpegInput::open(path);
    if (!ffmpeg)
        return ffmpeg.problem();
    return std::unique_ptr<AudioSource>(std::move(ffmpeg.value()));
}

Result<std::unique_ptr<AudioSource>> openSamples(const std::string& path)
{
    if (looksLikeMpegAudio(path)) {
        if (Result<std::unique_ptr<AudioSource>> ffmpeg = openWithFfmpeg(path))
            return ffmpeg;
    }
    Result<std::unique_ptr<AudioInput>> sndfile = AudioInput::open(path);
    if (sndfile)
        return std::unique_ptr<AudioSource>(std::move(sndfile.value()));
    if (!forFfmpeg(sndfile.problem()))
        return sndfile.problem();
    Result<std::unique_ptr<AudioSource>> ffmpeg = openWithFfmpeg(path);
    if (!ffmpeg && ffmpeg.problem().what == Failure::InputUnknownFormat)
        return readByNeither(sndfile.problem());
    return ffmpeg;
}

// The cover beside the input, for an input that holds no picture: the front cover of an album
// folder, as most players show it. Read only when it is a regular file small enough to carry.
std::vector<Picture> folderCover(const std::string& path, std::vector<std::string>& warnings)
{
    const std::string folder = platform::folderOf(path);
    const int fd = platform::openFolder(folder);
    if (fd < 0)
        return {};
    const std::optional<std::string> name = folderCoverName(platform::folderNames(fd));
    platform::closeFile(fd);
    if (!name)
        return {};
    const std::string coverPath = folder + "/" + *name;
    const std::optional<platform::FileStatus> status = platform::statusOf(coverPath);
    Picture cover; // the front cover, with no description
    if (!status || status->kind != platform::FileKind::Regular)
        return {};
    if (status->bytes > kMostPictureBytes) {
        warnings.push_back("Aviso: se omite la imagen \"" + coverPath + "\": ocupa más de 16 MiB.");
        return {};
    }
    const int file = platform::openForReading(coverPath);
    if (file < 0)
        return {};
    cover.bytes.resize(static_cast<std::size_t>(status->bytes));
    cover.bytes.resize(platform::readerOf(file)(0, cover.bytes.data(), cover.bytes.size()));
    platform::closeFile(file);
    return picturesToCarry({std::move(cover)}, coverPath, warnings);
}

// What TagLib reads of a format it knows is the file's tags; the readers of the samples fill in
// only the seven common texts it leaves empty (libsndfile's, ours for a WAV's chunks). Elsewhere
// (Matroska, AVI, which TagLib does not read) FFmpeg's metadata is all there is. FFmpeg's names
// for the tags of other formats differ from TagLib's, so the two are never mixed field by field.
void readTags(AudioSource& source)
{
    FileTags read = readTagsWithTagLib(source.path());
    AudioTags tags = source.tags();
    if (read.read) {
        tags.fields.clear();
        tags.pictures.clear();
        tags = preferringFirst(read.tags, tags);
    }
    std::vector<std::string>& warnings = read.warnings;
    tags.pictures = picturesToCarry(std::move(tags.pictures), source.path(), warnings);
    if (tags.pictures.empty())
        tags.pictures = folderCover(source.path(), warnings);
    for (std::string& warning : warnings)
        source.addWarning(std::move(warning));
    source.setTags(std::move(tags));
}

} // namespace

Result<std::unique_ptr<AudioSource>> openAudioSource(const std::string& path)
{
    Result<std::unique_ptr<AudioSource>> source = openSamples(path);
    if (source)
        readTags(*source.value());
    return source;
}

} // namespace nuxa::encoder
