#pragma once
// What the tests of the encoder's run and of its window share: a program folder holding the
// stand-in encoder, a stand-in for xdg-open, and the checks every test ends with.
#include "run/argument_split.h"
#include "console/encoder_console.h"
#include "console/encoder_run.h"
#include "../run/fake_encoder_settings.h"
#include "../run/held_process.h"
#include "../run/test_wav.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QWidget>

#include <csignal>
#include <optional>

namespace fake = nuxa::fake_encoder;

namespace console_test {

inline QStringList capturedMessages;
inline QtMessageHandler previousHandler = nullptr;

inline void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedMessages << message;
    // The offscreen platform says this for every window it shows; it is noise here.
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

inline QPushButton* button(const EncoderConsole* console, const QString& text)
{
    for (QPushButton* candidate : console->findChildren<QPushButton*>()) {
        if (candidate->isVisible() && candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

inline QProgressBar* bar(const EncoderConsole* console)
{
    return console->findChild<QProgressBar*>();
}

// A 16-bit stereo WAV at 44.1 kHz of a tone, so the encoder has real work to do.
inline bool writeWav(const QString& path, int seconds)
{
    return writeStereoWav(path, seconds,
                          [](quint32 i) { return static_cast<qint16>(8000 * ((i / 50) % 2 ? 1 : -1) + int(i % 50) * 40); });
}

// Stands for xdg-open on the PATH: records the folder it was asked to show (one line each), and
// ends with the exit code NUXA_STUB_OPEN_EXIT gives, saying why on its standard error as xdg-open
// does when no file manager is there.
inline const char* const kStubOpener =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$1\" >> \"$NUXA_STUB_OPEN_RECORD\"\n"
    "code=\"${NUXA_STUB_OPEN_EXIT:-0}\"\n"
    "[ \"$code\" = 0 ] || echo \"xdg-open: no method available for opening '$1'\" >&2\n"
    "exit \"$code\"\n";

// Puts `folder` alone on the PATH until the guard goes.
inline auto pathOnly(const QString& folder)
{
    const QByteArray previous = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder));
    return qScopeGuard([previous] { qputenv("PATH", previous); });
}

inline QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

inline QList<EncoderConsole*> openConsoles()
{
    QList<EncoderConsole*> consoles;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* console = qobject_cast<EncoderConsole*>(widget))
            consoles << console;
    }
    return consoles;
}

} // namespace console_test

Q_DECLARE_METATYPE(nuxa::RunEnding::Kind)

// The fixture: each test class calls its phases from its own initTestCase(), init(), cleanup()
// and cleanupTestCase().
class ConsoleTestBase : public QObject {
protected:
    void setUpCase();
    void setUp();
    void tearDown();
    void tearDownCase();

    EncoderRun* startEncoder(const QStringList& arguments, const QString& workingDirectory,
                             QWidget* owner = nullptr);
    QByteArray readRecord() const;
    // A launcher under the encoder's name that holds itself still before it becomes `program`.
    QString heldLauncher(const QString& program);

    QTemporaryDir scratch_;
    QString programFolder_;
    QString encoder_;
    QString record_;
    QString go_;
    QString openerFolder_;
    QString openerRecord_;
    std::optional<nuxa::fake_encoder::SettingsGuard> fakeSettings_;
};
