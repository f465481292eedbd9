// Renders the encoder's window into two PNGs, so its look can be checked: one while our encoder
// runs (its bar past a third), one once it has ended. It encodes a tone it writes itself.
// Usage: render_console RUNNING.png DONE.png [SECONDS_OF_AUDIO]
// The pictures in docs/ were drawn on a 1920x1080 Xvfb screen (the offscreen platform's screen is
// 800 pixels wide, so the window would be narrower than on a usual desktop):
//   Xvfb :77 -screen 0 1920x1080x24 &
//   DISPLAY=:77 QT_QPA_PLATFORM=xcb build/bin/render_console docs/encoder-window-running.png
//       docs/encoder-window-done.png   (one command)
#include "console/encoder_console.h"
#include "console/encoder_run.h"
#include "../run/test_wav.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

bool writeTone(const QString& path, int seconds)
{
    return writeStereoWav(path, seconds,
                          [](quint32 i) { return static_cast<qint16>(9000 * std::sin(2 * M_PI * 441 * i / 44100.0)); });
}

bool save(QWidget* window, const QString& path)
{
    // Drawn within the event that changed it: the layout's pending update is made first.
    window->layout()->activate();
    if (window->grab().save(path))
        return true;
    std::fprintf(stderr, "no se pudo escribir %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "uso: render_console EN_MARCHA.png TERMINADO.png [SEGUNDOS]\n");
        return 2;
    }
    // A folder name of a usual length (as long as "/home/ana/Música"), so the encoder's first line
    // has a usual length.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/nuxa-XXXXXX"));
    const QString folder = scratch.path();
    const QString input = folder + QStringLiteral("/tema.wav");
    if (!writeTone(input, args.size() > 3 ? args.at(3).toInt() : 240))
        return 1;
    const QString encoder = QCoreApplication::applicationDirPath() + QStringLiteral("/Nuxa.exe");
    const QStringList arguments = {QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-m"),
                                   QStringLiteral("j"), QStringLiteral("-d"), QStringLiteral("44"),
                                   QStringLiteral("-lpf"), QStringLiteral("on"), input,
                                   folder + QStringLiteral("/tema.mp3")};
    QPointer<EncoderRun> run = EncoderRun::start(encoder, arguments, folder, input, arguments.last(), nullptr);
    EncoderConsole* console = run->console();
    bool shotRunning = false;
    int status = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto* bar = console->findChild<QProgressBar*>();
        if (!shotRunning && bar->maximum() > 0 && bar->value() >= 35 && bar->value() < 90) {
            shotRunning = true;
            if (!save(console, args.at(1)))
                status = 1;
        }
    });
    poll.start(5);
    QObject::connect(run, &EncoderRun::startFailed, [](const QString& reason) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        std::exit(1);
    });
    // The window already shows the end when ended() comes; drawn at once, before the run's release
    // lets the program end.
    QObject::connect(run, &EncoderRun::ended, [&] {
        poll.stop();
        if (!shotRunning)
            std::fprintf(stderr, "el codificador terminó antes de llegar a un tercio\n");
        if (!shotRunning || !save(console, args.at(2)))
            status = 1;
        console->close();
        QCoreApplication::exit(status);
    });
    return QApplication::exec();
}
