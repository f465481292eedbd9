// The encoder's window: its output as it comes, its bar, its reason for a failure, Cancelar and
// Cerrar, Abrir carpeta, its place beside its owner and the program's life with it.
#include "console_test_base.h"

using namespace console_test;

class EncoderConsoleTest : public ConsoleTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void cleanupTestCase() { tearDownCase(); }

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
    void successOpensTheOutputsFolder_data();
    void successOpensTheOutputsFolder();
    void folderThatCannotBeShownIsNamed_data();
    void folderThatCannotBeShownIsNamed();
    void windowSitsBesideItsOwnerWithItsIcon();
    void programLivesUntilItsLastWindowIsClosed_data();
    void programLivesUntilItsLastWindowIsClosed();
};

void EncoderConsoleTest::consoleShowsOutputLiveAndHowItEnded_data()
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

void EncoderConsoleTest::consoleShowsOutputLiveAndHowItEnded()
{
    QFETCH(QByteArray, exitCode);
    QFETCH(QString, finalText);
    QFETCH(QString, status);
    qputenv(fake::kWaitFor, QFile::encodeName(go_));
    qputenv(fake::kExitCode, exitCode);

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

void EncoderConsoleTest::failureShowsTheEncodersReason_data()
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

void EncoderConsoleTest::failureShowsTheEncodersReason()
{
    QFETCH(QByteArray, exitCode);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QByteArray, standardError);
    QFETCH(QString, reason);
    qputenv(fake::kQuiet, "1");
    qputenv(fake::kExitCode, exitCode);
    qputenv(fake::kSignal, signal);
    qputenv(fake::kStdout, standardOutput);
    qputenv(fake::kStderr, standardError);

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
    int line = -1;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text() == reason)
            line = block.blockNumber();
    }
    QVERIFY(line >= 0);
    // The scroll to it may come with the layout's next pass.
    const auto firstShown = [edit] { return edit->cursorForPosition(QPoint(2, 2)).blockNumber(); };
    const auto lastShown = [edit] {
        return edit->cursorForPosition(QPoint(2, edit->viewport()->height() - 3)).blockNumber();
    };
    QTRY_VERIFY2(firstShown() <= line && line <= lastShown(),
                 qPrintable(QStringLiteral("line %1 not within the view's %2 to %3").arg(line).arg(firstShown()).arg(lastShown())));
}

void EncoderConsoleTest::closingTheConsoleStopsTheEncoder_data()
{
    QTest::addColumn<bool>("ignoresTerm");
    QTest::addColumn<int>("signal");
    QTest::newRow("ends on SIGTERM") << false << int(SIGTERM);
    QTest::newRow("ignores SIGTERM, killed after the grace period") << true << int(SIGKILL);
}

void EncoderConsoleTest::closingTheConsoleStopsTheEncoder()
{
    QFETCH(bool, ignoresTerm);
    QFETCH(int, signal);
    // The awaited file never comes: only the stop can end this run.
    qputenv(fake::kWaitFor, QFile::encodeName(go_));
    if (ignoresTerm)
        qputenv(fake::kIgnoreTerm, "1");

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

void EncoderConsoleTest::progressWhileRunning_data()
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

void EncoderConsoleTest::progressWhileRunning()
{
    QFETCH(QByteArray, form);
    QFETCH(bool, busy);
    QFETCH(QString, title);
    QFETCH(QString, timeLeft);
    QFETCH(QString, shown);
    qputenv(fake::kProgress, form);
    qputenv(fake::kWaitFor, QFile::encodeName(go_));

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

void EncoderConsoleTest::cancelStopsTheEncoderAndTurnsIntoCerrar_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::addColumn<bool>("ignoresTerm");
    QTest::addColumn<int>("signal");
    QTest::newRow("Cancelar, ends on SIGTERM") << false << false << int(SIGTERM);
    QTest::newRow("Cancelar, killed after the grace period") << false << true << int(SIGKILL);
    QTest::newRow("Esc, ends on SIGTERM") << true << false << int(SIGTERM);
}

void EncoderConsoleTest::cancelStopsTheEncoderAndTurnsIntoCerrar()
{
    QFETCH(bool, byEscape);
    QFETCH(bool, ignoresTerm);
    QFETCH(int, signal);
    qputenv(fake::kProgress, "nuxa");
    qputenv(fake::kWaitFor, QFile::encodeName(go_)); // never comes
    if (ignoresTerm)
        qputenv(fake::kIgnoreTerm, "1");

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

void EncoderConsoleTest::successOpensTheOutputsFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("output named") << QStringList{QStringLiteral("corto.wav"), QStringLiteral("corto.mp3")};
    // With no output name the encoder derives it, and the line ends with the input's name, which
    // must not be taken for what was written.
    QTest::newRow("output derived") << QStringList{QStringLiteral("corto.wav")};
}

void EncoderConsoleTest::successOpensTheOutputsFolder()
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
    // Once the opener is gone, its end has been handled: no note came of it.
    QTRY_VERIFY_WITH_TIMEOUT(nuxa::held::children().empty(), 10000);
    QCOMPARE(console->folderNoteText(), QString());
    QVERIFY(console->isVisible());
    console->close();
}

void EncoderConsoleTest::folderThatCannotBeShownIsNamed_data()
{
    QTest::addColumn<bool>("openerThere");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file manager") << true << QStringLiteral("no hay ningún programa que muestre carpetas en este escritorio");
    QTest::newRow("no xdg-open at all") << false << QStringLiteral("no se pudo ejecutar xdg-open: ");
}

// "Abrir carpeta" that shows nothing says so, and names the folder in full, for the user to copy;
// a second press that works takes the note away.

// "Abrir carpeta" that shows nothing says so, and names the folder in full, for the user to copy;
// a second press that works takes the note away.
void EncoderConsoleTest::folderThatCannotBeShownIsNamed()
{
    QFETCH(bool, openerThere);
    QFETCH(QString, reason);
    const QString folder = scratch_.filePath(QStringLiteral("carpeta sin gestor ñ"));
    QVERIFY(QDir().mkpath(folder));
    const QString output = folder + QStringLiteral("/salida.mp3");
    qputenv(fake::kQuiet, "1");
    qputenv(fake::kWriteLast, "1");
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

void EncoderConsoleTest::windowSitsBesideItsOwnerWithItsIcon()
{
    qputenv(fake::kWaitFor, QFile::encodeName(go_));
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

void EncoderConsoleTest::programLivesUntilItsLastWindowIsClosed_data()
{
    QTest::addColumn<bool>("closeConsoleWhileRunning");
    // The result stays on the screen after the end, until the user closes its window.
    QTest::newRow("console kept open") << false;
    // A console closed during the run stops the encoder; the program waits for it to end.
    QTest::newRow("console closed during the run") << true;
}

// The main window is closed while the encoder runs: neither the encoder nor its window go with it.

// The main window is closed while the encoder runs: neither the encoder nor its window go with it.
void EncoderConsoleTest::programLivesUntilItsLastWindowIsClosed()
{
    QFETCH(bool, closeConsoleWhileRunning);
    qputenv(fake::kWaitFor, QFile::encodeName(go_));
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

QTEST_MAIN(EncoderConsoleTest)
#include "encoder_console_test.moc"
