// How the caller learns that the encoder has ended: the run's ended() signal waking a nested event
// loop, against the old way of waiting at most 10 ms on the process and handling events in
// between. Both wait for the same stand-in encoder in the same process.
//   wake delay: from the stand-in's last moment (it writes CLOCK_MONOTONIC just before it exits)
//               to the caller running again
//   CPU time:   what this process spends, user + system, while it waits for a 10-second run
#include "console/encoder_console.h"
#include "console/encoder_run.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

QTemporaryDir* scratch = nullptr;

long long monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double cpuSeconds()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        std::perror("getrusage");
        std::exit(2);
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QString stampPath()
{
    return scratch->filePath(QStringLiteral("fin"));
}

void prepareEncoder(int sleepMilliseconds)
{
    QFile::remove(stampPath());
    qputenv("NUXA_FAKE_QUIET", "1");
    qputenv("NUXA_FAKE_SLEEP_MS", QByteArray::number(sleepMilliseconds));
    qputenv("NUXA_FAKE_EXIT_STAMP", QFile::encodeName(stampPath()));
}

long long exitStamp()
{
    QFile file(stampPath());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the stand-in left no exit stamp\n");
        std::exit(2);
    }
    bool ok = false;
    const long long stamp = file.readAll().toLongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "the stand-in's exit stamp is unreadable\n");
        std::exit(2);
    }
    return stamp;
}

// Waits the way the window does; returns the moment the caller runs again.
long long waitEventDriven()
{
    QPointer<EncoderRun> run = EncoderRun::start(QStringLiteral(NUXA_FAKE_ENCODER), {QStringLiteral("tema.wav")},
                                                 scratch->path(), QStringLiteral("tema.wav"), QString(), nullptr);
    QObject::connect(run, &EncoderRun::startFailed, [](const QString& reason) {
        std::fprintf(stderr, "no start: %s\n", qPrintable(reason));
        std::exit(2);
    });
    QEventLoop loop;
    QObject::connect(run, &EncoderRun::ended, &loop, &QEventLoop::quit);
    loop.exec();
    const long long woken = monotonicNow();
    if (run)
        run->console()->close();
    return woken;
}

// The old way: a wait of at most 10 ms on the process, then one pass over the pending events.
long long waitPolling()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(NUXA_FAKE_ENCODER), {QStringLiteral("tema.wav")});
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "no start: %s\n", qPrintable(process.errorString()));
        std::exit(2);
    }
    while (!process.waitForFinished(10))
        QCoreApplication::processEvents();
    return monotonicNow();
}

using Wait = long long (*)();

constexpr int wakeRounds = 30;
constexpr int wakeSleepMs = 60;
constexpr int longRunMs = 10000;

std::vector<double> wakeDelays[2]; // microseconds: [0] event-driven, [1] polling
double waitCpu[2] = {-1, -1};      // milliseconds

void wakeDelay(benchmark::State& state, Wait wait, int slot)
{
    for (auto _ : state) {
        prepareEncoder(wakeSleepMs);
        const long long woken = wait();
        const double delay = static_cast<double>(woken - exitStamp()) / 1e9;
        wakeDelays[slot].push_back(delay * 1e6);
        state.SetIterationTime(delay);
    }
}

void cpuWhileWaiting(benchmark::State& state, Wait wait, int slot)
{
    for (auto _ : state) {
        prepareEncoder(longRunMs);
        const long long started = monotonicNow();
        const double cpuBefore = cpuSeconds();
        wait();
        const double cpu = cpuSeconds() - cpuBefore;
        state.SetIterationTime(static_cast<double>(monotonicNow() - started) / 1e9);
        waitCpu[slot] = cpu * 1e3;
        state.counters["cpu_ms"] = cpu * 1e3;
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

BENCHMARK_CAPTURE(wakeDelay, event_driven, waitEventDriven, 0)
    ->Iterations(wakeRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(wakeDelay, polling_10ms, waitPolling, 1)
    ->Iterations(wakeRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cpuWhileWaiting, event_driven, waitEventDriven, 0)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpuWhileWaiting, polling_10ms, waitPolling, 1)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    scratch = &dir;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double eventDelay = median(wakeDelays[0]);
    const double pollDelay = median(wakeDelays[1]);
    if (eventDelay > 0 && pollDelay > 0) {
        std::printf("\nwake delay, median of %zu runs: ended() %.1f us, 10 ms polling %.1f us; "
                    "polling / ended() = %.2f\n",
                    wakeDelays[0].size(), eventDelay, pollDelay, pollDelay / eventDelay);
    }
    if (waitCpu[0] >= 0 && waitCpu[1] >= 0) {
        std::printf("CPU time while waiting for a %d s run: ended() %.1f ms, 10 ms polling %.1f ms; "
                    "polling / ended() = %.1f\n",
                    longRunMs / 1000, waitCpu[0], waitCpu[1], waitCpu[0] > 0 ? waitCpu[1] / waitCpu[0] : 0.0);
    }
    return 0;
}
