/*
 * Tests EncoderRun and EncoderConsole by launching a copy of the program built at
 * NUXA_FAKE_ENCODER and steering it through NUXA_FAKE_* environment variables. initTestCase
 * installs a handler that records every Qt message and copies the encoder into a folder whose name
 * has a blank and an ñ. init and cleanup bracket each test: init clears the variables and the
 * record and go files, and cleanup closes every console and waits until no run is alive. The tests
 * cover arguments reaching the process byte for byte, the working directory, a single ended
 * signal, start-failure reasons, live console output, stopping, deletion and quitting. Many tests
 * hold the encoder with NUXA_FAKE_WAIT_FOR and release it by creating the go_ file.
 */
#include "run/argument_split.h"
#include "run/encoder_console.h"
#include "run/encoder_run.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <csignal>

namespace {

// Every message since initTestCase, including the ones filtered below; cleanupTestCase and
// deletingARunningRunEndsItQuietly read it.
QStringList capturedMessages;
QtMessageHandler previousHandler = nullptr;

// Records each message first, then forwards all but the propagateSizeHints noise, so even filtered
// messages still count in capturedMessages.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedMessages << message;
    // The offscreen platform says this for every window it shows; it is noise here.
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Cleared by init before each test, so no row inherits an exit code, signal or wait set by an
// earlier one.
const char* const fakeVariables[] = {
    "NUXA_FAKE_RECORD", "NUXA_FAKE_WAIT_FOR", "NUXA_FAKE_SLEEP_MS", "NUXA_FAKE_IGNORE_TERM",
    "NUXA_FAKE_EXIT_STAMP", "NUXA_FAKE_SIGNAL", "NUXA_FAKE_EXIT_CODE", "NUXA_FAKE_QUIET",
    "NUXA_FAKE_PROGRESS",
};

// Consoles are found among the top-level widgets because they have no parent (checked in
// consoleShowsOutputLiveAndHowItEnded).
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

// Lets QTest data columns carry RunEnding::Kind values.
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
    void closingTheConsoleStopsTheEncoder_data();
    void closingTheConsoleStopsTheEncoder();
    void deletingARunningRunEndsItQuietly();
    void programOutlivesTheMainWindowUntilTheLastRunEnds();

private:
    // Every run started here shows "/música/mis temas/tema.wav" as its input name, and any
    // startFailed reason is logged as a warning.
    EncoderRun* startEncoder(const QStringList& arguments, const QString& workingDirectory,
                             QWidget* owner = nullptr);
    // An empty array means the encoder never wrote the record, for instance because it never
    // started.
    QByteArray readRecord() const;

    // Holds the program folder, the record and the go file; it is removed when the test object is
    // destroyed.
    QTemporaryDir scratch_;
    QString programFolder_;
    QString encoder_;
    QString record_;
    // The file a held encoder polls for; creating it lets the encoder go on.
    QString go_;
};

void EncoderRunTest::initTestCase()
{
    // Installed before anything else, so messages from setup are captured too.
    previousHandler = qInstallMessageHandler(captureMessage);
    QVERIFY(scratch_.isValid());
    // The encoder as the window will find it: "Nuxa.exe" in a program folder whose name needs care.
    programFolder_ = scratch_.filePath(QStringLiteral("programa con ñ"));
    QVERIFY(QDir().mkpath(programFolder_));
    encoder_ = programFolder_ + QStringLiteral("/Nuxa.exe");
    // NUXA_FAKE_ENCODER is a path given at build time; the copy is named Nuxa.exe so titles and
    // messages use that name.
    QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), encoder_));
    // Adds the owner's execute bit so the copy can be run.
    QVERIFY(QFile::setPermissions(encoder_, QFile::permissions(encoder_) | QFile::ExeOwner));
    record_ = scratch_.filePath(QStringLiteral("registro"));
    go_ = scratch_.filePath(QStringLiteral("adelante"));
}

void EncoderRunTest::init()
{
    // qunsetenv rather than empty values, though the encoder treats an empty value as unset either
    // way.
    for (const char* name : fakeVariables)
        qunsetenv(name);
    // A stale record could let a later comparison pass without a new run, and a stale go file
    // would release a waiting encoder at once.
    QFile::remove(record_);
    QFile::remove(go_);
    // Set again after clearing, so every run in every test writes its record.
    qputenv("NUXA_FAKE_RECORD", QFile::encodeName(record_));
}

void EncoderRunTest::cleanup()
{
    // Closing a console stops its encoder and lets the run go away; both waits allow up to 30 s
    // for that.
    for (EncoderConsole* console : openConsoles())
        console->close();
    // Every run ends and goes away with its window; none may outlive its test.
    QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(openConsoles().isEmpty(), 30000);
}

void EncoderRunTest::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
    // "Destroyed while process" is QProcess's warning when it is destroyed while its process still
    // runs; any such message fails the whole test case.
    for (const QString& message : std::as_const(capturedMessages))
        QVERIFY2(!message.contains(QStringLiteral("Destroyed while process")), qPrintable(message));
}

EncoderRun* EncoderRunTest::startEncoder(const QStringList& arguments, const QString& workingDirectory,
                                         QWidget* owner)
{
    EncoderRun* run = EncoderRun::start(encoder_, arguments, workingDirectory,
                                        QStringLiteral("/música/mis temas/tema.wav"), owner);
    // Connected only after start() returns, so a failure reported synchronously inside start()
    // would not be logged here.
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

// Each name carries characters a shell would interpret; the process must receive them unchanged.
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
    // Splitting must return the name exactly, blanks and quotes included, before the run is even
    // started.
    QCOMPARE(arguments, (QStringList{QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-h"), name,
                                     QStringLiteral("salida final.mp3")}));

    EncoderRun* run = startEncoder(arguments, programFolder_);
    QVERIFY(run);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));

    // The record holds the working directory from getcwd, then each argument, every one ended by a
    // NUL; the folder is made canonical to match what getcwd returns.
    QByteArray expected = QFile::encodeName(QFileInfo(programFolder_).canonicalFilePath()) + '\0';
    for (const QString& argument : arguments)
        expected += argument.toUtf8() + '\0';
    QCOMPARE(readRecord(), expected);
    // With the "command substitution" row, this file would exist only if a shell had run the
    // argument.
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
    // Only the first NUL-terminated field, the working directory, is compared.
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
    // Columns: exit code, signal and sleep for the encoder, then the expected ending kind, code
    // and console status.
    QTest::newRow("done at once") << QByteArray("0") << QByteArray() << QByteArray("0") << Kind::Exited << 0
                                  << QStringLiteral("El codificador terminó correctamente.");
    QTest::newRow("done after a while") << QByteArray("0") << QByteArray() << QByteArray("300") << Kind::Exited
                                        << 0 << QStringLiteral("El codificador terminó correctamente.");
    QTest::newRow("exit code 3") << QByteArray("3") << QByteArray() << QByteArray("0") << Kind::Exited << 3
                                 << QStringLiteral("El codificador terminó con el código de salida 3.");
    QTest::newRow("exit code 255") << QByteArray("255") << QByteArray() << QByteArray("0") << Kind::Exited << 255
                                   << QStringLiteral("El codificador terminó con el código de salida 255.");
    // SIGKILL is 9 on Linux, which is why the status text can name 9 directly.
    QTest::newRow("killed") << QByteArray("0") << QByteArray::number(SIGKILL) << QByteArray("0") << Kind::Signalled
                            << int(SIGKILL)
                            << QStringLiteral("El codificador fue detenido por la señal 9 (SIGKILL: matado).");
    // The 100 ms sleep makes the encoder end by SIGTERM a little after it has started.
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
    // An empty signal value is read as unset by the encoder, so number() falls back to 0 and the
    // exit code decides the ending.
    qputenv("NUXA_FAKE_SIGNAL", signal);
    qputenv("NUXA_FAKE_SLEEP_MS", sleep);

    // A QPointer, so the test can see when the run deletes itself.
    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    // Connected only now: whatever happened inside start(), the end must still be announced.
    QSignalSpy ended(run, &EncoderRun::ended);
    // Checked before waiting: even the "done at once" row must not have ended when start()
    // returns.
    QVERIFY(!run->hasEnded());
    QVERIFY(ended.wait(30000));
    QVERIFY(run->hasEnded());
    QCOMPARE(run->ending().kind, kind);
    QCOMPARE(run->ending().code, code);
    QCOMPARE(run->console()->statusText(), status);
    // Zero while the run object still exists: the count drops when the process ends, not when the
    // object goes.
    QCOMPARE(EncoderRun::aliveCount(), 0);

    // The window stays after the end, and the run with it, until the user closes the window.
    QVERIFY(run->console()->isVisible());
    // Lets pending events run; the run must still be there afterwards, because its console is
    // still open.
    QCoreApplication::processEvents();
    QVERIFY(run);
    run->console()->close();
    // Closing the console is what lets the run delete itself.
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
    // Still one after the close: closing after the end must not announce another ending.
    QCOMPARE(ended.count(), 1);
}

void EncoderRunTest::startFailuresGiveTheReason_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("reason");

    const QString folder = scratch_.filePath(QStringLiteral("fallos"));
    // A folder named like a program, for the "a folder" row.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/carpeta.exe")));

    // Root runs programs it may not read, but never one without any execute bit.
    const QString notExecutable = folder + QStringLiteral("/sin permiso.exe");
    // Copied, then left without any execute bit, so even a root test run cannot start it.
    QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), notExecutable));
    QVERIFY(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                     | QFile::ReadOther));

    const QString text = folder + QStringLiteral("/texto.exe");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("esto no es un programa\n") > 0);
    file.close();
    // A text file with execute bits but no "#!" line, which the system refuses to run as a
    // program.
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
    // The program is valid; only the working folder is missing, and the reason names the folder
    // instead.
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
    // The owner is shown, so a console that appeared with it would be visible; the test requires
    // that none is.
    owner.show();
    QPointer<EncoderRun> run = EncoderRun::start(program, {QStringLiteral("tema.wav")}, workingDirectory,
                                                 QStringLiteral("tema.wav"), &owner);
    QVERIFY(run);
    // Connected after start() returned: neither signal may have come before.
    QSignalSpy failed(run, &EncoderRun::startFailed);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.constFirst().constFirst().toString(), reason);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(EncoderRun::aliveCount(), 0);
    // No record: the encoder never ran, so it never wrote one.
    QVERIFY(!QFile::exists(record_));
    // Nothing was shown, and the run goes away by itself.
    for (EncoderConsole* console : openConsoles())
        QVERIFY(!console->isVisible());
    // After a failed start nothing holds the run, and it must delete itself.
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
    // The encoder prints its first progress line, then waits for go_ until the test creates it.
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
    // No parent even though an owner was given, so the console stays a separate top-level window.
    QVERIFY(!console->parent());
    // The title is the program's file name, then the input's file name without its folder.
    QCOMPARE(console->windowTitle(), QStringLiteral("Nuxa.exe - tema.wav"));

    // The progress line shows before its line has ended, while the encoder is still waiting.
    QTRY_COMPARE_WITH_TIMEOUT(console->outputText(), QStringLiteral("Codificador de prueba\nProgreso:   0%"), 30000);
    // While the encoder waits, the status still reads as running.
    QCOMPARE(console->statusText(), QStringLiteral("En ejecución…"));
    QVERIFY(!run->hasEnded());

    // Creating go_ releases the encoder, which polls for it every 10 ms.
    QFile go(go_);
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY(ended.wait(30000));
    // Each "\r" redraws the progress line in place, so "Progreso:   0%", "Progreso:  50%" and
    // "Progreso: 100%" leave a single line ending in 100%.
    QCOMPARE(console->outputText(), finalText);
    QCOMPARE(console->statusText(), status);
}

void EncoderRunTest::closingTheConsoleStopsTheEncoder_data()
{
    QTest::addColumn<bool>("ignoresTerm");
    QTest::addColumn<int>("signal");
    QTest::newRow("ends on SIGTERM") << false << int(SIGTERM);
    // With the encoder ignoring SIGTERM, only SIGKILL after the grace period can end it.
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
    // 300 ms, so the SIGKILL row ends in well under the 30 s wait.
    run->setStopGracePeriod(std::chrono::milliseconds(300));
    QSignalSpy ended(run, &EncoderRun::ended);
    EncoderConsole* console = run->console();
    // Once it prints, the stand-in has set up its signal handling.
    QTRY_VERIFY_WITH_TIMEOUT(console->outputText().contains(QStringLiteral("Progreso:   0%")), 30000);

    // close() succeeds and hides the window at once, while the process is still running.
    QVERIFY(console->close());
    QVERIFY(!console->isVisible());
    // Not ended yet: the stop signal only takes effect later, through the event loop.
    QVERIFY(!run->hasEnded());
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(run->ending().kind, nuxa::RunEnding::Kind::Signalled);
    QCOMPARE(run->ending().code, signal);
    // Its window is closed and its process over: the run goes away by itself.
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
}

void EncoderRunTest::deletingARunningRunEndsItQuietly()
{
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));
    EncoderRun* run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    QCOMPARE(EncoderRun::aliveCount(), 1);
    // Messages are counted before the delete, so only those caused by it are compared.
    const qsizetype messagesBefore = capturedMessages.size();
    // The encoder is still waiting for go_, so this deletes a run whose process is alive.
    delete run;
    QCOMPARE(EncoderRun::aliveCount(), 0);
    QVERIFY(openConsoles().isEmpty());
    // No message at all, so no QProcess destruction warning either.
    QCOMPARE(capturedMessages.mid(messagesBefore), QStringList());
}

void EncoderRunTest::programOutlivesTheMainWindowUntilTheLastRunEnds()
{
    qputenv("NUXA_FAKE_WAIT_FOR", QFile::encodeName(go_));
    // Quitting when the last window closes must be on, or the main window's close could never end
    // the program.
    QVERIFY(QApplication::quitOnLastWindowClosed());
    QWidget mainWindow;
    mainWindow.show();
    QPointer<EncoderRun> run = startEncoder({QStringLiteral("tema.wav")}, programFolder_, &mainWindow);
    QVERIFY(run);

    bool consoleShownAfterMainClosed = false;
    bool endedBeforeQuit = false;
    int exitCodeAtQuit = -1;
    bool watchdogFired = false;
    // Runs inside exec(), after the event loop has started.
    QTimer::singleShot(0, &mainWindow, [&] {
        QVERIFY(mainWindow.close());
        // Were the closed main window enough to quit, the quit would come before this.
        QTimer::singleShot(200, this, [&] {
            // After 200 ms the console must still be visible; then go_ lets the encoder finish
            // with exit code 0.
            consoleShownAfterMainClosed = run && run->console()->isVisible();
            QFile go(go_);
            if (go.open(QIODevice::WriteOnly))
                go.close();
        });
    });
    // Records the run's state at the moment the application is about to quit.
    const QMetaObject::Connection atQuit = connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
        endedBeforeQuit = run && run->hasEnded();
        exitCodeAtQuit = run ? run->ending().code : -1;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        watchdogFired = true;
        // After 60 s the loop is ended with 1, which fails the comparison with exec()'s result.
        QCoreApplication::exit(1);
    });
    watchdog.start(60000);

    // Returns 0 only when the application quit by itself once the run had ended.
    QCOMPARE(QApplication::exec(), 0);
    // The lambdas capture locals by reference, so the connection to qApp must not outlive them.
    disconnect(atQuit);
    QVERIFY(!watchdogFired);
    QVERIFY(consoleShownAfterMainClosed);
    QVERIFY(endedBeforeQuit);
    QCOMPARE(exitCodeAtQuit, 0);
}

QTEST_MAIN(EncoderRunTest)
#include "encoder_run_test.moc"
