// The tag chunks of a WAV and the ID3v2 tag inside one: any bytes, read within what was given,
// and every text the reader returns is valid UTF-8 no longer than what it came from allows.
#include "fuzz_support.h"

#include "logic/id3v2_read.h"
#include "logic/riff_tags.h"

namespace {

// At most three bytes of UTF-8 for each byte read (a UTF-16 unit of two bytes gives three).
void checkTags(const nuxa::encoder::AudioTags& tags, std::size_t size)
{
    for (const std::string* field :
         {&tags.title, &tags.artist, &tags.album, &tags.year, &tags.track, &tags.genre, &tags.comment}) {
        FUZZ_CHECK(field->size() <= 3 * size);
        FUZZ_CHECK(nuxa::encoder::utf8TagText(*field) == *field);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto tags = nuxa::encoder::readId3v2Tag(data, size))
        checkTags(*tags, size);
    if (const auto riff = nuxa::encoder::readRiffTags(data, size)) {
        checkTags(riff->listInfo, size);
        if (riff->id3)
            checkTags(*riff->id3, size);
        checkTags(riff->merged(), size);
    }
    return 0;
}
