#include "run/argument_split.h"
#include "console/encoder_console.h"
#include "console/encoder_run.h"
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

namespace {

QStringList capturedMessages;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedMessages << message;
    // The offscreen platform says this for every window it shows; it is noise here.
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

const char* const fakeVariables[] = {
    "NUXA_FAKE_RECORD", "NUXA_FAKE_WAIT_FOR", "NUXA_FAKE_SLEEP_MS", "NUXA_FAKE_IGNORE_TERM",
    "NUXA_FAKE_EXIT_STAMP", "NUXA_FAKE_SIGNAL", "NUXA_FAKE_EXIT_CODE", "NUXA_FAKE_QUIET",
    "NUXA_FAKE_PROGRESS", "NUXA_FAKE_STDOUT", "NUXA_FAKE_STDERR",
};

QPushButton* button(const EncoderConsole* console, const QString& text)
{
    for (QPushButton* candidate : console->findChildren<QPushButton*>()) {
        if (candidate->isVisible() && candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QProgressBar* bar(const EncoderConsole* console)
{
    return console->findChild<QProgressBar*>();
}

// A 16-bit stereo WAV at 44.1 kHz of a tone, so the encoder has real work to do.
bool writeWav(const QString& path, int seconds)
{
    return writeStereoWav(path, seconds,
                          [](quint32 i) { return static_cast<qint16>(8000 * ((i / 50) % 2 ? 1 : -1) + int(i % 50) * 40); });
}

// Stands for xdg-open on the PATH: records the folder it was asked to show (one line each), and
// ends with the exit code NUXA_STUB_OPEN_EXIT gives, saying why on its standard error as xdg-open
// does when no file manager is there.
const char* const kStubOpener =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$1\" >> \"$NUXA_STUB_OPEN_RECORD\"\n"
    "code=\"${NUXA_STUB_OPEN_EXIT:-0}\"\n"
    "[ \"$code\" = 0 ] || echo \"xdg-open: no method available for opening '$1'\" >&2\n"
    "exit \"$code\"\n";

// Puts `folder` alone on the PATH until the guard goes.
auto pathOnly(const QString& folder)
{
    const QByteArray previous = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder));
    return qScopeGuard([previous] { qputenv("PATH", previous); });
}

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

QList<EncoderConsole*> openConsoles()
{
    QList<EncoderConsole*> consoles;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* console = qobject_cast<EncoderConsole*>(widget))
            consoles << console;
    }
    return consoles;
}

} // namespace

Q_DECLARE_METATYPE(nuxa::RunEnding::Kind)

class EncoderRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void argumentsArriveByteForByte_data();
    void argumentsArriveByteForByte();
    void runsInTheWorkingDirectory();
    void endedComesOnceForEveryEnding_data();
    void endedComesOnceForEveryEnding();
    void startFailuresGiveTheReason_data();
    void startFailuresGiveTheReason();
    void consoleShowsOutputLiveAndHowItEnded_data();
    void consoleShowsOutputLiveAndHowItEnded();
    void failureShowsTheEncodersReason_data();
    void failureShowsTheEncodersReason();
    void closingTheConsoleStopsTheEncoder_data();
    void closingTheConsoleStopsTheEncoder();
    void progressWhileRunning_data();
    void progressWhileRunning();
    void cancelStopsTheEncoderAndTurnsIntoCerrar_data();
    void cancelStopsTheEncoderAndTurnsIntoCerrar();
    void cancelledRealEncoderLeavesNoFile();
    void successOpensTheOutputsFolder_data();
    void successOpensTheOutputsFolder();
    void folderThatCannotBeShownIsNamed_data();
    void folderThatCannotBeShownIsNamed();
    void windowSitsBesideItsOwnerWithItsIcon();
    void endlessOutputIsKeptBounded();
    void deletingARunningRunEndsItQuietly();
    void programLivesUntilItsLastWindowIsClosed_data();
    void programLivesUntilItsLastWindowIsClosed();

private:
    EncoderRun* startEncoder(const QStringList& arguments, const QString& workingDirectory,
                             QWidget* owner = nullptr);
    QByteArray readRecord() const;

    QTemporaryDir scratch_;
    QString programFolder_;
    QString encoder_;
    QString record_;
    QString go_;
    QString openerFolder_;
    QString openerRecord_;
};

void EncoderRunTest::initTestCase()
{
    previousHandler = qInstallMessageHandler(captureMessage);
    QVERIFY(scratch_.isValid());
    // The encoder as the window will find it: "Nuxa.exe" in a program folder whose name needs care.
    programFolder_ = scratch_.filePath(QStringLiteral("programa con ñ"));
    QVERIFY(QDir().mkpath(programFolder_));
    encoder_ = programFolder_ + QStringLiteral("/Nuxa.exe");
    QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), encoder_));
    QVERIFY(QFile::setPermissions(encoder_, QFile::permissions(encoder_) | QFile::ExeOwner));
    record_ = scratch_.filePath(QStringLiteral("registro"));
    go_ = scratch_.filePath(QStringLiteral("adelante"));
    openerFolder_ = scratch_.filePath(QStringLiteral("abridor"));
    QVERIFY(QDir().mkpath(openerFolder_));
    QFile opener(openerFolder_ + QStringLiteral("/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    QVERIFY(opener.write(kStubOpener) > 0);
    opener.close();
    QVERIFY(QFile::setPermissions(opener.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    openerRecord_ = scratch_.filePath(QStringLiteral("abierto"));
    qputenv("NUXA_STUB_OPEN_RECORD", QFile::encodeName(openerRecord_));
}

void EncoderRunTest::init()
{
    for (const char* name : fakeVariables)
        qunsetenv(name);
    QFile::remove(record_);
    QFile::remove(go_);
    QFile::remove(openerRecord_);
    qunsetenv("NUXA_STUB_OPEN_EXIT");
    qputenv("NUXA_FAKE_RECORD", QFile::encodeName(record_));
}

void EncoderRunTest::cleanup()
{
    for (EncoderConsole* console : openConsoles())
        console->close();
    // Every run ends and goes away with its window; none may outlive its test.
    QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(openConsoles().isEmpty(), 30000);
}

void EncoderRunTest::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
    for (const QString& message : std::as_const(capturedMessages))
        QVERIFY2(!message.contains(QStringLiteral("Destroyed while process")), qPrintable(message));
}

EncoderRun* EncoderRunTest::startEncoder(const QStringList& arguments, const QString& workingDirectory,
                                         QWidget* owner)
{
    EncoderRun* run = EncoderRun::start(encoder_, arguments, workingDirectory,
                                        QStringLiteral("/música/mis temas/tema.wav"), QString(), owner);
    connect(run, &EncoderRun::startFailed, this,
            [](const QString& reason) { qWarning("the encoder did not start: %s", qPrintable(reason)); });
    return run;
}

QByteArray EncoderRunTest::readRecord() const
{
    QFile file(record_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void EncoderRunTest::argumentsArriveByteForByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << QStringLiteral("mis temas/tema con blancos.wav");
    QTest::newRow("blanks at both ends") << QStringLiteral("  tema  .wav  ");
    QTest::newRow("command substitution") << QStringLiteral("$(touch hecho).wav");
    QTest::newRow("backquotes") << QStringLiteral("`id`.wav");
    QTest::newRow("semicolon") << QStringLiteral("a;b.wav");
    QTest::newRow("single quote") << QStringLiteral("it's.wav");
    QTest::newRow("star") << QStringLiteral("*.wav");
    QTest::newRow("redirections and pipes") << QStringLiteral("a>b<c|d&e.wav");
    QTest::newRow("backslashes") << QStringLiteral("C:\\mis temas\\tema.wav");
    QTest::newRow("percent signs") << QStringLiteral("%PATH%.wav");
    QTest::newRow("UTF-8") << QStringLiteral("canción ñandú € 日本.wav");
    QTest::newRow("leading dash") << QStringLiteral("-h");
    QTest::newRow("leading dashes and blank") << QStringLiteral("--help me.wav");
}

void EncoderRunTest::argumentsArriveByteForByte()
{
    QFETCH(QString, name);
    // As the window passes them: the quoted line split into arguments.
    const QByteArray line = "-b 128 -h \"" + name.toUtf8() + "\" \"salida final.mp3\"";
    QStringList arguments;
    for (const std::string& argument : nuxa::splitArguments(line.toStdString()))
        arguments << QString::fromStdString(argument);
    QCOMPARE(arguments, (QStringList{QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-h"), name,
                                     QStringLiteral("salida final.mp3")}));

    EncoderRun* run = startEncoder(arguments, programFolder_);
    QVERIFY(run);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));

    QByteArray expected = QFile::encodeName(QFileInfo(programFolder_).canonicalFilePath()) + '\0';
    for (const QString& argument : arguments)
        expected += argument.toUtf8() + '\0';
    QCOMPARE(readRecord(), expected);
    QVERIFY(!QFile::exists(programFolder_ + QStringLiteral("/hecho")));
}

void EncoderRunTest::runsInTheWorkingDirectory()
{
    const QString folder = scratch_.filePath(QStringLiteral("trabajo con blancos y ñ"));
    QVERIFY(QDir().mkpath(folder));
    EncoderRun* run = startEncoder({QStringLiteral("tema.wav")}, folder);
    QVERIFY(run);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));
    const QByteArray record = readRecord();
    QCOMPARE(record.left(record.indexOf('\0')), QFile::encodeName(QFileInfo(folder).canonicalFilePath()));
}

void EncoderRunTest::endedComesOnceForEveryEnding_data()
{
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("sleep");
    QTest::addColumn<nuxa::RunEnding::Kind>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    using Kind = nuxa::RunEnding::Kind;
    QTest::newRow("done at once") << QByteArray("0") << QByteArray() << QByteArray("0") << Kind::Exited << 0
                                  << QStringLiteral("El codificador terminó correctamente.");
    QTest::newRow("done after a while") << QByteArray("0") << QByteArray() << QByteArray("300") << Kind::Exited
                                        << 0 << QStringLiteral("El codificador terminó correctamente.");
    QTest::newRow("exit code 3") << QByteArray("3") << QByteArray() << QByteArray("0") << Kind::Exited << 3
                                 << QStringLiteral("El codificador terminó con el código de salida 3.");
    QTest::newRow("exit code 255") << QByteArray("255") << QByteArray() << QByteArray("0") << Kind::Exited << 255
                                   << QStringLiteral("El codificador terminó con el código de salida 255.");
    QTest::newRow("killed") << QByteArray("0") << QByteArray::number(SIGKILL) << QByteArray("0") << Kind::Signalled
                            << int(SIGKILL)
                            << QStringLiteral("El codificador fue detenido por la señal 9 (SIGKILL: matado).");
    QTest::newRow("terminated") << QByteArray("0") << QByteArray::number(SIGTERM) << QByteArray("100")
                                << Kind::Signalled << int(SIGTERM)
                                << QStringLiteral("El codificador fue detenido por la señal 15 (SIGTERM: terminado).");
}

void EncoderRunTest::endedComesOnceForEveryEnding()
{
    QFETCH(QByteArray, exitCode);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, sleep);
    QFETCH(nuxa::RunEnding::Kind, kind);
    QFETCH(int, code);
    QFETCH(QString, status);
    qputenv("NUXA_FAKE_EXIT_CODE", exitCode);
    qputenv("NUXA_FAKE_SIGNAL", signal);
    qputenv("NUXA_FAKE_SLEEP_MS", sleep);

    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    // Connected only now: whatever happened inside start(), the end must still be announced.
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(!run->hasEnded());
    QVERIFY(ended.wait(30000));
    QVERIFY(run->hasEnded());
    QCOMPARE(run->ending().kind, kind);
    QCOMPARE(run->ending().code, code);
    QCOMPARE(run->console()->statusText(), status);
    QCOMPARE(EncoderRun::aliveCount(), 0);
    // A failure reads in red at a glance; a success in the window's own colour.
    const QLabel* statusLabel = nullptr;
    for (const QLabel* label : run->console()->findChildren<QLabel*>()) {
        if (label->text() == status)
            statusLabel = label;
    }
    QVERIFY(statusLabel);
    const bool red = statusLabel->palette().color(QPalette::WindowText) == QColor(0xB0, 0x00, 0x00);
    QCOMPARE(red, !(kind == nuxa::RunEnding::Kind::Exited && code == 0));

    // The window stays after the end, and the run with it, until the user closes the window.
    QVERIFY(run->console()->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(run);
    run->console()->close();
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
    QCOMPARE(ended.count(), 1);
}

void EncoderRunTest::failureShowsTheEncodersReason_data()
{
    QByteArray usage = "Uso: Nuxa.exe [opciones] entrada [salida]\n";
    for (int i = 0; i < 60; ++i)
        usage += "  -x" + QByteArray::number(i) + "  una opción que el encoder explica aquí\n";
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<QByteArray>("standardError");
    QTest::addColumn<QString>("reason"); // empty: none shown
    const QString vbr = QStringLiteral("Error: Falta el valor de -v (se admite una calidad de 0 a 9).");
    QTest::newRow("our usage error, the usage after it")
        << QByteArray("2") << QByteArray() << QByteArray() << vbr.toUtf8() + "\n\n" + usage << vbr;
    QTest::newRow("a foreign encoder: the first line it wrote")
        << QByteArray("1") << QByteArray() << QByteArray() << "\nlame: opción desconocida «-v»\n" + usage
        << QStringLiteral("lame: opción desconocida «-v»");
    QTest::newRow("an Error: line comes before the first line")
        << QByteArray("1") << QByteArray() << QByteArray("aviso: algo\n") << QByteArray("Error: sin memoria\n") + usage
        << QStringLiteral("Error: sin memoria");
    QTest::newRow("a reason without a line end") << QByteArray("3") << QByteArray() << QByteArray()
                                                 << QByteArray("fallo total") << QStringLiteral("fallo total");
    QTest::newRow("ended by a signal") << QByteArray("0") << QByteArray::number(SIGABRT) << QByteArray()
                                       << QByteArray("Error: algo se rompió\n") + usage
                                       << QStringLiteral("Error: algo se rompió");
    // What an encoder was saying when a signal stopped it is no reason.
    QTest::newRow("ended by a signal, no Error: line") << QByteArray("0") << QByteArray::number(SIGABRT)
                                                       << QByteArray() << QByteArray("trabajando\n") << QString();
    QTest::newRow("a success says no reason") << QByteArray("0") << QByteArray() << QByteArray()
                                              << QByteArray("Error: esto no es un fallo\n") << QString();
    QTest::newRow("a failure that says nothing") << QByteArray("4") << QByteArray() << QByteArray() << QByteArray()
                                                 << QString();
}

void EncoderRunTest::failureShowsTheEncodersReason()
{
    QFETCH(QByteArray, exitCode);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QByteArray, standardError);
    QFETCH(QString, reason);
    qputenv("NUXA_FAKE_QUIET", "1");
    qputenv("NUXA_FAKE_EXIT_CODE", exitCode);
    qputenv("NUXA_FAKE_SIGNAL", signal);
    qputenv("NUXA_FAKE_STDOUT", standardOutput);
    qputenv("NUXA_FAKE_STDERR", standardError);

    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));
    EncoderConsole* console = run->console();
    QVERIFY(QTest::qWaitForWindowExposed(console));
    QCOMPARE(console->reasonText(), reason);
    // Both streams are shown whole.
    QVERIFY(console->outputText().contains(QString::fromUtf8(standardOutput).trimmed()));
    QVERIFY(console->outputText().contains(QString::fromUtf8(standardError).trimmed()));
    if (reason.isEmpty())
        return;

    // The reason's own line is in view, although a page of usage follows it.
    auto* edit = console->findChild<QPlainTextEdit*>();
    QVERIFY(edit);
    QTest::qWait(50);
    const int first = edit->cursorForPosition(QPoint(2, 2)).blockNumber();
    const int last = edit->cursorForPosition(QPoint(2, edit->viewport()->height() - 3)).blockNumber();
    int line = -1;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text() == reason)
            line = block.blockNumber();
    }
    QVERIFY(line >= 0);
    QVERIFY2(first <= line && line <= last,
             qPrintable(QStringLiteral("line %1 not within the view's %2 to %3").arg(line).arg(first).arg(last)));
}

void EncoderRunTest::startFailuresGiveTheReason_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("reason");

    const QString folder = scratch_.filePath(QStringLiteral("fallos"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/carpeta.exe")));

    // Root runs programs it may not read, but never one without any execute bit.
    const QString notExecutable = folder + QStringLiteral("/sin permiso.exe");
    QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), notExecutable));
    QVERIFY(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                     | QFile::ReadOther));

    const QString text = folder + QStringLiteral("/texto.exe");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("esto no es un programa\n") > 0);
    file.close();
    QVERIFY(QFile::setPermissions(text, QFile::permissions(text) | QFile::ExeOwner | QFile::ExeGroup
                                            | QFile::ExeOther));

    QTest::newRow("no such file") << folder + QStringLiteral("/Nuxa.exe") << folder
                                  << QStringLiteral("No se pudo ejecutar «%1/Nuxa.exe»: No existe el archivo o la carpeta.")
                                         .arg(folder);
    QTest::newRow("a folder") << folder + QStringLiteral("/carpeta.exe") << folder
                              << QStringLiteral("No se pudo ejecutar «%1/carpeta.exe»: Permiso denegado.").arg(folder);
    QTest::newRow("no execute permission")
        << notExecutable << folder
        << QStringLiteral("No se pudo ejecutar «%1»: Permiso denegado.").arg(notExecutable);
    QTest::newRow("not a program")
        << text << folder
        << QStringLiteral("No se pudo ejecutar «%1»: El archivo no es un programa que este sistema pueda ejecutar.")
               .arg(text);
    QTest::newRow("no such working folder")
        << encoder_ << folder + QStringLiteral("/no existe")
        << QStringLiteral("No se pudo entrar en la carpeta de trabajo «%1/no existe»: No existe el archivo o la carpeta.")
               .arg(folder);
}

void EncoderRunTest::startFailuresGiveTheReason()
{
    QFETCH(QString, program);
    QFETCH(QString, workingDirectory);
    QFETCH(QString, reason);

    QWidget owner;
    owner.show();
    QPointer<EncoderRun> run = EncoderRun::start(program, {QStringLiteral("tema.wav")}, workingDirectory,
                                                 QStringLiteral("tema.wav"), QString(), &owner);
    QVERIFY(run);
    // Connected after start() returned: neither signal may have come before.
    QSignalSpy failed(run, &EncoderRun::startFailed);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.constFirst().constFirst().toString(), reason);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(EncoderRun::aliveCount(), 0);
    QVERIFY(!QFile::exists(record_));
    // Nothing was shown, and the run goes away by itself.
    for (EncoderConsole* console : openConsoles())
        QVERIFY(!console->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
    QVERIFY(openConsoles().isEmpty());
}

void EncoderRunTest::consoleShowsOutputLiveAndHowItEnded_data()
{
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QString>("status");
    QTest::newRow("done") << QByteArray("0") << QStringLiteral("Codificador de prueba\nProgreso: 100%\nListo.\n")
                          << QStringLiteral("El codificador terminó correctamente.");
    QTest::newRow("failure")
        << QByteArray("2") << QStringLiteral("Codificador de prueba\nProgreso: 100%\nError: código de salida 2\n")
        << QStringLiteral("El codificador terminó con el código de salida 2.");
}

void EncoderRunTest::consoleShowsOutputLiveAndHowItEnded()
{
    QFETCH(QByteArray, exitCode);
    QFETCH(QString, finalText);
    QFETCH(QString, status);
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));
    qputenv("NUXA_FAKE_EXIT_CODE", exitCode);

    QWidget owner;
    owner.show();
    EncoderRun* run = startEncoder({QStringLiteral("tema.wav")}, programFolder_, &owner);
    QVERIFY(run);
    QSignalSpy ended(run, &EncoderRun::ended);
    EncoderConsole* console = run->console();
    QTRY_VERIFY_WITH_TIMEOUT(console->isVisible(), 30000);
    QVERIFY(!console->isModal());
    QVERIFY(!console->parent());
    QCOMPARE(console->windowTitle(), QStringLiteral("Nuxa.exe - tema.wav"));

    // The progress line shows before its line has ended, while the encoder is still waiting.
    QTRY_COMPARE_WITH_TIMEOUT(console->outputText(), QStringLiteral("Codificador de prueba\nProgreso:   0%"), 30000);
    QCOMPARE(console->statusText(), QStringLiteral("En ejecución…"));
    QVERIFY(!run->hasEnded());

    QFile go(go_);
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY(ended.wait(30000));
    QCOMPARE(console->outputText(), finalText);
    QCOMPARE(console->statusText(), status);
}

void EncoderRunTest::closingTheConsoleStopsTheEncoder_data()
{
    QTest::addColumn<bool>("ignoresTerm");
    QTest::addColumn<int>("signal");
    QTest::newRow("ends on SIGTERM") << false << int(SIGTERM);
    QTest::newRow("ignores SIGTERM, killed after the grace period") << true << int(SIGKILL);
}

void EncoderRunTest::closingTheConsoleStopsTheEncoder()
{
    QFETCH(bool, ignoresTerm);
    QFETCH(int, signal);
    // The awaited file never comes: only the stop can end this run.
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));
    if (ignoresTerm)
        qputenv("NUXA_FAKE_IGNORE_TERM", "1");

    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    run->setStopGracePeriod(std::chrono::milliseconds(300));
    QSignalSpy ended(run, &EncoderRun::ended);
    EncoderConsole* console = run->console();
    // Once it prints, the stand-in has set up its signal handling.
    QTRY_VERIFY_WITH_TIMEOUT(console->outputText().contains(QStringLiteral("Progreso:   0%")), 30000);

    QVERIFY(console->close());
    QVERIFY(!console->isVisible());
    QVERIFY(!run->hasEnded());
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(run->ending().kind, nuxa::RunEnding::Kind::Signalled);
    QCOMPARE(run->ending().code, signal);
    // Its window is closed and its process over: the run goes away by itself.
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
}

void EncoderRunTest::progressWhileRunning_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("timeLeft");
    QTest::addColumn<QString>("shown");
    QTest::newRow("our status line") << QByteArray("nuxa") << false << QStringLiteral("37 % - Nuxa.exe - tema.wav")
                                     << QStringLiteral("Quedan 0:08") << QStringLiteral("37,0 %");
    QTest::newRow("our status line without a total")
        << QByteArray("nuxa-sin-total") << true << QStringLiteral("Nuxa.exe - tema.wav") << QString()
        << QStringLiteral("Tramas 74  1,5x");
    QTest::newRow("a foreign encoder's text") << QByteArray() << true << QStringLiteral("Nuxa.exe - tema.wav")
                                              << QString() << QStringLiteral("Progreso:   0%");
}

void EncoderRunTest::progressWhileRunning()
{
    QFETCH(QByteArray, form);
    QFETCH(bool, busy);
    QFETCH(QString, title);
    QFETCH(QString, timeLeft);
    QFETCH(QString, shown);
    qputenv("NUXA_FAKE_PROGRESS", form);
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));

    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    QSignalSpy ended(run, &EncoderRun::ended);
    EncoderConsole* console = run->console();
    // Held at its wait: the last thing it printed is its status line.
    QTRY_VERIFY_WITH_TIMEOUT(console->outputText().contains(shown), 30000);
    QCOMPARE(console->windowTitle(), title);
    QCOMPARE(bar(console)->maximum(), busy ? 0 : 100);
    if (!busy)
        QCOMPARE(bar(console)->value(), 37);
    QCOMPARE(console->timeLeftText(), timeLeft);
    QVERIFY(button(console, QStringLiteral("Cancelar")));
    // The encoder's text shows as it came, status line included.
    QVERIFY(console->outputText().startsWith(QLatin1String("Codificador de prueba\n")));

    QFile go(go_);
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY(ended.wait(30000));
    // The end: a full bar, the title without a percentage, the button that closes.
    QCOMPARE(bar(console)->maximum(), 100);
    QCOMPARE(bar(console)->value(), 100);
    QCOMPARE(console->windowTitle(), QStringLiteral("Nuxa.exe - tema.wav"));
    QCOMPARE(console->timeLeftText(), QString());
    QCOMPARE(console->statusText(), QStringLiteral("El codificador terminó correctamente."));
    QVERIFY(!button(console, QStringLiteral("Cancelar")));
    QVERIFY2(!button(console, QStringLiteral("Abrir carpeta")), "no output was named");
    QPushButton* close = button(console, QStringLiteral("Cerrar"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!console->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
}

void EncoderRunTest::cancelStopsTheEncoderAndTurnsIntoCerrar_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::addColumn<bool>("ignoresTerm");
    QTest::addColumn<int>("signal");
    QTest::newRow("Cancelar, ends on SIGTERM") << false << false << int(SIGTERM);
    QTest::newRow("Cancelar, killed after the grace period") << false << true << int(SIGKILL);
    QTest::newRow("Esc, ends on SIGTERM") << true << false << int(SIGTERM);
}

void EncoderRunTest::cancelStopsTheEncoderAndTurnsIntoCerrar()
{
    QFETCH(bool, byEscape);
    QFETCH(bool, ignoresTerm);
    QFETCH(int, signal);
    qputenv("NUXA_FAKE_PROGRESS", "nuxa");
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_)); // never comes
    if (ignoresTerm)
        qputenv("NUXA_FAKE_IGNORE_TERM", "1");

    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    run->setStopGracePeriod(std::chrono::milliseconds(300));
    QSignalSpy ended(run, &EncoderRun::ended);
    EncoderConsole* console = run->console();
    QTRY_COMPARE_WITH_TIMEOUT(bar(console)->value(), 37, 30000);

    if (byEscape)
        QTest::keyClick(console, Qt::Key_Escape);
    else
        QTest::mouseClick(button(console, QStringLiteral("Cancelar")), Qt::LeftButton);
    // The window stays, to say how the run ended.
    QVERIFY(console->isVisible());
    QVERIFY(ended.wait(30000));
    QCOMPARE(run->ending().kind, nuxa::RunEnding::Kind::Signalled);
    QCOMPARE(run->ending().code, signal);
    QVERIFY(run->ending().cancelled);
    QCOMPARE(console->statusText(), QStringLiteral("Cancelado."));
    QCOMPARE(console->windowTitle(), QStringLiteral("Nuxa.exe - tema.wav"));
    // The bar stays where the encoder stopped.
    QCOMPARE(bar(console)->value(), 37);
    QVERIFY(button(console, QStringLiteral("Cerrar")));
    QVERIFY(console->isVisible());

    // Now the same key or button closes the window, and the run goes with it.
    if (byEscape)
        QTest::keyClick(console, Qt::Key_Escape);
    else
        QTest::mouseClick(button(console, QStringLiteral("Cerrar")), Qt::LeftButton);
    QVERIFY(!console->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
    QCOMPARE(ended.count(), 1);
}

void EncoderRunTest::cancelledRealEncoderLeavesNoFile()
{
    const QString folder = scratch_.filePath(QStringLiteral("cancelado"));
    QVERIFY(QDir().mkpath(folder));
    const QString input = folder + QStringLiteral("/tema largo.wav");
    QVERIFY(writeWav(input, 180));
    const QString output = folder + QStringLiteral("/tema largo.mp3");

    QPointer<EncoderRun> run = EncoderRun::start(QStringLiteral(NUXA_ENCODER_EXE),
                                                 {QStringLiteral("-b"), QStringLiteral("128"), input, output},
                                                 folder, input, output, nullptr);
    QSignalSpy ended(run, &EncoderRun::ended);
    EncoderConsole* console = run->console();
    // Its status line has come: the encode is under way, the output being written.
    QTRY_COMPARE_WITH_TIMEOUT(bar(console)->maximum(), 100, 30000);
    QVERIFY(console->windowTitle().endsWith(QLatin1String(" % - Nuxa.exe - tema largo.wav")));
    QVERIFY(!run->hasEnded());
    QTest::mouseClick(button(console, QStringLiteral("Cancelar")), Qt::LeftButton);
    QVERIFY(ended.wait(30000));
    QVERIFY(run->ending().cancelled);
    QVERIFY(!run->ending().succeeded());
    QVERIFY(bar(console)->value() < 100);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("tema largo.wav")});
    QVERIFY(console->outputText().contains(QLatin1String("Cancelado")));
    QVERIFY(!button(console, QStringLiteral("Abrir carpeta")));
    console->close();
}

void EncoderRunTest::successOpensTheOutputsFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("output named") << QStringList{QStringLiteral("corto.wav"), QStringLiteral("corto.mp3")};
    // With no output name the encoder derives it, and the line ends with the input's name, which
    // must not be taken for what was written.
    QTest::newRow("output derived") << QStringList{QStringLiteral("corto.wav")};
}

void EncoderRunTest::successOpensTheOutputsFolder()
{
    QFETCH(QStringList, arguments);
    const QString folder = scratch_.filePath(QStringLiteral("carpeta de salida ñ"));
    QVERIFY(QDir().mkpath(folder));
    const QString input = folder + QStringLiteral("/corto.wav");
    QVERIFY(writeWav(input, 2));
    const auto restorePath = pathOnly(openerFolder_ + QStringLiteral(":/usr/bin:/bin"));

    // Named relative to the encoder's working folder, as the window's line may name it.
    QPointer<EncoderRun> run = EncoderRun::start(QStringLiteral(NUXA_ENCODER_EXE), arguments, folder, input,
                                                 QStringLiteral("corto.mp3"), nullptr);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(60000));
    QVERIFY(run->ending().succeeded());
    EncoderConsole* console = run->console();
    const QFileInfo output(folder + QStringLiteral("/corto.mp3"));
    QVERIFY(output.isFile());
    const QString size = QString::fromStdString(nuxa::sizeText(static_cast<std::uint64_t>(output.size())));
    QVERIFY2(console->statusText().startsWith(QStringLiteral("El codificador terminó correctamente.\n"
                                                             "Se ha escrito «corto.mp3» (%1) en 0:0").arg(size)),
             qPrintable(console->statusText()));
    QCOMPARE(console->statusText().count(QLatin1Char('\n')), 1);
    QVERIFY(console->outputText().contains(QLatin1String("Terminado: ")));

    QPushButton* open = button(console, QStringLiteral("Abrir carpeta"));
    QVERIFY(open);
    QVERIFY(!QFile::exists(openerRecord_));
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(openerRecord_), QStringList{folder}, 10000);
    // Once more, the same folder; the window stays open for it.
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(openerRecord_), (QStringList{folder, folder}), 10000);
    QTest::qWait(100);
    QCOMPARE(console->folderNoteText(), QString());
    QVERIFY(console->isVisible());
    console->close();
}

void EncoderRunTest::folderThatCannotBeShownIsNamed_data()
{
    QTest::addColumn<bool>("openerThere");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file manager") << true << QStringLiteral("xdg-open: no method available for opening '%1'");
    QTest::newRow("no xdg-open at all") << false << QStringLiteral("no se pudo ejecutar xdg-open: ");
}

// "Abrir carpeta" that shows nothing says so, and names the folder in full, for the user to copy;
// a second press that works takes the note away.
void EncoderRunTest::folderThatCannotBeShownIsNamed()
{
    QFETCH(bool, openerThere);
    QFETCH(QString, reason);
    const QString folder = scratch_.filePath(QStringLiteral("carpeta sin gestor ñ"));
    QVERIFY(QDir().mkpath(folder));
    const QString output = folder + QStringLiteral("/salida.mp3");
    qputenv("NUXA_FAKE_QUIET", "1");
    qputenv("NUXA_FAKE_WRITE_LAST", "1");
    QPointer<EncoderRun> run = EncoderRun::start(encoder_, {QStringLiteral("tema.wav"), output}, programFolder_,
                                                 QStringLiteral("tema.wav"), output, nullptr);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));
    QVERIFY(run->ending().succeeded());
    EncoderConsole* console = run->console();
    QPushButton* open = button(console, QStringLiteral("Abrir carpeta"));
    QVERIFY(open);

    {
        const auto restorePath = pathOnly(openerThere ? openerFolder_ : scratch_.filePath(QStringLiteral("vacía")));
        qputenv("NUXA_STUB_OPEN_EXIT", "3");
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!console->folderNoteText().isEmpty(), 10000);
    }
    const QString note = console->folderNoteText();
    QVERIFY2(note.startsWith(QStringLiteral("No se pudo abrir la carpeta (") + reason.arg(folder)), qPrintable(note));
    QVERIFY2(note.endsWith(QStringLiteral(". Está en:\n") + folder), qPrintable(note));
    QLabel* shown = nullptr;
    for (QLabel* label : console->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == note)
            shown = label;
    }
    QVERIFY(shown);
    QVERIFY(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(shown->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    const auto restorePath = pathOnly(openerFolder_);
    qputenv("NUXA_STUB_OPEN_EXIT", "0");
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(linesOf(openerRecord_).contains(folder), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(console->folderNoteText(), QString(), 10000);
}

void EncoderRunTest::windowSitsBesideItsOwnerWithItsIcon()
{
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));
    QWidget owner;
    QPixmap picture(32, 32);
    picture.fill(Qt::darkCyan);
    owner.setWindowIcon(QIcon(picture));
    owner.resize(300, 200);
    owner.move(owner.screen()->availableGeometry().topLeft());
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    EncoderRun* run = startEncoder({QStringLiteral("tema.wav")}, programFolder_, &owner);
    QVERIFY(run);
    EncoderConsole* console = run->console();
    QTRY_VERIFY_WITH_TIMEOUT(console->isVisible(), 30000);
    QCOMPARE(console->windowIcon().pixmap(32).toImage(), owner.windowIcon().pixmap(32).toImage());
    QVERIFY2(!console->frameGeometry().intersects(owner.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(console->x()).arg(console->y()).arg(console->width())
                            .arg(console->height())));
    QVERIFY(owner.screen()->availableGeometry().contains(console->frameGeometry()));

    // A second run while the first goes on: its window steps aside from the first one's.
    EncoderRun* second = startEncoder({QStringLiteral("tema.wav")}, programFolder_, &owner);
    QVERIFY(second);
    QTRY_VERIFY_WITH_TIMEOUT(second->console()->isVisible(), 30000);
    QVERIFY(second->console()->pos() != console->pos());
    QVERIFY(!second->console()->frameGeometry().intersects(owner.frameGeometry()));

    // A long name wraps: the encoder's window never needs a horizontal bar.
    auto* view = console->findChild<QPlainTextEdit*>();
    console->appendOutput("Codificando \"" + QByteArray(400, 'n') + ".wav\" en \"salida.mp3\"\n");
    QCoreApplication::processEvents();
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    QVERIFY(console->outputText().contains(QByteArray(400, 'n')));
}

void EncoderRunTest::endlessOutputIsKeptBounded()
{
    EncoderConsole console(QStringLiteral("Nuxa.exe"), QStringLiteral("tema.wav"));
    // A foreign encoder that prints megabytes and never ends its line.
    QByteArray all;
    for (int i = 0; i < 6 * 1024 * 1024 / 26; ++i)
        all += "abcdefghijklmnopqrstuvwxyz";
    for (qsizetype at = 0; at < all.size(); at += 65536)
        console.appendOutput(all.mid(at, 65536));

    const QString shown = console.outputText();
    const qsizetype width = qsizetype(nuxa::ConsoleText::rowWidth);
    // Bounded: the last rows only, each a full row of the text in order.
    QVERIFY(shown.size() <= 5000 * (width + 1));
    QVERIFY(shown.size() >= 4999 * (width + 1));
    const QStringList rows = shown.split(QLatin1Char('\n'));
    QVERIFY(rows.size() <= 5000);
    QString joined = rows.join(QString());
    QCOMPARE(joined, QString::fromLatin1(all.right(joined.size())));
    for (qsizetype i = 0; i + 1 < rows.size(); ++i)
        QCOMPARE(rows.at(i).size(), width);
    // Still a console afterwards: a line end and a status line read as before.
    console.appendOutput("\nTramas 5/10  50,0 %  1,0x  quedan 0:05");
    QCOMPARE(bar(&console)->value(), 50);
    QVERIFY(console.outputText().endsWith(QLatin1String("\nTramas 5/10  50,0 %  1,0x  quedan 0:05")));
}

void EncoderRunTest::deletingARunningRunEndsItQuietly()
{
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));
    EncoderRun* run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    QCOMPARE(EncoderRun::aliveCount(), 1);
    const qsizetype messagesBefore = capturedMessages.size();
    delete run;
    QCOMPARE(EncoderRun::aliveCount(), 0);
    QVERIFY(openConsoles().isEmpty());
    QCOMPARE(capturedMessages.mid(messagesBefore), QStringList());
}

void EncoderRunTest::programLivesUntilItsLastWindowIsClosed_data()
{
    QTest::addColumn<bool>("closeConsoleWhileRunning");
    // The result stays on the screen after the end, until the user closes its window.
    QTest::newRow("console kept open") << false;
    // A console closed during the run stops the encoder; the program waits for it to end.
    QTest::newRow("console closed during the run") << true;
}

// The main window is closed while the encoder runs: neither the encoder nor its window go with it.
void EncoderRunTest::programLivesUntilItsLastWindowIsClosed()
{
    QFETCH(bool, closeConsoleWhileRunning);
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));
    QVERIFY(QApplication::quitOnLastWindowClosed());
    QWidget mainWindow;
    mainWindow.show();
    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_, &mainWindow);
    QVERIFY(run);

    bool consoleShownAfterMainClosed = false;
    bool consoleShownAfterTheEnd = false;
    QString statusAfterTheEnd;
    bool endedBeforeQuit = false;
    bool quitBeforeConsoleClosed = false;
    bool consoleClosed = false;
    bool watchdogFired = false;
    QTimer::singleShot(0, &mainWindow, [&] {
        QVERIFY(mainWindow.close());
        // Were the closed main window enough to quit, the quit would come before this.
        QTimer::singleShot(200, this, [&] {
            consoleShownAfterMainClosed = run && run->console()->isVisible();
            if (closeConsoleWhileRunning && run) {
                consoleClosed = true;
                run->console()->close();
            }
            QFile go(go_);
            if (go.open(QIODevice::WriteOnly))
                go.close();
        });
    });
    if (!closeConsoleWhileRunning) {
        connect(run, &EncoderRun::ended, this, [&] {
            // Well after the end the program is still there, and so is the result.
            QTimer::singleShot(500, this, [&] {
                consoleShownAfterTheEnd = run && run->console()->isVisible();
                statusAfterTheEnd = run ? run->console()->statusText() : QString();
                if (run) {
                    consoleClosed = true;
                    run->console()->close();
                }
            });
        });
    }
    const QMetaObject::Connection atQuit = connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
        endedBeforeQuit = !run || run->hasEnded();
        quitBeforeConsoleClosed = !consoleClosed;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        watchdogFired = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(60000);

    QCOMPARE(QApplication::exec(), 0);
    disconnect(atQuit);
    QVERIFY(!watchdogFired);
    QVERIFY(consoleShownAfterMainClosed);
    QVERIFY(!quitBeforeConsoleClosed);
    QVERIFY(endedBeforeQuit);
    if (!closeConsoleWhileRunning) {
        QVERIFY(consoleShownAfterTheEnd);
        QCOMPARE(statusAfterTheEnd, QStringLiteral("El codificador terminó correctamente."));
    }
}

QTEST_MAIN(EncoderRunTest)
#include "encoder_run_test.moc"
