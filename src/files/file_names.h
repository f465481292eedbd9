#pragma once

#include <string>
#include <string_view>

namespace nuxa {

// The characters that end a folder in a file name: "\" and ":" on Windows, "/" elsewhere
// (where "\" is an ordinary character of a name).
inline constexpr std::string_view kWindowsSeparators = "\\:";
inline constexpr std::string_view kPosixSeparators = "/";
#ifdef _WIN32
inline constexpr std::string_view kNativeSeparators = kWindowsSeparators;
#else
inline constexpr std::string_view kNativeSeparators = kPosixSeparators;
#endif

// Whether the file system tells "tono.WAV" from "tono.wav": it does on Linux, not on Windows or macOS.
#if defined(_WIN32) || defined(__APPLE__)
inline constexpr bool kCaseCountsInNames = false;
#else
inline constexpr bool kCaseCountsInNames = true;
#endif

// The extension a chooser adds to a name typed without one, given as the window names it ("WAV"):
// in small letters where letter case counts, since files there are named "tema.wav" and a name in
// capitals would name another file; as given elsewhere.
std::string extensionToAdd(std::string_view extension, bool caseCounts = kCaseCountsInNames);

// From the last dot to the end, when that dot comes after the last separator; else empty.
std::string extensionOf(std::string_view name, std::string_view separators = kNativeSeparators);

// The name with its own extension cut off the end.
std::string withoutExtension(std::string_view name, std::string_view separators = kNativeSeparators);

// The output proposed for a chosen input: beside it, with ".mp3" in place of its extension.
std::string derivedOutputName(std::string_view input, std::string_view separators = kNativeSeparators);

// `name` as a full name: a name that starts at the root (or, with Windows separators, names a
// drive) as it stands, any other one behind `currentFolder`. Nothing is tidied up: "a/../b" keeps
// its "..", which means another file than "b" when "a" is a link. An empty name stays empty.
std::string fullName(std::string_view name, std::string_view currentFolder,
                     std::string_view separators = kNativeSeparators);

// The output name after the change-extension option acted on it. With the option checked the
// name is switched to ".wav", avoiding the input's own name by adding "_mp3"; unchecked it goes
// back to ".mp3", rebuilt from the input when the name carries that "_mp3" mark. An empty
// output name stays empty.
std::string changedExtension(std::string_view output, std::string_view input, bool toWav,
                             std::string_view separators = kNativeSeparators);

// What the input's name turns out to be when a run is asked for.
enum class InputKind { Missing, File, Folder, Special };

// What the user is told when the input is not a file: a folder or a special file (a pipe, a
// device) is said to be one, by the name as given; a name with nothing behind it gets the
// window's own text. Empty for a file.
std::string notAFileText(InputKind kind, std::string_view name);

} // namespace nuxa
