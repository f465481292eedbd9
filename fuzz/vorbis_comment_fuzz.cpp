// The Vorbis comment block of an Ogg or FLAC file: any bytes, read within what was given.
#include "fuzz_support.h"

#include "logic/vorbis_comment.h"

namespace {

void checkTags(const nuxa::encoder::AudioTags& tags, std::size_t size)
{
    for (const std::string* field :
         {&tags.title, &tags.artist, &tags.album, &tags.year, &tags.track, &tags.genre, &tags.comment}) {
        FUZZ_CHECK(field->size() <= 2 * size); // Latin-1 read as such at most doubles
        FUZZ_CHECK(nuxa::encoder::utf8TagText(*field) == *field);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto tags = nuxa::encoder::readVorbisComments(data, size))
        checkTags(*tags, size);
    checkTags(nuxa::encoder::readVorbisCommentBlock(data, size), size);
    return 0;
}
