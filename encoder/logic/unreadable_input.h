#pragma once

#include "logic/error_text.h"
#include "logic/wav_layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace nuxa::encoder {

// What a file's first bytes say it is, for a reason in words when it cannot be read as audio.
struct FileSignature {
    const char* name;     // as a sentence says it: "un archivo WAV", "un documento PDF"
    bool audioWeRead;     // a kind the encoder reads, when it is sound
    bool wav;             // RIFF/RF64 "WAVE": its chunks can be walked to tell what it lacks
    bool ffmpeg;          // read through FFmpeg's libraries, not libsndfile: one it refuses is damaged
};

// The kinds people mistake for audio the encoder reads, and those it does read; empty for
// bytes of no kind known here.
std::optional<FileSignature> signatureOf(const std::uint8_t* head, std::size_t size);

// How libsndfile refused to open a file: its reason in the codes of its own interface.
enum class LibraryRefusal { Unrecognised, SystemError, Other };

// Why `path` cannot be read as audio, in our words where they fit: a kind the encoder does not
// read (named when its first bytes tell what it is), a WAV whose chunks are missing or whose
// header says no channels, a kind FFmpeg's libraries read (where they too have refused it), a
// read that failed. Elsewhere the library's own text, marked as its
// (and its full stop left to the sentence that ends with it). `layout` is the WAV's own walk,
// over the whole file, where it found one.
Problem unreadableInputProblem(const std::string& path, LibraryRefusal refusal, const std::string& libraryText,
                               const std::uint8_t* head, std::size_t size, const std::optional<WavLayout>& layout);

} // namespace nuxa::encoder
