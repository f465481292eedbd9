/*
 * Turns libsndfile's numeric codes into what the encoder works with. A channel-map position
 * becomes a Speaker for the downmix logic. A sample subtype or a container becomes a name for the
 * description the user reads, with the names written in Spanish. Two tests pick out the WAV-family
 * containers and the MPEG subtypes. The functions are stateless and independent of one another.
 * The static_assert ties the encoder's own container numbers to libsndfile's, so an entry in the
 * chooser opens the container it names.
 */
#include "engine/sndfile_names.h"

#include "files/audio_formats.h"

#include <sndfile.h>

namespace nuxa::encoder {

std::optional<Speaker> speakerOf(int position)
{
    // Left and right positions of every kind (front, rear, side, off-centre, top) fold into one
    // side each, and only the LFE position is kept apart. Any other value becomes Center, whether
    // it is a centre position or a number libsndfile does not define. INVALID alone gives no
    // speaker (nullopt), so the caller can tell an unmapped channel from a centre one.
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

const char* subtypeName(int subtype)
{
    // Each result is a string literal, so the pointer stays valid for the whole run. Signed and
    // unsigned 8-bit share one name, as do the four ALAC depths and the three G.72x rates. Any
    // subtype not listed, the MPEG layers among them, gets the generic "comprimido".
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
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
    case SF_FORMAT_VORBIS:
        return "Vorbis";
    case SF_FORMAT_OPUS:
        return "Opus";
    case SF_FORMAT_ULAW:
        return "mu-law";
    case SF_FORMAT_ALAW:
        return "A-law";
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return "ALAC";
    case SF_FORMAT_IMA_ADPCM:
        return "IMA ADPCM";
    case SF_FORMAT_MS_ADPCM:
        return "MS ADPCM";
    case SF_FORMAT_GSM610:
        return "GSM 6.10";
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
        return "G.72x ADPCM";
    default:
        return "comprimido";
    }
}

// The list the window's chooser offers names libsndfile's containers by number: they must be its.
static_assert(nuxa::kSndfileWav == SF_FORMAT_WAV && nuxa::kSndfileWavex == SF_FORMAT_WAVEX &&
              nuxa::kSndfileAiff == SF_FORMAT_AIFF && nuxa::kSndfileAu == SF_FORMAT_AU &&
              nuxa::kSndfileW64 == SF_FORMAT_W64 && nuxa::kSndfileFlac == SF_FORMAT_FLAC &&
              nuxa::kSndfileCaf == SF_FORMAT_CAF && nuxa::kSndfileOgg == SF_FORMAT_OGG &&
              nuxa::kSndfileRf64 == SF_FORMAT_RF64);

// The container's name where it is not plain WAV, which the description leaves implied: from the
// list of what the encoder reads, else libsndfile's own name for it.
std::string containerName(int container)
{
    // audioFormatOf gives null for a container outside the encoder's own list, and only then is
    // libsndfile asked.
    if (const nuxa::AudioFormat* format = nuxa::audioFormatOf(container))
        return std::string(format->name);
    SF_FORMAT_INFO info{};
    info.format = container;
    // With a null handle, SFC_GET_FORMAT_INFO looks up the format held in info.format and returns
    // 0 on success. The name is still checked for null before use.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "?";
}

bool isWavContainer(int container)
{
    // Plain WAV, WAVEX and RF64 are all counted as WAV.
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64;
}

bool isMpeg(int subtype)
{
    return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

} // namespace nuxa::encoder
