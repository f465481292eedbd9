/*
 * Test helpers that make temporary directories, write synthetic WAV input, pull the MP3 stream out
 * of an output file, run child processes and measure signals in what comes back. The tone and
 * music writers use fixed seeds, so the same arguments always give the same samples. `run` spawns
 * a child with stdout and stderr on two pipes, polls both until each reaches end of file and only
 * then reaps the child through `waitForEnd`. `Background` instead sends stdout to /dev/null and
 * stderr to a file that `wait` reads back. `decodeWithMpg123`, `toneAmplitude` and `snrDb` turn
 * encoder output into numbers a test can check.
 */
#include "encoder_support.h"

#include "engine/audio_input.h"
#include "engine/stream_input.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that children inherit the test's environment.
extern char** environ;

namespace nuxa::encoder::testing {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp overwrites the trailing XXXXXX in place, so the pattern is copied into a writable
    // buffer ending in a null byte.
    std::string pattern = (fs::temp_directory_path() / "nuxa-encoder-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::names() const
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path_))
        out.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the order the directory is listed in.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<float> toneSamples(const ToneWav& tone)
{
    // Rounded to whole frames: 1.5 s at 44100 Hz gives 66150 frames.
    const std::size_t frames = static_cast<std::size_t>(std::llround(tone.seconds * tone.rate));
    std::vector<float> samples(frames * static_cast<std::size_t>(tone.channels));
    // A fixed seed makes the noise repeat, so a later call with the same ToneWav returns exactly
    // what writeToneWav returned.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < tone.channels; ++c) {
            // Even channels take the first tone and level, odd channels the second.
            const double phase = 2 * M_PI * kToneHz[c % 2] * double(i) / tone.rate;
            samples[i * static_cast<std::size_t>(tone.channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(kToneLevel[c % 2] * std::sin(phase)) + noise(random);
        }
    }
    return samples;
}

std::vector<float> writeToneWav(const std::string& path, const ToneWav& tone)
{
    std::vector<float> samples = toneSamples(tone);
    SF_INFO info{};
    info.channels = tone.channels;
    info.samplerate = tone.rate;
    // A format of 0 selects 16-bit PCM WAV.
    info.format = tone.format ? tone.format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(tone.channels));
    // A block at a time: libvorbis's analysis crashes on a minute handed over in one call.
    constexpr sf_count_t kBlock = 4096;
    sf_count_t written = 0;
    for (sf_count_t at = 0; at < frames; at += kBlock) {
        const sf_count_t count = std::min(kBlock, frames - at);
        // The counts are summed so that a short write in any block fails the check after close.
        written += sf_writef_float(file, samples.data() + at * tone.channels, count);
    }
    if (sf_close(file) != 0 || written != frames)
        throw std::runtime_error("sf_writef_float failed");
    return samples;
}

std::vector<float> writeMusicWav(const std::string& path, int channels, int rate, double seconds)
{
    const std::size_t frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    std::mt19937 random(99);
    std::normal_distribution<double> noise(0.0, 0.02);
    double phase[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The pitch rises one semitone every quarter second from 110 Hz and wraps after 12: at t =
        // 1.0 the step is 4, so the base is about 138.6 Hz.
        const double base = 110.0 * std::pow(2.0, (static_cast<int>(t * 4) % 12) / 12.0);
        const double freqs[4] = {base, base * 1.5, base * 2.52, base * 4.0};
        double side[2] = {0, 0};
        for (int k = 0; k < 4; ++k) {
            phase[k] += 2 * M_PI * freqs[k] / rate;
            const double v = std::sin(phase[k]) / (k + 2);
            // Odd partials lean toward the odd channel and even partials toward the even one, so
            // the two channels differ.
            side[0] += v * (k % 2 ? 0.6 : 1.0);
            side[1] += v * (k % 2 ? 1.0 : 0.6);
        }
        // The first 20 ms of each half second gets a noise burst ten times the background level.
        const double hit = std::fmod(t, 0.5) < 0.02 ? noise(random) * 10 : 0;
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(0.45 * side[c % 2] + hit + noise(random));
    }
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
    // What the file holds is 16-bit: compare decodes against that, not the floats.
    const sf_count_t written = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
    if (sf_close(file) != 0 || written != static_cast<sf_count_t>(frames))
        throw std::runtime_error("sf_writef_float failed");
    // Clamped to the 16-bit range and rounded to steps of 1/32768: 1.2 becomes 32767/32768, and
    // 0.25 stays 0.25.
    for (float& v : samples)
        v = static_cast<float>(std::lrint(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f)) / 32768.0f;
    return samples;
}

std::vector<float> streamAt(const std::string& wav, int rateHz)
{
    std::string error;
    // Either open failure leaves its reason in `error`; a failed AudioInput skips the StreamInput
    // step entirely.
    const std::unique_ptr<AudioInput> input = valueOrWhy(AudioInput::open(wav), error);
    const std::unique_ptr<StreamInput> stream = input ? valueOrWhy(StreamInput::open(*input, rateHz), error) : nullptr;
    if (!stream)
        throw std::runtime_error(error);
    std::vector<float> samples(stream->frames() * static_cast<std::size_t>(stream->channels()));
    // Anything short of every frame counts as a failure and throws the stream's own message.
    if (stream->read(samples.data(), stream->frames()) != static_cast<long long>(stream->frames()))
        throw std::runtime_error(stream->error());
    return samples;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The ID3v2 size is four bytes of seven bits each at offsets 6 to 9, plus the 10-byte header: 00
// 00 02 01 gives 257, so 267 bytes are skipped.
std::size_t id3v2TagBytes(const std::string& file)
{
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0)
        return 0;
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i)
        size = (size << 7) | (std::uint8_t(file[i]) & 0x7F);
    return 10 + size;
}

// RIFF input is read with a fixed layout: a little-endian length at bytes 66 to 69 and the data
// from byte 70 on. Anything else has a leading ID3v2 tag stripped.
std::string mp3StreamOf(const std::string& file)
{
    if (file.compare(0, 4, "RIFF") != 0)
        return file.substr(id3v2TagBytes(file));
    // A RIFF file too short to hold that length field gives an empty stream.
    if (file.size() < 70)
        return {};
    std::uint32_t size = 0;
    for (int k = 3; k >= 0; --k)
        size = (size << 8) | std::uint8_t(file[66 + std::size_t(k)]);
    return file.substr(70, size);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path)
{
    return fs::exists(path);
}

namespace {

// Reaps the child: how it ended and the most memory it held.
// Starts `argv` (no shell) with `actions` for its descriptors, which it then destroys; -1 when
// it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The actions are destroyed whether or not the spawn worked, so callers must neither reuse nor
    // destroy them.
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

void waitForEnd(pid_t pid, RunResult& result)
{
    int status = 0;
    rusage usage{};
    // wait4 is retried when a signal interrupts it, so the child is always reaped.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peakKib = usage.ru_maxrss;
    // Only one of exitCode and signal is set, depending on how the child ended.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

} // namespace

RunResult run(const std::vector<std::string>& argv, const std::function<bool(const std::string&)>& onError,
              int signalToSend)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child closes its copies of the read ends, leaving them open only in the parent.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    const pid_t pid = spawn(argv, actions);
    // The parent drops its write ends so that each pipe reaches end of file when the child exits;
    // without this the read loop would never finish.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    RunResult result;
    bool signalled = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Counts the pipes still open; the loop ends once both have reached end of file or an error.
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so a closed pipe stays in the array without
                // being polled again.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            // onError sees all of stderr gathered so far after each chunk, and the signal is sent
            // at most once; reading then goes on until both pipes close.
            if (i == 1 && onError && !signalled && onError(result.err)) {
                kill(pid, signalToSend);
                signalled = true;
            }
        }
    }
    // The child is reaped only after its output has been drained.
    waitForEnd(pid, result);
    return result;
}

Background::Background(const std::vector<std::string>& argv, std::string errorFile) : errorFile_(std::move(errorFile))
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The error file is truncated so that wait reads only this run's messages.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = spawn(argv, actions);
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Background::~Background()
{
    // A process that has already been waited for has pid_ -1 and is left alone; otherwise it is
    // killed and reaped.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        kill(pid_, SIGCONT);
        wait();
    }
}

RunResult Background::wait()
{
    RunResult result;
    waitForEnd(pid_, result);
    // Cleared so that the destructor neither signals nor waits a second time.
    pid_ = -1;
    result.err = readFile(errorFile_);
    return result;
}

std::vector<std::string> asNobody(const std::vector<std::string>& argv, bool inUsers)
{
    // setpriv runs argv as uid and gid 65534, either in group 100 or with no supplementary groups
    // at all.
    std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     inUsers ? "--groups=100" : "--clear-groups"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

bool mayActAsAnotherUser()
{
    // Only an effective uid of 0 may switch to another user through setpriv.
    return geteuid() == 0;
}

bool waitUntil(const std::function<bool()>& ready, double seconds)
{
    // Checks every 10 ms, seconds × 100 times (0.5 s gives 50 checks), then once more at the
    // deadline.
    for (int step = 0; step < seconds * 100; ++step) {
        if (ready())
            return true;
        usleep(10000);
    }
    return ready();
}

RunResult runEncoder(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {NUXA_ENCODER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

RunResult runEncoderMeasured(const std::vector<std::string>& args, const std::string& scratchFile)
{
    // GNU time writes the child's peak resident size in KiB to scratchFile.
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", scratchFile, NUXA_ENCODER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run(argv);
    // The leading "0" lets an empty scratch file parse as 0; a line such as "123" gives 123.
    result.peakKib = std::stol("0" + readFile(scratchFile));
    return result;
}

Decoded decodeWithMpg123(const std::string& path, const std::string& scratchWav)
{
    Decoded decoded;
    // -y: no resync, so a frame the decoder cannot follow ends the decode, and the length shows it.
    const RunResult r = run({MPG123_EXE, "-q", "-y", "-w", scratchWav, path});
    decoded.errors = r.err;
    // If mpg123 fails, only `errors` is filled in and `ok` stays false.
    if (r.exitCode != 0)
        return decoded;
    SF_INFO info{};
    SNDFILE* file = sf_open(scratchWav.c_str(), SFM_READ, &info);
    if (!file)
        return decoded;
    decoded.channels = info.channels;
    decoded.rate = info.samplerate;
    decoded.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, decoded.samples.data(), info.frames);
    sf_close(file);
    // The decode is ok only if every frame the WAV header declares was read.
    decoded.ok = got == info.frames;
    return decoded;
}

// Correlates one channel with the given frequency through a Hann window over the middle three
// quarters of the signal. Twice the magnitude divided by the window sum gives the amplitude of a
// sine: with 8000 frames it skips 1000 at each end and uses 6000.
double toneAmplitude(const std::vector<float>& interleaved, int channels, int channel, int rate, double hz)
{
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    const std::size_t skip = frames / 8;
    const std::size_t n = frames - 2 * skip;
    // Under 64 frames left after trimming gives 0.
    if (n < 64)
        return 0;
    const double w = 2 * M_PI * hz / rate;
    double re = 0;
    double im = 0;
    double windowSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        const double x = interleaved[(skip + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
        re += hann * x * std::cos(w * double(i));
        im -= hann * x * std::sin(w * double(i));
        windowSum += hann;
    }
    return 2 * std::sqrt(re * re + im * im) / windowSum;
}

// Compares only the length both signals share; equal signals would make noise zero, so they return
// 200 dB. Noise with 1% of the signal's energy gives 20 dB.
double snrDb(const std::vector<float>& reference, const std::vector<float>& decoded)
{
    const std::size_t n = std::min(reference.size(), decoded.size());
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        const double e = double(decoded[i]) - reference[i];
        noise += e * e;
    }
    if (noise <= 0)
        return 200;
    return 10 * std::log10(signal / noise);
}

// Splits on any run of whitespace and drops empty words.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace nuxa::encoder::testing
