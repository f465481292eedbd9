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

std::string audioFilePatterns()
{
    std::string patterns;
    for (const AudioFormat& format : kAudioInputFormats) {
        std::string_view rest = format.extensions;
        while (!rest.empty()) {
            const std::size_t blank = rest.find(' ');
            const std::string_view extension = rest.substr(0, blank);
            if (!extension.empty()) {
                if (!patterns.empty())
                    patterns += ' ';
                patterns += "*.";
                patterns += extension;
            }
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        }
    }
    return patterns;
}

} // namespace nuxa
