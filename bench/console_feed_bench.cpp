// The encoder's window fed a foreign encoder's output in 64 KiB chunks, as the pipe hands it over:
//   endless line: bytes with no line end at all
//   lines:        the same number of bytes in lines of 80 columns (the baseline)
// at 0.5 MiB and 2 MiB. Printed at the end: endless line / lines at each size, and how each grows
// from 0.5 to 2 MiB (4.0 when the work follows the bytes).
#include "console/encoder_console.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

constexpr qsizetype chunk = 64 * 1024;
std::map<std::pair<bool, qsizetype>, double> seconds; // (endless, bytes) -> best time

QByteArray output(qsizetype bytes, bool endless)
{
    QByteArray text;
    text.reserve(bytes);
    for (qsizetype i = 0; i < bytes; ++i)
        text += !endless && i % 81 == 80 ? '\n' : char('a' + i % 26);
    return text;
}

void feed(benchmark::State& state, bool endless)
{
    const qsizetype bytes = state.range(0);
    const QByteArray text = output(bytes, endless);
    for (auto _ : state) {
        EncoderConsole console(QStringLiteral("Nuxa.exe"), QStringLiteral("tema.wav"));
        const auto start = std::chrono::steady_clock::now();
        for (qsizetype at = 0; at < text.size(); at += chunk)
            console.appendOutput(text.mid(at, chunk));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        auto& best = seconds[{endless, bytes}];
        best = best == 0 ? elapsed : std::min(best, elapsed);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK_CAPTURE(feed, endless_line, true)
    ->Arg(512 * 1024)->Arg(2 * 1024 * 1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feed, lines, false)
    ->Arg(512 * 1024)->Arg(2 * 1024 * 1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const qsizetype small = 512 * 1024;
    const qsizetype large = 2 * 1024 * 1024;
    for (qsizetype bytes : {small, large}) {
        const double endless = seconds[{true, bytes}];
        const double lines = seconds[{false, bytes}];
        if (endless > 0 && lines > 0)
            std::printf("%.1f MiB: endless line %.3f s, lines %.3f s; endless / lines = %.2f\n",
                        double(bytes) / (1024 * 1024), endless, lines, endless / lines);
    }
    for (bool endless : {true, false}) {
        const double a = seconds[{endless, small}];
        const double b = seconds[{endless, large}];
        if (a > 0 && b > 0)
            std::printf("%s: 2 MiB / 0.5 MiB = %.2f (4.0: the work follows the bytes)\n",
                        endless ? "endless line" : "lines", b / a);
    }
    return 0;
}
