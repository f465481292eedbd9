/*
 * Reads a file's tags and pictures through TagLib. readTagsWithTagLib opens the path as a
 * BoundedStream, which caps the total bytes served. openByContent then picks the TagLib file class
 * from marks at fixed offsets in the file's first bytes. It pairs that class with a callback that
 * collects its pictures. The property map becomes TagProperties, with MP4 free-form items added,
 * and then AudioTags, and the callback appends the pictures last. Files are opened without reading
 * audio properties. Opened's callback holds a raw pointer into the file it owns, so the two must
 * live together.
 */
#include "engine/taglib_tags.h"

#include "engine/platform.h"
#include "logic/tag_fields.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>

namespace nuxa::encoder {
namespace {

// The file for TagLib through a descriptor of our own, read only, and at most kMostTagReadBytes
// in all: past that, every read finds the end of the file, so a tag that claims gigabytes costs
// no more memory than that.
class BoundedStream final : public TagLib::IOStream {
public:
    explicit BoundedStream(const std::string& path) : path_(path), fd_(platform::openForReading(path))
    {
        // When opening or stat fails, length_ stays 0, so every read gives an empty block.
        if (const auto status = fd_ >= 0 ? platform::statusOf(fd_) : std::nullopt)
            length_ = static_cast<long>(status->bytes);
    }
    ~BoundedStream() override
    {
        if (fd_ >= 0)
            platform::closeFile(fd_);
    }
    BoundedStream(const BoundedStream&) = delete;
    BoundedStream& operator=(const BoundedStream&) = delete;

    bool exhausted() const { return exhausted_; }

    TagLib::FileName name() const override { return path_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override
    {
        // allowed is the part of the cap still unspent. For example, with 95 MiB already served, a
        // 2 MiB request is allowed 1 MiB.
        const long long allowed = std::max(0ll, kMostTagReadBytes - served_);
        // exhausted_ is set whenever a request goes past the cap, even if the file would have
        // ended first.
        if (static_cast<long long>(length) > allowed)
            exhausted_ = true;
        // A position at or past the end leaves no bytes, so wanted is 0 and no read is made.
        const long long wanted = std::min<long long>(
            {static_cast<long long>(length), allowed, std::max(0l, length_ - position_)});
        TagLib::ByteVector block(static_cast<unsigned>(wanted), 0);
        // The positional read may return fewer bytes than asked, so the block is shrunk to what
        // arrived.
        const std::size_t got = wanted > 0 ? platform::readerOf(fd_)(static_cast<std::uint64_t>(position_),
                                                                    reinterpret_cast<std::uint8_t*>(block.data()),
                                                                    static_cast<std::size_t>(wanted))
                                           : 0;
        block.resize(static_cast<unsigned>(got));
        // The position and the served total both advance by the bytes actually read, not the bytes
        // asked for.
        position_ += static_cast<long>(got);
        served_ += static_cast<long long>(got);
        return block;
    }
    // These write operations do nothing, and readOnly() tells TagLib so.
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return fd_ >= 0; }
    // A position never goes below 0. A seek past the end is allowed, and reads from there come
    // back empty.
    void seek(long offset, Position p) override
    {
        const long base = p == Current ? position_ : p == End ? length_ : 0;
        position_ = std::max(0l, base + offset);
    }
    long tell() const override { return position_; }
    long length() override { return length_; }
    void truncate(long) override {}

private:
    std::string path_;
    int fd_ = -1;
    long length_ = 0;
    long position_ = 0;
    long long served_ = 0;
    bool exhausted_ = false;
};

std::string utf8(const TagLib::String& text)
{
    // Passing true makes to8Bit produce UTF-8 rather than Latin-1.
    return text.to8Bit(true);
}

std::vector<std::uint8_t> bytesOf(const TagLib::ByteVector& data)
{
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

TagProperties propertiesOf(const TagLib::PropertyMap& map, const std::string& path, std::vector<std::string>& warnings)
{
    TagProperties properties;
    // Each key becomes one field with all of its values. cutTagText trims an overlong value in
    // place, and each value it cuts adds its own warning.
    for (const auto& [key, values] : map) {
        TagField field{utf8(key), {}};
        for (const TagLib::String& value : values) {
            std::string text = utf8(value);
            if (cutTagText(text))
                warnings.push_back("Aviso: la etiqueta " + field.name + " de \"" + path +
                                   "\" es demasiado larga; se guarda su primer MiB.");
            field.values.push_back(std::move(text));
        }
        properties.push_back(std::move(field));
    }
    return properties;
}

// MP4's free-form texts of names TagLib has no property for ("----:com.apple.iTunes:MI_ETIQUETA"),
// which Picard and iTunes read by the name after the last colon.
void addMp4FreeForm(const TagLib::File& file, const TagLib::StringList& unsupported, TagProperties& properties)
{
    const auto* mp4 = dynamic_cast<const TagLib::MP4::File*>(&file);
    if (!mp4 || !mp4->tag())
        return;
    for (const TagLib::String& key : unsupported) {
        if (!key.startsWith("----:"))
            continue;
        // Every key reaching here starts with "----:", so a colon is always found. For example,
        // "----:com.apple.iTunes:MI_ETIQUETA" gives "MI_ETIQUETA".
        const std::string name = utf8(key.substr(static_cast<unsigned>(key.rfind(":")) + 1));
        for (const TagLib::String& value : mp4->tag()->item(key).toStringList())
            addProperty(properties, name, utf8(value));
    }
}

void addFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list, std::vector<Picture>& out)
{
    for (const TagLib::FLAC::Picture* p : list)
        out.push_back({std::uint8_t(p->type()), utf8(p->mimeType()), utf8(p->description()), bytesOf(p->data())});
}

void addId3Pictures(const TagLib::ID3v2::Tag* tag, std::vector<Picture>& out)
{
    if (!tag)
        return;
    // The dynamic_cast skips any APIC frame TagLib did not parse as a picture.
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        if (const auto* p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            out.push_back({std::uint8_t(p->type()), utf8(p->mimeType()), utf8(p->description()), bytesOf(p->picture())});
    }
}

void addMp4Pictures(const TagLib::MP4::Tag* tag, std::vector<Picture>& out)
{
    if (!tag || !tag->contains("covr"))
        return;
    for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList())
        out.push_back({3, {}, {}, bytesOf(art.data())}); // its MIME type from its bytes
}

void addAsfPictures(const TagLib::ASF::Tag* tag, std::vector<Picture>& out)
{
    if (!tag || !tag->contains("WM/Picture"))
        return;
    for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture p = attribute.toPicture();
        // Pictures that do not decode are skipped.
        if (p.isValid())
            out.push_back({std::uint8_t(p.type()), utf8(p.mimeType()), utf8(p.description()), bytesOf(p.picture())});
    }
}

// APE tags keep a picture as a binary item named for its type: a file name, a zero, the bytes.
void addApePictures(const TagLib::APE::Tag* tag, std::vector<Picture>& out)
{
    if (!tag)
        return;
    for (const auto& [key, item] : tag->itemListMap()) {
        // The key is matched case-insensitively, and only binary items qualify.
        if (item.type() != TagLib::APE::Item::Binary || !key.upper().startsWith("COVER ART"))
            continue;
        const TagLib::ByteVector data = item.binaryData();
        // The zero ends the stored file name, and an item without one is skipped. For example,
        // "a.jpg\0" followed by image bytes keeps the bytes from offset 6 on.
        const int zero = data.find('\0');
        if (zero < 0)
            continue;
        // ID3 types: a front cover becomes 3, a back cover 4, and any other name 0.
        const std::uint8_t type = key.upper() == "COVER ART (FRONT)" ? 3 : key.upper() == "COVER ART (BACK)" ? 4 : 0;
        out.push_back({type, {}, {}, bytesOf(data.mid(static_cast<unsigned>(zero) + 1))});
    }
}

// The file as the TagLib class its own bytes say it is, and where that class keeps pictures.
struct Opened {
    std::unique_ptr<TagLib::File> file;
    // Appends the file's pictures to the vector it is given. It must only be called while `file`
    // is alive.
    std::function<void(std::vector<Picture>&)> pictures;
};

template <typename FileType>
std::unique_ptr<FileType> withoutProperties(TagLib::IOStream* stream)
{
    // MPEG and FLAC constructors also take an ID3v2 frame factory. The false skips reading the
    // audio properties, which only the tags need.
    if constexpr (std::is_same_v<FileType, TagLib::MPEG::File> || std::is_same_v<FileType, TagLib::FLAC::File>)
        return std::make_unique<FileType>(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    else
        return std::make_unique<FileType>(stream, false);
}

template <typename FileType>
Opened openAs(TagLib::IOStream* stream, std::function<void(FileType&, std::vector<Picture>&)> pictures)
{
    std::unique_ptr<FileType> file = withoutProperties<FileType>(stream);
    FileType* raw = file.get();
    // The raw pointer stays valid when the unique_ptr moves into Opened, because the file itself
    // does not move.
    return {std::move(file), [raw, pictures](std::vector<Picture>& out) { pictures(*raw, out); }};
}

// The file's first bytes, and those after an ID3v2 tag in front of it (which FLAC, APE, TTA and
// MP3 files may carry). TagLib's own tests look for a format's mark anywhere near the start,
// where another container's bytes may hold it (a Matroska file's FLAC stream holds "fLaC"): each
// format is taken only where its mark is where the format puts it.
struct Head {
    TagLib::ByteVector start;
    TagLib::ByteVector afterId3;
};

Head headOf(TagLib::IOStream* stream)
{
    Head head;
    // The stream may have been read or moved before, so this starts from byte 0.
    stream->seek(0, TagLib::IOStream::Beginning);
    // Twelve bytes cover every mark checked: the ones at offset 0, "ftyp" at 4, and "WAVE" at 8.
    head.start = stream->readBlock(12);
    head.afterId3 = head.start;
    // Bytes 6 to 9 hold the tag size as four 7-bit groups, and the 10-byte header is added to it.
    // Flag 0x10 in byte 5 adds a 10-byte footer. For example, size bytes 00 00 02 01 give 257, so
    // the second read starts at 267.
    if (head.start.size() >= 10 && head.start.startsWith("ID3")) {
        const auto b = [&head](unsigned i) { return static_cast<unsigned long>(static_cast<unsigned char>(head.start[i]) & 0x7F); };
        const unsigned long size = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) +
                                   ((static_cast<unsigned char>(head.start[5]) & 0x10) ? 10 : 0);
        stream->seek(static_cast<long>(size), TagLib::IOStream::Beginning);
        head.afterId3 = stream->readBlock(12);
    }
    // Rewinds so each TagLib constructor starts reading from the beginning.
    stream->seek(0, TagLib::IOStream::Beginning);
    return head;
}

bool markedAt(const TagLib::ByteVector& bytes, unsigned offset, const char* mark)
{
    return bytes.containsAt(TagLib::ByteVector(mark), offset);
}

bool startsAsMpegAudio(const Head& head)
{
    const TagLib::ByteVector& b = head.start;
    // Either an ID3v2 tag, or an MPEG frame sync: 0xFF followed by a byte whose top three bits are
    // set.
    return head.start.startsWith("ID3") ||
           (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0);
}

Opened openByContent(TagLib::IOStream* stream)
{
    using namespace TagLib;
    // FLAC, APE and TTA are looked for after any ID3v2 tag, and the other formats at byte 0. Each
    // format's own isSupported test must also agree.
    const Head head = headOf(stream);
    const ByteVector& at = head.afterId3;
    if (markedAt(at, 0, "fLaC") && FLAC::File::isSupported(stream))
        return openAs<FLAC::File>(stream, [](FLAC::File& f, auto& out) { addFlacPictures(f.pictureList(), out); });
    if (markedAt(head.start, 0, "OggS")) {
        // The three Ogg kinds share the "OggS" mark, so each is tried in turn.
        if (Ogg::Vorbis::File::isSupported(stream))
            return openAs<Ogg::Vorbis::File>(stream, [](auto& f, auto& out) { addFlacPictures(f.tag()->pictureList(), out); });
        if (Ogg::Opus::File::isSupported(stream))
            return openAs<Ogg::Opus::File>(stream, [](auto& f, auto& out) { addFlacPictures(f.tag()->pictureList(), out); });
        if (Ogg::FLAC::File::isSupported(stream))
            return openAs<Ogg::FLAC::File>(stream, [](auto& f, auto& out) { addFlacPictures(f.tag()->pictureList(), out); });
    }
    if (markedAt(head.start, 4, "ftyp") && MP4::File::isSupported(stream))
        return openAs<MP4::File>(stream, [](MP4::File& f, auto& out) { addMp4Pictures(f.tag(), out); });
    if (markedAt(head.start, 0, "\x30\x26\xB2\x75") && ASF::File::isSupported(stream))
        return openAs<ASF::File>(stream, [](ASF::File& f, auto& out) { addAsfPictures(f.tag(), out); });
    if (markedAt(head.start, 0, "RIFF") && markedAt(head.start, 8, "WAVE") && RIFF::WAV::File::isSupported(stream))
        return openAs<RIFF::WAV::File>(stream, [](auto& f, auto& out) { addId3Pictures(f.ID3v2Tag(), out); });
    if (markedAt(head.start, 0, "FORM") && RIFF::AIFF::File::isSupported(stream))
        return openAs<RIFF::AIFF::File>(stream, [](auto& f, auto& out) { addId3Pictures(f.tag(), out); });
    if (markedAt(at, 0, "MAC ") && APE::File::isSupported(stream))
        return openAs<APE::File>(stream, [](APE::File& f, auto& out) { addApePictures(f.APETag(), out); });
    if (markedAt(head.start, 0, "wvpk") && WavPack::File::isSupported(stream))
        return openAs<WavPack::File>(stream, [](auto& f, auto& out) { addApePictures(f.APETag(), out); });
    if (markedAt(at, 0, "TTA") && TrueAudio::File::isSupported(stream))
        return openAs<TrueAudio::File>(stream, [](auto& f, auto& out) { addId3Pictures(f.ID3v2Tag(), out); });
    // MPEG comes last because it accepts any file that starts with ID3. The FLAC, APE and TTA
    // files led by ID3 have already been taken by then.
    if (startsAsMpegAudio(head) && MPEG::File::isSupported(stream))
        return openAs<MPEG::File>(stream, [](MPEG::File& f, auto& out) {
            addId3Pictures(f.ID3v2Tag(), out);
            addApePictures(f.APETag(), out);
        });
    // An empty Opened has no file, so the caller reports the tags as unread.
    return {};
}

} // namespace

FileTags readTagsWithTagLib(const std::string& path)
{
    FileTags result;
    BoundedStream stream(path);
    // A file that did not open is returned with read false and no tags.
    if (!stream.isOpen())
        return result;
    Opened opened = openByContent(&stream);
    if (!opened.file || !opened.file->isValid())
        return result;
    result.read = true;
    const TagLib::PropertyMap map = opened.file->properties();
    TagProperties properties = propertiesOf(map, path, result.warnings);
    // unsupportedData lists the keys TagLib could not map, and MP4's free-form names come from
    // among them.
    addMp4FreeForm(*opened.file, map.unsupportedData(), properties);
    result.tags = tagsFromProperties(properties);
    // Pictures are added only after tagsFromProperties has replaced result.tags, since adding them
    // earlier would lose them.
    opened.pictures(result.tags.pictures);
    // The 96 MiB in the warning is kMostTagReadBytes.
    if (stream.exhausted())
        result.warnings.push_back("Aviso: las etiquetas de \"" + path +
                                  "\" ocupan más de lo que se lee de ellas (96 MiB); se guarda lo leído.");
    return result;
}

} // namespace nuxa::encoder
