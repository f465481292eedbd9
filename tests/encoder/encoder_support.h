#pragma once

#include "logic/error_text.h"

#include <functional>
#include <string>
#include <vector>

namespace nuxa::encoder::testing {

// The value of `result`, or an empty one with the reason in words in `error`.
template <typename T>
T valueOrWhy(Result<T> result, std::string& error)
{
    if (!result) {
        error = describe(result.problem());
        return T();
    }
    return std::move(result.value());
}

// A folder of its own for each test, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> names() const;

private:
    std::string path_;
};

// Test signal: channel c is a sine of kToneHz[c % 2] at kToneLevel[c % 2] plus a little noise.
inline constexpr double kToneHz[2] = {440.0, 660.0};
inline constexpr double kToneLevel[2] = {0.4, 0.25};

struct ToneWav {
    int channels = 2;
    int rate = 44100;
    int format = 0;        // libsndfile format word; 0: WAV, 16-bit PCM
    double seconds = 1.0;
};
std::vector<float> toneSamples(const ToneWav& tone);
// Writes the tone through libsndfile; returns the interleaved samples written.
std::vector<float> writeToneWav(const std::string& path, const ToneWav& tone);

// Something closer to music for the analysis to work on: chords that change four times a
// second, drum hits and hiss. Returns the interleaved samples written (16-bit PCM WAV).
std::vector<float> writeMusicWav(const std::string& path, int channels, int rate, double seconds);

std::string readFile(const std::string& path);
// The bytes of the ID3v2 tag an MP3 file starts with, header included; 0 when it has none.
std::size_t id3v2TagBytes(const std::string& file);
// The MP3 stream of an output: a RIFF/WAVE file's "data" chunk as its size says, or a plain
// MP3 after its ID3v2 tag.
std::string mp3StreamOf(const std::string& file);

// The input as the encoder sees it, interleaved: read as the file holds it (16-bit samples
// from a 16-bit file) and converted to `rateHz` by the encoder's own conversion.
std::vector<float> streamAt(const std::string& wav, int rateHz);

// A line of switches split at its blanks (the tests' lines quote no names).
std::vector<std::string> words(const std::string& line);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

struct RunResult {
    int exitCode = -1;     // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    long peakKib = 0;      // the program's peak resident memory
};

// Runs a program (no shell) with the given arguments. `onError` sees standard error as it
// grows and may return true once to have SIGTERM-like `signalToSend` delivered.
RunResult run(const std::vector<std::string>& argv, const std::function<bool(const std::string&)>& onError = {},
              int signalToSend = 0);
RunResult runEncoder(const std::vector<std::string>& args);
// The same, with `peakKib` the encoder's own peak, as GNU time measures it from a process of its
// own: a child spawned straight from the test starts out counting the test's pages too.
RunResult runEncoderMeasured(const std::vector<std::string>& args, const std::string& scratchFile);

// A program left running while the test goes on, its standard error in a file of its own.
// Killed and waited for when dropped before wait().
class Background {
public:
    Background(const std::vector<std::string>& argv, std::string errorFile);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    int pid() const { return pid_; }
    RunResult wait();

private:
    int pid_ = -1;
    std::string errorFile_;
};

// The encoder as the unprivileged `nobody`, member of no group but its own (or also of `users`),
// through setpriv: the cases where the system's permission checks must have their say, which they
// never do for root.
std::vector<std::string> asNobody(const std::vector<std::string>& argv, bool inUsers = false);

// Only root may run a program as another user or make another user's files (setpriv, chown,
// unshare); run by a plain user, the cases that need it skip themselves and say why.
bool mayActAsAnotherUser();
#define NUXA_SKIP_UNLESS_ROOT(why)                                                                  \
    if (!::nuxa::encoder::testing::mayActAsAnotherUser())                                         \
    GTEST_SKIP() << "needs root, which the tests have in CI: " << (why)

// Waits up to `seconds` for `ready` to hold, looking every 10 ms.
bool waitUntil(const std::function<bool()>& ready, double seconds = 60);

struct Decoded {
    bool ok = false;
    std::string errors;    // whatever mpg123 said
    int channels = 0;
    int rate = 0;
    std::vector<float> samples; // interleaved
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};
// Decodes with the mpg123 program: gapless, as it does by default, and strict: it stops at
// the first frame it cannot follow instead of searching for the next one.
Decoded decodeWithMpg123(const std::string& path, const std::string& scratchWav);

// Amplitude of the sine at `hz` in one channel, from a Hann-windowed Goertzel filter over the
// middle of the signal.
double toneAmplitude(const std::vector<float>& interleaved, int channels, int channel, int rate, double hz);

// Signal to noise ratio of `decoded` against `reference` (same layout and length), in dB.
double snrDb(const std::vector<float>& reference, const std::vector<float>& decoded);

} // namespace nuxa::encoder::testing
