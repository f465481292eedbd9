/*
 * Answers lookups on kAudioInputFormats: which entry a libsndfile container or an FFmpeg demuxer
 * name list points to, and the joined demuxer names and file patterns built from it. Every
 * function walks the table in its order, so the earliest matching entry wins.
 */
#include "files/audio_formats.h"

namespace nuxa {

const AudioFormat* audioFormatOf(int container)
{
    for (const AudioFormat& format : kAudioInputFormats) {
        if (format.container == container)
            return &format;
    }
    return nullptr;
}

namespace {

// Calls `take` with each of the words of `list`, separated by `separator`.
template <typename Take>
void eachWord(std::string_view list, char separator, Take take)
{
    while (!list.empty()) {
        const std::size_t end = list.find(separator);
        const std::string_view word = list.substr(0, end);
        if (!word.empty())
            take(word);
        // With no separator left the rest is spent; otherwise scanning resumes just past it, so
        // "a,,b" yields "a" and "b" and the empty word is skipped.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
}

void addPatterns(std::string& patterns, std::string_view extensions)
{
    eachWord(extensions, ' ', [&patterns](std::string_view extension) {
        if (!patterns.empty())
            patterns += ' ';
        patterns += "*.";
        patterns += extension;
    });
}

} // namespace

const AudioFormat* audioFormatOfDemuxer(std::string_view ffmpegNames)
{
    const AudioFormat* found = nullptr;
    eachWord(ffmpegNames, ',', [&found](std::string_view name) {
        for (const AudioFormat& format : kAudioInputFormats) {
            // Entries without a demuxer never match, and once one is found later words are
            // ignored: for "mov,mp4,m4a" the MP4 entry is returned.
            if (!found && !format.demuxer.empty() && format.demuxer == name)
                found = &format;
        }
    });
    return found;
}

std::string ffmpegDemuxers()
{
    std::string names;
    for (const AudioFormat& format : kAudioInputFormats) {
        if (format.demuxer.empty())
            continue;
        if (!names.empty())
            names += ',';
        names += format.demuxer;
    }
    return names;
}

std::string audioFilePatterns()
{
    std::string patterns;
    for (const AudioFormat& format : kAudioInputFormats)
        addPatterns(patterns, format.extensions);
    for (const AudioFormat& format : kAudioInputFormats)
        addPatterns(patterns, format.oneByOneExtensions);
    return patterns;
}

} // namespace nuxa
