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
    int container;              // libsndfile's major format; 0 for one that only FFmpeg's libraries read
    std::string_view demuxer;   // FFmpeg's demuxer for it (one of the names in its list); empty for none
    std::string_view name;      // how the encoder names it; empty for WAV, which it leaves implied
    std::string_view extensions; // the extensions audio files of the kind carry, in small letters, blank-separated
    // Those taken when given one by one (named, chosen or dropped), never found by a folder scan:
    // video files, whose default audio stream is read, so a folder of films is not encoded by
    // mistake; and MP3, the kind the encoder writes, which a folder already encoded holds beside
    // its sources.
    std::string_view oneByOneExtensions;
};

// The one list of what the encoder reads: the encoder names its input's container from it and
// lets FFmpeg's libraries open only the demuxers it names; the window's input chooser offers
// every extension in it, and a folder scan takes those of `extensions`. libsndfile reads what it knows
// (MP3 aside), FFmpeg the rest. The readers go by a file's content, not by its name, so a file
// named otherwise is read all the same, as what it is.
inline constexpr std::array<AudioFormat, 18> kAudioInputFormats{{
    {kSndfileWav, "wav", "", "wav", ""},
    {kSndfileWavex, "", "", "", ""}, // WAVE_FORMAT_EXTENSIBLE: a WAV file like any other
    {kSndfileFlac, "flac", "FLAC", "flac", ""},
    {kSndfileAiff, "aiff", "AIFF", "aif aiff aifc", ""},
    {kSndfileOgg, "ogg", "Ogg", "ogg oga opus", ""},
    {kSndfileW64, "w64", "Wave64", "w64", ""},
    {kSndfileRf64, "", "RF64", "rf64", ""},
    {kSndfileCaf, "caf", "CAF", "caf", ""},
    {kSndfileAu, "au", "AU (Sun/Next)", "au snd", ""},
    {0, "mov", "MP4", "m4a m4b", "mp4 m4v mov"},
    {0, "mp3", "MPEG", "mp2 mpa", "mp3"},
    {0, "asf", "ASF", "wma", ""},
    {0, "ape", "Monkey's Audio", "ape", ""},
    {0, "wv", "WavPack", "wv", ""},
    {0, "tta", "TTA", "tta", ""},
    {0, "aac", "ADTS", "aac", ""},
    {0, "matroska", "Matroska", "mka", "mkv webm"},
    {0, "avi", "AVI", "", "avi"},
}};

// The entry for a libsndfile container, or none for one the list does not hold.
const AudioFormat* audioFormatOf(int container);

// The entry whose demuxer is among FFmpeg's names for a demuxer ("mov,mp4,m4a,3gp,3g2,mj2"), or none.
const AudioFormat* audioFormatOfDemuxer(std::string_view ffmpegNames);

// Every demuxer of the list, comma-separated, as FFmpeg takes a list of allowed ones.
std::string ffmpegDemuxers();

// Every extension of the list as a chooser's patterns, in the list's order, those a folder scan
// takes first: "*.wav *.flac ... *.mp3 *.mp4 ...".
std::string audioFilePatterns();

} // namespace nuxa
