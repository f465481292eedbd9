#pragma once

#include <array>
#include <string>
#include <string_view>

namespace nuxa {

// libsndfile's numbers for the containers below (its SF_FORMAT_* major formats). They are spelled
// out so that the window needs no libsndfile; the encoder, which reads through libsndfile, checks
// each against sndfile.h when it is built.
inline constexpr int kSndfileWav = 0x010000;
inline constexpr int kSndfileAiff = 0x020000;
inline constexpr int kSndfileAu = 0x030000;
inline constexpr int kSndfileW64 = 0x0B0000;
inline constexpr int kSndfileWavex = 0x130000;
inline constexpr int kSndfileFlac = 0x170000;
inline constexpr int kSndfileCaf = 0x180000;
inline constexpr int kSndfileOgg = 0x200000;
inline constexpr int kSndfileRf64 = 0x220000;

// One kind of audio file the encoder reads.
struct AudioFormat {
    int container;              // libsndfile's major format
    std::string_view name;      // how the encoder names it; empty for WAV, which it leaves implied
    std::string_view extensions; // the extensions such files carry, in small letters, blank-separated
};

// The one list of what the encoder reads: the encoder names its input's container from it, and the
// window's input chooser offers every extension in it. The reader itself goes by a file's content,
// not by its name, so a file named otherwise is read all the same.
inline constexpr std::array<AudioFormat, 9> kAudioInputFormats{{
    {kSndfileWav, "", "wav"},
    {kSndfileWavex, "", ""}, // WAVE_FORMAT_EXTENSIBLE: a WAV file like any other
    {kSndfileFlac, "FLAC", "flac"},
    {kSndfileAiff, "AIFF", "aif aiff aifc"},
    {kSndfileOgg, "Ogg", "ogg oga opus"},
    {kSndfileW64, "Wave64", "w64"},
    {kSndfileRf64, "RF64", "rf64"},
    {kSndfileCaf, "CAF", "caf"},
    {kSndfileAu, "AU (Sun/Next)", "au snd"},
}};

// The entry for a libsndfile container, or none for one the list does not hold.
const AudioFormat* audioFormatOf(int container);

// Every extension of the list as a chooser's patterns, in the list's order: "*.wav *.flac ...".
std::string audioFilePatterns();

} // namespace nuxa
