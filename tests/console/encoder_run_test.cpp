// The encoder's run as a process: its arguments, its folder, how it ends, how it fails to start,
// and a cancel of the real encoder.
#include "console_test_base.h"

using namespace console_test;

class EncoderRunTest : public ConsoleTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void cleanupTestCase() { tearDownCase(); }

    void argumentsArriveByteForByte_data();
    void argumentsArriveByteForByte();
    void runsInTheWorkingDirectory();
    void endedComesOnceForEveryEnding_data();
    void endedComesOnceForEveryEnding();
    void startFailuresGiveTheReason_data();
    void startFailuresGiveTheReason();
    void cancelledRealEncoderLeavesNoFile();
    void endlessOutputIsKeptBounded();
    void deletingARunningRunEndsItQuietly();
};

// Each row is one file name holding characters that a shell would split, expand, run or read as an
// option; the test passes it as a single argument and checks it reaches the program unchanged.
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

// Goes through the same path as a typed command line: split by nuxa::splitArguments, started with
// startEncoder, then checked against the record the started program leaves behind.
void EncoderRunTest::argumentsArriveByteForByte()
{
    QFETCH(QString, name);
    // As the window passes them: the quoted line split into arguments.
    const QByteArray line = "-b 128 -h \"" + name.toUtf8() + "\" \"salida final.mp3\"";
    QStringList arguments;
    // The QCOMPARE below shows the splitter's rules: double quotes keep blanks inside one argument
    // and are themselves removed, and every character of the name, dollar, backquote or backslash
    // included, is kept as is.
    for (const std::string& argument : nuxa::splitArguments(line.toStdString()))
        arguments << QString::fromStdString(argument);
    QCOMPARE(arguments, (QStringList{QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-h"), name,
                                     QStringLiteral("salida final.mp3")}));

    EncoderRun* run = startEncoder(arguments, programFolder_);
    QVERIFY(run);
    // The spy is connected after startEncoder returns, so the end must still come as a signal
    // afterwards and not only during the start.
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));

    // The record is expected to be NUL-separated fields: first the canonical working folder as a
    // local 8-bit file name, then each argument in UTF-8, each field ending in a NUL.
    QByteArray expected = QFile::encodeName(QFileInfo(programFolder_).canonicalFilePath()) + '\0';
    for (const QString& argument : arguments)
        expected += argument.toUtf8() + '\0';
    QCOMPARE(readRecord(), expected);
    // A "hecho" file would only exist if some shell had run the "$(touch hecho)" substitution in
    // the row's name.
    QVERIFY(!QFile::exists(programFolder_ + QStringLiteral("/hecho")));
}

void EncoderRunTest::runsInTheWorkingDirectory()
{
    // The blanks and the ñ make sure the working folder is handed over as a path, not as text to
    // be split or re-encoded.
    const QString folder = scratch_.filePath(QStringLiteral("trabajo con blancos y ñ"));
    QVERIFY(QDir().mkpath(folder));
    EncoderRun* run = startEncoder({QStringLiteral("tema.wav")}, folder);
    QVERIFY(run);
    QSignalSpy ended(run, &EncoderRun::ended);
    QVERIFY(ended.wait(30000));
    const QByteArray record = readRecord();
    // Only the first NUL-terminated field of the record is the working folder; both sides are
    // canonical, so links in the scratch path do not make them differ.
    QCOMPARE(record.left(record.indexOf('\0')), QFile::encodeName(QFileInfo(folder).canonicalFilePath()));
}

// Rows with an empty signal column expect Kind::Exited with the exit code as code; the SIGKILL and
// SIGTERM rows expect Kind::Signalled with the signal number as code, and each row gives the exact
// status text.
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
    // Set before the start so the fake encoder's exit code, signal and sleep are already in place
    // when its process is launched.
    qputenv(fake::kExitCode, exitCode);
    qputenv(fake::kSignal, signal);
    qputenv(fake::kSleepMs, sleep);

    // QPointer turns null once the run object is deleted, which is how the end of this test sees
    // the run go away.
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
    // Once ended, the run no longer counts as alive even though its object and window still exist.
    QCOMPARE(EncoderRun::aliveCount(), 0);
    // A failure reads in red at a glance; a success in the window's own colour.
    const QLabel* statusLabel = nullptr;
    // The status label is found only by its text, so it has to show exactly the expected status
    // string.
    for (const QLabel* label : run->console()->findChildren<QLabel*>()) {
        if (label->text() == status)
            statusLabel = label;
    }
    QVERIFY(statusLabel);
    // Red is exactly 0xB0,0,0; any ending but an exit with code 0 must use it, so "exit code 3" is
    // red while "done at once" is not.
    const bool red = statusLabel->palette().color(QPalette::WindowText) == QColor(0xB0, 0x00, 0x00);
    QCOMPARE(red, !(kind == nuxa::RunEnding::Kind::Exited && code == 0));

    // The window stays after the end, and the run with it, until the user closes the window.
    QVERIFY(run->console()->isVisible());
    // Pending events run first, so the run still existing afterwards does not depend on when
    // queued work happens.
    QCoreApplication::processEvents();
    QVERIFY(run);
    run->console()->close();
    // Closing the console is what must lead to the run's deletion; QTRY keeps processing events
    // for up to 30 seconds until the pointer is null.
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
    // Over the whole life of the run, from start to deletion, ended came exactly once.
    QCOMPARE(ended.count(), 1);
}

void EncoderRunTest::startFailuresGiveTheReason_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("reason");

    const QString folder = scratch_.filePath(QStringLiteral("fallos"));
    // A folder that is named like a program, to see what a start attempt on a directory reports.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/carpeta.exe")));

    // Root runs programs it may not read, but never one without any execute bit.
    const QString notExecutable = folder + QStringLiteral("/sin permiso.exe");
    // A copy of the fake encoder with read and write bits only, so it is a real program that may
    // not be executed.
    QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), notExecutable));
    QVERIFY(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                     | QFile::ReadOther));

    // Plain text marked executable for everyone: the start gets past permissions and is then
    // refused as not a program.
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
    // A program that does exist but a working folder that does not; the reason must name the
    // folder, not the program.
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
    // Exactly one startFailed with the full reason, program path and system message included, and
    // exactly one ended after it.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.constFirst().constFirst().toString(), reason);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(EncoderRun::aliveCount(), 0);
    // No record file means no program got as far as running and writing one.
    QVERIFY(!QFile::exists(record_));
    // Nothing was shown, and the run goes away by itself.
    for (EncoderConsole* console : openConsoles())
        QVERIFY(!console->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 30000);
    QVERIFY(openConsoles().isEmpty());
}

void EncoderRunTest::cancelledRealEncoderLeavesNoFile()
{
    const QString folder = scratch_.filePath(QStringLiteral("cancelado"));
    QVERIFY(QDir().mkpath(folder));
    const QString input = folder + QStringLiteral("/tema largo.wav");
    QVERIFY(writeWav(input, 60));
    const QString output = folder + QStringLiteral("/tema largo.mp3");

    // The real encoder, held still from its start and let go a few milliseconds at a time.
    QPointer<EncoderRun> run = EncoderRun::start(heldLauncher(QStringLiteral(NUXA_ENCODER_EXE)),
                                                 {QStringLiteral("-b"), QStringLiteral("128"), input, output},
                                                 folder, input, output, nullptr);
    QSignalSpy ended(run, &EncoderRun::ended);
    EncoderConsole* console = run->console();
    // Waits until exactly one held child named Nuxa.exe exists, then takes its process id to drive
    // it by hand.
    QTRY_COMPARE_WITH_TIMEOUT(int(nuxa::held::heldChildren("Nuxa.exe").size()), 1, 30000);
    const pid_t encoder = nuxa::held::heldChildren("Nuxa.exe").front();
    QVERIFY(nuxa::held::pinToTwoCores(encoder));
    // Until its status line has come: the encode is under way, the output being written.
    while (bar(console)->maximum() != 100 && !nuxa::held::hasEnded(encoder)) {
        // Lets the stopped encoder run for a short step, then processes events so the console can
        // read its output and update the bar.
        QVERIFY(nuxa::held::step(encoder));
        QCoreApplication::processEvents();
    }
    QVERIFY2(!nuxa::held::hasEnded(encoder), "the encoder ended before its first status line");
    // While encoding, the window title starts with the percentage and ends with the program and
    // input names.
    QVERIFY(console->windowTitle().endsWith(QLatin1String(" % - Nuxa.exe - tema largo.wav")));
    QVERIFY(!run->hasEnded());
    QTest::mouseClick(button(console, QStringLiteral("Cancelar")), Qt::LeftButton);
    // The held encoder is stopped, so the SIGTERM sent by Cancelar stays pending; only after it is
    // seen pending does SIGCONT let the process receive it.
    QTRY_VERIFY_WITH_TIMEOUT(nuxa::held::signalPending(encoder, SIGTERM), 30000);
    kill(encoder, SIGCONT);
    QVERIFY(ended.wait(30000));
    // A cancelled ending is never a success, and the bar stops short of 100.
    QVERIFY(run->ending().cancelled);
    QVERIFY(!run->ending().succeeded());
    QVERIFY(bar(console)->value() < 100);
    // Only the input remains: no partial MP3 and no hidden leftover file next to it.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("tema largo.wav")});
    QVERIFY(console->outputText().contains(QLatin1String("Cancelado")));
    QVERIFY(!button(console, QStringLiteral("Abrir carpeta")));
    console->close();
}

void EncoderRunTest::endlessOutputIsKeptBounded()
{
    EncoderConsole console(QStringLiteral("Nuxa.exe"), QStringLiteral("tema.wav"));
    // A foreign encoder that prints megabytes and never ends its line.
    QByteArray all;
    // 6291456 / 26 gives 241979 copies of the alphabet, 6291454 bytes, fed below in 96 chunks of
    // up to 65536 bytes with no newline anywhere.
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
    // The rows joined back together must equal the tail of the input, so nothing inside the kept
    // part was lost or reordered.
    QCOMPARE(joined, QString::fromLatin1(all.right(joined.size())));
    // Text with no line end wraps at rowWidth: every row but the last is exactly that wide.
    for (qsizetype i = 0; i + 1 < rows.size(); ++i)
        QCOMPARE(rows.at(i).size(), width);
    // Still a console afterwards: a line end and a status line read as before.
    console.appendOutput("\nTramas 5/10  50,0 %  1,0x  quedan 0:05");
    QCOMPARE(bar(&console)->value(), 50);
    QVERIFY(console.outputText().endsWith(QLatin1String("\nTramas 5/10  50,0 %  1,0x  quedan 0:05")));
}

void EncoderRunTest::deletingARunningRunEndsItQuietly()
{
    // kWaitFor is set to go_, which this test never creates, so the run is still alive when it is
    // deleted, as aliveCount of 1 confirms.
    qputenv(fake::kWaitFor, QFile::encodeName(go_));
    EncoderRun* run = startEncoder({QStringLiteral("tema.wav")}, programFolder_);
    QVERIFY(run);
    QCOMPARE(EncoderRun::aliveCount(), 1);
    // Only messages logged after this point are compared, so deleting the running run must log
    // nothing at all.
    const qsizetype messagesBefore = capturedMessages.size();
    delete run;
    QCOMPARE(EncoderRun::aliveCount(), 0);
    QVERIFY(openConsoles().isEmpty());
    QCOMPARE(capturedMessages.mid(messagesBefore), QStringList());
}

QTEST_MAIN(EncoderRunTest)
#include "encoder_run_test.moc"
