// A batch of 20 thirty-second WAVs through the queue the window uses (BatchRunner, with the
// window's default options), against Debian's lame on the same files one after another and two
// lame processes at once (what two cores allow), in one run; and our encoder one file after
// another, which tells whether the queue's two at a time pays.
// Usage: batch_bench [rounds]   (best of the rounds; prints the times and the ratios)
#include "batch/batch_runner.h"
#include "options/command_line.h"
#include "options/option_set.h"
#include "files/substring.h"
#include "run/argument_split.h"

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
#include <deque>

namespace {

constexpr int kFiles = 20;
constexpr int kSeconds = 30;

QStringList windowSwitches()
{
    nuxa::CommandLineOptions options{nuxa::defaultOptions(), "a", "b"};
    QStringList arguments;
    for (const std::string& argument : nuxa::splitArguments(nuxa::QuitaEn(*nuxa::buildCommandLine(options), nuxa::kEncoderPrefix, true)))
        arguments << QString::fromStdString(argument);
    return arguments.mid(0, arguments.size() - 2);
}

// Runs `program` with `switches` + input + output on every file, `atOnce` processes at a time.
double runAll(const QString& program, const QStringList& switches, const QStringList& inputs,
              const QString& suffix, int atOnce)
{
    QElapsedTimer clock;
    clock.start();
    std::deque<QString> left(inputs.begin(), inputs.end());
    int running = 0;
    QEventLoop loop;
    std::function<void()> startOne = [&] {
        while (running < atOnce && !left.empty()) {
            const QString input = left.front();
            left.pop_front();
            auto* process = new QProcess;
            process->setProgram(program);
            process->setArguments(switches + QStringList{input, input + suffix});
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            QObject::connect(process, &QProcess::finished, [&, process](int code) {
                if (code != 0)
                    qFatal("%s failed on %s", qPrintable(program), qPrintable(process->arguments().constLast()));
                process->deleteLater();
                --running;
                startOne();
                if (running == 0 && left.empty())
                    loop.quit();
            });
            ++running;
            process->start();
        }
    };
    startOne();
    loop.exec();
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const QString encoder = QStringLiteral(NUXA_ENCODER_EXE);
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty()) {
        std::fprintf(stderr, "Falta lame (paquete lame)\n");
        return 1;
    }
    QTemporaryDir work;
    QStringList inputs;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = work.filePath(QStringLiteral("tema%1.wav").arg(i, 2, 10, QLatin1Char('0')));
        // A chord that moves, with a little noise, so the encoder has real work on every frame.
        quint32 noise = 12345u + quint32(i);
        writeStereoWav(path, kSeconds, [&](quint32 n) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(n) / 44100;
            const double v = 5000 * std::sin(6.2832 * (220 + 20 * i) * t) + 3000 * std::sin(6.2832 * 331 * t * (1 + 0.1 * std::sin(t)))
                + double(int(noise >> 20) - 2048);
            return qint16(v);
        });
        inputs << path;
    }
    const QStringList switches = windowSwitches();
    // lame with what the window's defaults ask of ours: 128 kbps joint stereo, resampled to 48 kHz
    // (lame low-passes by default, as "-lpf on" does).
    const QStringList lameSwitches{QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-m"), QStringLiteral("j"),
                                   QStringLiteral("--resample"), QStringLiteral("48")};

    double queue = 1e300, lameOne = 1e300, lameTwo = 1e300, oursOne = 1e300;
    for (int round = 0; round < rounds; ++round) {
        queue = std::min(queue, runQueue(encoder, switches, inputs));
        lameOne = std::min(lameOne, runAll(lame, lameSwitches, inputs, QStringLiteral(".lame.mp3"), 1));
        lameTwo = std::min(lameTwo, runAll(lame, lameSwitches, inputs, QStringLiteral(".lame2.mp3"), 2));
        oursOne = std::min(oursOne, runAll(encoder, switches, inputs, QStringLiteral(".uno.mp3"), 1));
    }
    std::printf("Lote de %d WAV de %d s, opciones de la ventana: %s\n", kFiles, kSeconds, qPrintable(switches.join(QLatin1Char(' '))));
    std::printf("  cola de la ventana (%zu Nuxa.exe a la vez):   %7.2f s\n", BatchRunner::kAtOnce, queue);
    std::printf("  lame uno tras otro:                        %7.2f s\n", lameOne);
    std::printf("  dos lame a la vez:                         %7.2f s\n", lameTwo);
    std::printf("  Nuxa.exe uno tras otro:                    %7.2f s\n", oursOne);
    std::printf("Razón cola / lame uno tras otro: %.2f\n", queue / lameOne);
    std::printf("Razón cola / dos lame a la vez:  %.2f  (objetivo <= 1,10)\n", queue / lameTwo);
    std::printf("Razón cola / Nuxa.exe uno tras otro: %.2f  (< 1: la cola gana con varios a la vez)\n", queue / oursOne);
    return 0;
}
