// Compares decoded MP3s with a reference, window by window: for each file, the SNR of every
// window of N samples against the reference (same rate, all channels together), then the lowest,
// the median and the mean, and how many windows fall more than 0.5 dB below or above the first
// file's.
// Usage: encoder_window_snr reference.wav window first.wav [other.wav ...]
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<double> samples;
    // A zero channel count gives zero frames rather than a division by zero.
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

bool load(const char* path, Audio& audio)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    // Samples are stored interleaved, frame by frame; load fails when fewer frames are read than
    // the header declares.
    audio.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_double(file, audio.samples.data(), info.frames);
    sf_close(file);
    return got == info.frames;
}

std::vector<double> windowSnr(const Audio& ref, const Audio& x, std::size_t window)
{
    std::vector<double> snr;
    // Only the overlapping frames and the channels both files share are compared, and a tail
    // shorter than one window is dropped: 10000 frames with a window of 4096 make two windows and
    // leave out 1808 frames.
    const std::size_t frames = std::min(ref.frames(), x.frames());
    const std::size_t ch = static_cast<std::size_t>(std::min(ref.channels, x.channels));
    for (std::size_t start = 0; start + window <= frames; start += window) {
        double signal = 0;
        double noise = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            for (std::size_t c = 0; c < ch; ++c) {
                const double r = ref.samples[i * static_cast<std::size_t>(ref.channels) + c];
                const double d = x.samples[i * static_cast<std::size_t>(x.channels) + c] - r;
                signal += r * r;
                noise += d * d;
            }
        }
        // Silence is judged on the reference alone, so the same windows are skipped for every
        // file. The tiny added term keeps the log finite when a window matches exactly. For
        // example, a signal energy of 100 against a noise energy of 1 gives 20 dB.
        if (signal > 1e-9) // silent windows say nothing
            snr.push_back(10 * std::log10(signal / (noise + 1e-20)));
    }
    return snr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "Uso: encoder_window_snr referencia.wav ventana primero.wav [otro.wav ...]\n");
        return 2;
    }
    Audio ref;
    if (!load(argv[1], ref))
        return 1;
    const std::size_t window = static_cast<std::size_t>(std::atol(argv[2]));
    std::vector<double> first;
    for (int k = 3; k < argc; ++k) {
        Audio x;
        if (!load(argv[k], x))
            return 1;
        // A mismatch is only reported, and the comparison goes on over the overlap.
        if (x.rate != ref.rate || x.frames() != ref.frames())
            std::fprintf(stderr, "%s: %d Hz, %zu muestras (referencia: %d Hz, %zu)\n", argv[k], x.rate, x.frames(),
                         ref.rate, ref.frames());
        const std::vector<double> snr = windowSnr(ref, x, window);
        // The first file's windows become the baseline, so its own below and above counts are
        // always zero.
        if (k == 3)
            first = snr;
        std::vector<double> sorted = snr;
        std::sort(sorted.begin(), sorted.end());
        double mean = 0;
        for (double v : snr)
            mean += v;
        std::size_t below = 0;
        std::size_t above = 0;
        // Windows are paired by index, which lines up because every file skips the same silent
        // windows.
        for (std::size_t i = 0; i < snr.size() && i < first.size(); ++i) {
            below += snr[i] < first[i] - 0.5 ? 1 : 0;
            above += snr[i] > first[i] + 0.5 ? 1 : 0;
        }
        // The median is the upper middle value for an even count, and an empty list prints zeros.
        std::printf("%s: %zu ventanas, mínima %.2f dB, mediana %.2f dB, media %.2f dB; frente a la primera, %zu más "
                    "de 0,5 dB por debajo y %zu por encima\n",
                    argv[k], snr.size(), sorted.empty() ? 0.0 : sorted.front(),
                    sorted.empty() ? 0.0 : sorted[sorted.size() / 2], snr.empty() ? 0.0 : mean / double(snr.size()),
                    below, above);
    }
    return 0;
}
