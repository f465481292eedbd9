// Two batches through the queue the window uses (BatchRunner, with the window's default options):
// 200 clips of 4 s and 60 songs of 4 minutes, against Debian's lame N at a time (`xargs -P N`, N the
// cores this process may use: `taskset -c 0,1` for two) and `soundconverter -j N` when it is
// installed, in one run.
// Usage: batch_bench [rounds]   (median of the rounds; prints the times and the ratios)
#include "batch/batch_runner.h"
#include "batch/queue_fit.h"
#include "options/command_line.h"
#include "options/option_set.h"
#include "files/substring.h"
#include "run/argument_split.h"
#include "run/platform.h"

#include "../tests/run/test_wav.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <vector>

namespace {

struct Batch {
    const char* name;
    int files;
    int seconds;
};
constexpr Batch kBatches[] = {{"200 clips de 4 s", 200, 4}, {"60 temas de 4 min", 60, 240}};

QStringList windowSwitches()
{
    nuxa::CommandLineOptions options{nuxa::defaultOptions(), "a", "b"};
    QStringList arguments;
    for (const std::string& argument : nuxa::splitArguments(nuxa::QuitaEn(*nuxa::buildCommandLine(options), nuxa::kEncoderPrefix, true)))
        arguments << QString::fromStdString(argument);
    return arguments.mid(0, arguments.size() - 2);
}

// `program` with `switches` + input + output on every file, `atOnce` at a time, through xargs.
double runXargs(const QString& program, const QStringList& switches, const QStringList& inputs,
                const QString& suffix, int atOnce)
{
    QElapsedTimer clock;
    clock.start();
    QProcess xargs;
    xargs.setProgram(QStringLiteral("xargs"));
    xargs.setArguments(QStringList{QStringLiteral("-d"), QStringLiteral("\n"), QStringLiteral("-P"), QString::number(atOnce),
                                   QStringLiteral("-I"), QStringLiteral("{}"), program}
                       + switches + QStringList{QStringLiteral("{}"), QStringLiteral("{}") + suffix});
    xargs.setStandardOutputFile(QProcess::nullDevice());
    xargs.setStandardErrorFile(QProcess::nullDevice());
    xargs.start();
    xargs.write((inputs.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit());
    xargs.closeWriteChannel();
    if (!xargs.waitForFinished(-1) || xargs.exitCode() != 0)
        qFatal("%s failed under xargs", qPrintable(program));
    return double(clock.nsecsElapsed()) / 1e9;
}

// soundconverter on the folder's files, `jobs` at a time, to MP3 at 128 kbps.
double runSoundconverter(const QString& program, const QStringList& inputs, int jobs)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("-b"), QStringLiteral("-m"), QStringLiteral("audio/mpeg"),
                                     QStringLiteral("-s"), QStringLiteral(".sc.mp3"), QStringLiteral("-j"),
                                     QString::number(jobs)}
                         + inputs);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("soundconverter failed");
    return double(clock.nsecsElapsed()) / 1e9;
}

double runQueue(const QString& encoder, const QStringList& switches, const QStringList& inputs)
{
    QElapsedTimer clock;
    clock.start();
    BatchRunner runner(encoder, QFileInfo(encoder).absolutePath());
    QEventLoop loop;
    QObject::connect(&runner, &BatchRunner::finished, &loop, &QEventLoop::quit);
    for (const QString& input : inputs) {
        nuxa::BatchItem item;
        item.input = input.toStdString();
        item.output = (input + QStringLiteral(".cola.mp3")).toStdString();
        item.weight = std::uint64_t(QFileInfo(input).size());
        runner.add(item, switches);
    }
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (runner.queue().count(nuxa::ItemState::Done) != std::size_t(inputs.size()))
        qFatal("the queue did not encode every file");
    return seconds;
}

QStringList writeBatch(const QString& folder, const Batch& batch)
{
    QDir().mkpath(folder);
    QStringList inputs;
    // A few distinct pieces, copied: every file is one of its own on disk, as a user's are.
    constexpr int kDistinct = 4;
    for (int i = 0; i < batch.files; ++i) {
        const QString path = folder + QStringLiteral("/tema%1.wav").arg(i, 3, 10, QLatin1Char('0'));
        if (i >= kDistinct) {
            if (!QFile::copy(inputs.at(i % kDistinct), path))
                qFatal("cannot write %s", qPrintable(path));
            inputs << path;
            continue;
        }
        // A chord that moves, with a little noise, so the encoder has real work on every frame.
        quint32 noise = 12345u + quint32(i);
        const bool written = writeStereoWav(path, batch.seconds, [&](quint32 n) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(n) / 44100;
            const double v = 5000 * std::sin(6.2832 * (220 + 20 * i) * t) + 3000 * std::sin(6.2832 * 331 * t * (1 + 0.1 * std::sin(t)))
                + double(int(noise >> 20) - 2048);
            return qint16(v);
        });
        if (!written)
            qFatal("cannot write %s", qPrintable(path));
        inputs << path;
    }
    return inputs;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void removeOutputs(const QStringList& inputs)
{
    for (const QString& input : inputs) {
        for (const char* suffix : {".cola.mp3", ".lame.mp3", ".sc.mp3"})
            QFile::remove(input + QLatin1String(suffix));
        QFile::remove(input.chopped(4) + QStringLiteral(".sc.mp3"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const QString encoder = QStringLiteral(NUXA_ENCODER_EXE);
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    const QString soundconverter = QStandardPaths::findExecutable(QStringLiteral("soundconverter"));
    if (lame.isEmpty()) {
        std::fprintf(stderr, "Falta lame (paquete lame)\n");
        return 1;
    }
    const int cores = nuxa::platform::usableCores();
    const QStringList switches = windowSwitches();
    // lame with what the window's defaults ask of ours: 128 kbps joint stereo, resampled to 48 kHz
    // (lame low-passes by default, as "-lpf on" does).
    const QStringList lameSwitches{QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-m"), QStringLiteral("j"),
                                   QStringLiteral("--resample"), QStringLiteral("48")};
    std::printf("%d núcleos; opciones de la ventana: %s; mediana de %d rondas\n", cores,
                qPrintable(switches.join(QLatin1Char(' '))), rounds);
    QTemporaryDir work;
    for (const Batch& batch : kBatches) {
        const QStringList inputs = writeBatch(work.filePath(QString::fromLatin1(batch.name).left(3)), batch);
        std::vector<double> queue, lameN, sc;
        for (int round = 0; round < rounds; ++round) {
            removeOutputs(inputs);
            queue.push_back(runQueue(encoder, switches, inputs));
            lameN.push_back(runXargs(lame, lameSwitches, inputs, QStringLiteral(".lame.mp3"), cores));
            if (!soundconverter.isEmpty())
                sc.push_back(runSoundconverter(soundconverter, inputs, cores));
        }
        std::vector<double> seconds(std::size_t(batch.files), double(batch.seconds));
        const nuxa::QueueFit fit = nuxa::fitQueue(cores, seconds);
        std::printf("%s: cola (%zu a la vez, %d hilos cada uno) %.2f s, %d lame a la vez %.2f s",
                    batch.name, fit.atOnce, fit.threads, median(queue), cores, median(lameN));
        if (!sc.empty())
            std::printf(", soundconverter -j %d %.2f s", cores, median(sc));
        std::printf("\n  razón cola / %d lame a la vez: %.2f  (objetivo <= 1,05)\n", cores, median(queue) / median(lameN));
        if (!sc.empty())
            std::printf("  razón cola / soundconverter: %.2f  (objetivo < 1)\n", median(queue) / median(sc));
        removeOutputs(inputs);
        for (const QString& input : inputs)
            QFile::remove(input);
    }
    return 0;
}
