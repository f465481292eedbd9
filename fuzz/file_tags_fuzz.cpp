// The tag and picture reading over any bytes, held in memory as a file of any format TagLib
// knows: what it reads becomes an ID3v2.3 tag whose stated size is the bytes it holds, every
// picture carried is a JPEG, PNG or GIF of at most 16 MiB, and no text passes the longest kept.
#include "fuzz_support.h"

#include "engine/taglib_tags.h"
#include "logic/id3v2.h"
#include "logic/picture.h"
#include "logic/tag_fields.h"

#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace nuxa::encoder;

std::string asFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("etiquetas", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

std::size_t synchsafe(const std::vector<std::uint8_t>& tag)
{
    return std::size_t(tag[6]) << 21 | std::size_t(tag[7]) << 14 | std::size_t(tag[8]) << 7 | tag[9];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FileTags read = readTagsWithTagLib(asFile(data, size));
    if (!read.read)
        return 0;
    for (const TagField& field : read.tags.fields) {
        for (const std::string& value : field.values)
            FUZZ_CHECK(value.size() <= kMostTagTextBytes);
    }
    const std::vector<Picture> pictures = picturesToCarry(read.tags.pictures, "x", read.warnings);
    for (const Picture& picture : pictures) {
        FUZZ_CHECK(picture.bytes.size() <= kMostPictureBytes);
        FUZZ_CHECK(pictureMimeByContent(picture.bytes.data(), picture.bytes.size()));
        FUZZ_CHECK(!picture.mime.empty());
    }
    read.tags.pictures = pictures;
    const std::vector<std::uint8_t> tag = buildId3v2Tag(read.tags, {{"REPLAYGAIN_TRACK_GAIN", "+0.00 dB"}});
    FUZZ_CHECK(tag.size() >= 10 && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3' && tag[3] == 3);
    FUZZ_CHECK(synchsafe(tag) + 10 == tag.size());
    return 0;
}
