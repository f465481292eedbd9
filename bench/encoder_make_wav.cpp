// Writes the benchmark's input: a stereo 16-bit WAV (44.1 kHz unless told) of changing tones, beats and noise, so
// the encoder has something like music to analyse rather than a steady sine.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// Checks its arguments, opens a 16-bit stereo WAV through libsndfile, then fills and writes it in
// blocks of 4096 frames until the requested length is reached. Bad arguments end with status 2,
// and a failure to open, write or close ends with 1. The fixed seed gives the same samples on
// every run with the same arguments.
int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "Uso: encoder_make_wav salida.wav segundos [frecuencia]\n");
        return 2;
    }
    // A non-numeric rate makes atoi return 0, which the range check below rejects.
    const int rate = argc == 4 ? std::atoi(argv[3]) : 44100;
    if (rate < 8000 || rate > 192000) {
        std::fprintf(stderr, "Frecuencia no válida: %s\n", argv[3]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    // Written as a negation so that a NaN duration is rejected along with zero and negatives.
    if (!(seconds > 0)) {
        std::fprintf(stderr, "Duración no válida: %s\n", argv[2]);
        return 2;
    }
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s\n", sf_strerror(nullptr));
        return 1;
    }
    std::mt19937 random(42);
    std::normal_distribution<double> noise(0.0, 0.03);
    // The frame count is truncated: 2.5 s at 44100 Hz gives 110250 frames.
    const long long total = static_cast<long long>(seconds * rate);
    std::vector<float> block(2 * 4096);
    double phase[4] = {0, 0, 0, 0};
    for (long long done = 0; done < total;) {
        const int n = static_cast<int>(std::min<long long>(4096, total - done));
        for (int i = 0; i < n; ++i) {
            const double t = double(done + i) / rate;
            // The note runs 0 to 11 and wraps every 3 s; at t = 1.0 s it is 4, so base is
            // 110·2^(4/12), about 138.6 Hz.
            const int note = static_cast<int>(t * 4) % 12; // a new chord four times a second
            const double base = 110.0 * std::pow(2.0, note / 12.0);
            const double freqs[4] = {base, base * 1.5, base * 2.52, base * 4.0};
            double left = 0;
            double right = 0;
            for (int k = 0; k < 4; ++k) {
                // Each partial keeps its own running phase, so a chord change does not jump the
                // waveform.
                phase[k] += 2 * M_PI * freqs[k] / rate;
                const double v = std::sin(phase[k]) / (k + 2);
                left += v * (k % 2 ? 0.6 : 1.0);
                right += v * (k % 2 ? 1.0 : 0.6);
            }
            // The first 30 ms of every half second gets noise eight times as strong as the hiss.
            const double beat = std::fmod(t, 0.5) < 0.03 ? noise(random) * 8 : 0; // a drum hit
            const double hiss = noise(random);
            // The hiss is added on the left and subtracted on the right.
            block[2 * i] = static_cast<float>(0.45 * left + beat + hiss);
            block[2 * i + 1] = static_cast<float>(0.45 * right + beat - hiss);
        }
        if (sf_writef_float(file, block.data(), n) != n) {
            std::fprintf(stderr, "%s\n", sf_strerror(file));
            sf_close(file);
            return 1;
        }
        done += n;
    }
    return sf_close(file) == 0 ? 0 : 1;
}
