// The start button: its checks, the encoder started with the line's arguments, and a wait that keeps
// the window working. A stand-in program plays the encoder.
#include "app/application.h"
#include "console/encoder_console.h"
#include "console/encoder_run.h"
#include "window_fixture.h"
#include "../run/fake_encoder_settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <QTimer>

#include <functional>
#include <optional>

namespace fake = nuxa::fake_encoder;

namespace {

// The exact texts the window hands to the desktop. The tests compare the recorded questions and
// messages with them, so any change of wording must be matched here.
const QString kNoEncoder = QStringLiteral("No se encuentra el archivo Nuxa.exe");
const QString kNoInput = QStringLiteral("El archivo no existe o la ruta especificada no es válida");
const QString kOverwrite = QStringLiteral("El archivo de salida ya existe. ¿Lo sobreescribo?");
const QString kQuote = QStringLiteral("El nombre de un archivo no puede contener comillas (\")");

void touch(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

// What the stand-in recorded: its working directory, then its arguments.
QStringList record(const QString& path)
{
    // The file holds NUL-terminated fields. For example, "dir\0-b\0128\0" splits into "dir", "-b",
    // "128" and an empty last field, and that empty field is dropped. A missing file gives an
    // empty list, which is what a run that never started leaves.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList fields;
    for (const QByteArray& field : file.readAll().split('\0'))
        fields << QString::fromUtf8(field);
    fields.removeLast(); // after the last NUL
    return fields;
}

// Runs `action` once the event loop runs, from inside whatever wait is going on then.
void soon(const std::function<void()>& action)
{
    // A zero-delay single shot fires in whichever event loop runs next, for example the modal loop
    // of a message box opened right after.
    QTimer::singleShot(0, qApp, action);
}

// Runs `action` from inside the start button's wait, once `runs` encoders are running. (Starting
// one spins a short loop of its own, in which the action must not run yet.)
void whileRunning(int runs, const std::function<void()>& action)
{
    // Polls every 5 ms, on a timer owned by qApp. The timer stops and is scheduled for deletion
    // before `action` runs. That way an action that spins its own loop (QTRY_*, or a nested click)
    // cannot set it off again. Actions capture test locals by reference, and they run inside the
    // click that starts the wait.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, runs, action] {
        if (EncoderRun::aliveCount() != runs)
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(5);
}

} // namespace

class LaunchTest : public QObject {
    Q_OBJECT

private:
    // A new fixture is made for each test in init() and destroyed in cleanup(), only after every
    // encoder has ended.
    std::unique_ptr<WindowFixture> f_;
    // Kept optional so it can be created in init() and released in cleanup(), after the fixture.
    std::optional<nuxa::fake_encoder::SettingsGuard> fakeSettings_;
    // The file the encoder writes its record to, through fake::kRecord. `go_` is the file whose
    // creation ends a run that waits through fake::kWaitFor.
    QString record_;
    QString go_;

    TForm1& openWindow()
    {
        TForm1& w = f_->open();
        w.show();
        return w;
    }
    // Puts the program built at NUXA_FAKE_ENCODER into the program folder as Nuxa.exe and adds the
    // owner-execute bit so it can be started.
    void installEncoder()
    {
        const QString encoder = QDir(f_->programFolder()).filePath(QStringLiteral("Nuxa.exe"));
        QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), encoder));
        QVERIFY(QFile::setPermissions(encoder, QFile::permissions(encoder) | QFile::ExeOwner));
    }
    // A path inside the work folder. checks() shows that this folder is the current directory
    // during the test.
    QString work(const QString& name) const { return QDir(f_->workFolder()).filePath(name); }

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void init()
    {
        f_ = std::make_unique<WindowFixture>();
        fakeSettings_.emplace();
        record_ = work(QStringLiteral("registro"));
        go_ = work(QStringLiteral("adelante"));
        qputenv(fake::kRecord, QFile::encodeName(record_));
        qputenv(fake::kQuiet, "1");
    }

    // `go_` is created first so any run still waiting can finish. Then the consoles are closed and
    // the test waits up to 30 s for no live runs. Only then are the fixture and the settings guard
    // released.
    void cleanup()
    {
        touch(go_);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<EncoderConsole*>(window))
                window->close();
        }
        QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
        f_.reset();
        fakeSettings_.reset();
    }

    // The rows show the order of the checks. The encoder is checked first, so a missing one brings
    // no question even when the output exists. Next comes the overwrite question: "no" ends
    // everything silently, and "yes" can still be followed by an input message. Turning Verificar
    // off skips the question. A folder and a pipe named like the input each get their own message.
    void checks_data()
    {
        QTest::addColumn<QString>("encoder");   // "file", "missing" or "folder"
        QTest::addColumn<QString>("input");     // "file", "none", "folder" or "pipe"
        QTest::addColumn<bool>("outputExists");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("ran");

        const QStringList asked{kOverwrite};
        QTest::newRow("no encoder: not even the question") << "missing" << "file" << true << true << QList<bool>{}
                                                            << QStringList{} << QStringList{kNoEncoder} << false;
        QTest::newRow("a folder named Nuxa.exe") << "folder" << "file" << false << true << QList<bool>{}
                                                 << QStringList{} << QStringList{kNoEncoder} << false;
        QTest::newRow("no input") << "file" << "none" << false << true << QList<bool>{} << QStringList{}
                                  << QStringList{kNoInput} << false;
        QTest::newRow("new output: no question") << "file" << "file" << false << true << QList<bool>{}
                                                 << QStringList{} << QStringList{} << true;
        QTest::newRow("existing output, yes") << "file" << "file" << true << true << QList<bool>{true} << asked
                                              << QStringList{} << true;
        QTest::newRow("existing output, no: nothing at all") << "file" << "file" << true << true << QList<bool>{false}
                                                             << asked << QStringList{} << false;
        QTest::newRow("existing output, yes, then no input") << "file" << "none" << true << true << QList<bool>{true}
                                                             << asked << QStringList{kNoInput} << false;
        QTest::newRow("a folder of the input's name") << "file" << "folder" << false << true << QList<bool>{}
                                                      << QStringList{}
                                                      << QStringList{QStringLiteral("\"tema.wav\" es una carpeta, no un archivo de audio")}
                                                      << false;
        QTest::newRow("a pipe of the input's name")
            << "file" << "pipe" << false << true << QList<bool>{} << QStringList{}
            << QStringList{QStringLiteral("\"tema.wav\" no es un archivo normal, sino una tubería o un dispositivo")}
            << false;
        QTest::newRow("warning switched off: no question") << "file" << "file" << true << false << QList<bool>{}
                                                           << QStringList{} << QStringList{} << true;
    }

    void checks()
    {
        QFETCH(QString, encoder);
        QFETCH(QString, input);
        QFETCH(bool, outputExists);
        QFETCH(bool, verify);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, messages);
        QFETCH(bool, ran);

        if (encoder == QLatin1String("file"))
            installEncoder();
        else if (encoder == QLatin1String("folder"))
            QVERIFY(QDir(f_->programFolder()).mkdir(QStringLiteral("Nuxa.exe")));
        if (input == QLatin1String("file"))
            touch(work(QStringLiteral("tema.wav")));
        else if (input == QLatin1String("folder"))
            QVERIFY(QDir(f_->workFolder()).mkdir(QStringLiteral("tema.wav")));
        else if (input == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(work(QStringLiteral("tema.wav"))).constData(), 0600), 0);
        if (outputExists)
            touch(work(QStringLiteral("tema.mp3")));
        // The queued answers that the fixture's desktop gives, in order, to each confirmation
        // question.
        f_->desktop->answers.assign(answers.begin(), answers.end());

        TForm1& w = openWindow();
        w.Verificar->setChecked(verify);
        // Relative names, checked from the current directory of the moment.
        w.Entrada->setText(QStringLiteral("tema.wav"));
        w.Salida->setText(QStringLiteral("tema.mp3"));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);

        // The questions asked and the messages shown, in order. The record file exists only if an
        // encoder was started.
        QCOMPARE(f_->desktop->questions, questions);
        QCOMPARE(f_->desktop->messages, messages);
        QCOMPARE(QFile::exists(record_), ran);
        QVERIFY(w.Comenzar->isEnabled());
        // The program keeps its current directory: only the encoder works in the program's folder.
        QCOMPARE(QDir::currentPath(), f_->workFolder());
    }

    void optionsTheEncoderWouldRefuseAreRefusedBeforeTheStart_data()
    {
        // A complete settings file with CRLF lines. Each row changes one key. "UtVBR=1" does not
        // contain "VBR=4", so the second replace touches only the VBR line. "Bitrate=08" is
        // expected to start the encoder. An empty Formato still gives "-m j" on the line.
        const QByteArray defaults = "Bitrate=128\r\nFrecuencia=48\r\nFormato=J-Stereo\r\nUtVBR=0\r\nVBR=4\r\n"
                                    "Psico=1\r\nFiltro=1\r\nVerificar=1\r\nWave=0\r\nCambiarExtension=0\r\n"
                                    "Desenfatizar=0\r\nDesenf=n\r\n";
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("message"); // empty: the encoder runs
        QTest::newRow("VBR on, no quality") << QByteArray(defaults).replace("UtVBR=0", "UtVBR=1").replace("VBR=4", "VBR=")
                                            << "Falta la calidad del VBR: elíjala en la lista «Calidad».";
        QTest::newRow("VBR off, no quality") << QByteArray(defaults).replace("VBR=4", "VBR=") << "";
        QTest::newRow("de-emphasis on, no mode")
            << QByteArray(defaults).replace("Desenfatizar=0", "Desenfatizar=1").replace("Desenf=n", "Desenf=")
            << "Falta el modo de desenfatizado: elíjalo en la lista junto a «Desenfatizar».";
        QTest::newRow("de-emphasis off, no mode") << QByteArray(defaults).replace("Desenf=n", "Desenf=") << "";
        QTest::newRow("bitrate in no table") << QByteArray(defaults).replace("Bitrate=128", "Bitrate=100")
                                             << "El bitrate «100» no es ninguno de los de su barra: elíjalo con ella.";
        QTest::newRow("frequency in no table") << QByteArray(defaults).replace("Frecuencia=48", "Frecuencia=47")
                                               << "La frecuencia «47» no es ninguna de las de su barra: elíjala con ella.";
        QTest::newRow("leading zero of a table value") << QByteArray(defaults).replace("Bitrate=128", "Bitrate=08") << "";
        QTest::newRow("no format: the line says j") << QByteArray(defaults).replace("Formato=J-Stereo", "Formato=") << "";
    }

    // A hand-written settings file can leave a switch without a value the encoder takes: the window
    // says which control to set instead of starting an encoder that can only refuse.
    void optionsTheEncoderWouldRefuseAreRefusedBeforeTheStart()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, message);
        installEncoder();
        touch(work(QStringLiteral("tema.wav")));
        f_->writeSettings(settings);
        TForm1& w = openWindow();
        QVERIFY(f_->desktop->messages.isEmpty());
        w.Entrada->setText(work(QStringLiteral("tema.wav")));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(f_->desktop->messages, message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(QFile::exists(record_), message.isEmpty());
        QVERIFY(f_->desktop->questions.isEmpty());
        QVERIFY(w.Comenzar->isEnabled());
    }

    // Names that a shell would split, expand or run, or that an encoder would read as a switch.
    // Also characters that plain text hands back as others. Each must arrive as one unchanged
    // argument.
    void argumentsReachTheEncoderWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << "mi  tema .wav";
        QTest::newRow("command substitution") << "$(touch pwned).wav";
        QTest::newRow("semicolon") << "a;echo b.wav";
        QTest::newRow("apostrophe and star") << "l'été *.wav";
        QTest::newRow("utf-8") << "canción ñandú 日本.wav";
        QTest::newRow("leading dash") << "-nopsy.wav";
        QTest::newRow("backslashes") << "a\\b\\.wav";
        // Characters that a text document gives back as others: the line must reach the encoder as built.
        QTest::newRow("no-break space") << QStringLiteral("x\u00A0y.wav");
        QTest::newRow("line separator") << QStringLiteral("x\u2028y.wav");
        QTest::newRow("paragraph separator") << QStringLiteral("x\u2029y.wav");
        QTest::newRow("carriage return") << QStringLiteral("x\ry.wav");
        QTest::newRow("byte order mark") << QStringLiteral("\uFEFFtema.wav");
        QTest::newRow("tab") << QStringLiteral("x\ty.wav");
        QTest::newRow("combining accent") << QStringLiteral("cancio\u0301n.wav");
        // Only the line's leading "Nuxa.exe " is the encoder's name; the ones in a name stay.
        QTest::newRow("holds the encoder's name") << QStringLiteral("Nuxa.exe tema.wav");
        QTest::newRow("holds the encoder's name twice") << QStringLiteral("Nuxa.exe Nuxa.exe .wav");
    }

    void argumentsReachTheEncoderWhole()
    {
        QFETCH(QString, name);
        installEncoder();
        const QString input = work(name);
        touch(input);
        TForm1& w = openWindow();
        w.Entrada->setText(input);
        w.Salida->setText(input + QStringLiteral(".mp3"));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);

        // The first field is the encoder's working directory, the program folder. Then come the
        // eight fields of the default options, then the input and output exactly as typed.
        const QStringList expected{f_->programFolder(), QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-m"),
                                   QStringLiteral("j"), QStringLiteral("-d"), QStringLiteral("48"), QStringLiteral("-lpf"),
                                   QStringLiteral("on"), input, input + QStringLiteral(".mp3")};
        QCOMPARE(record(record_), expected);
        // `$(touch pwned)` would create a file named pwned if a shell read the line. Its absence
        // from both folders shows that no shell did.
        QVERIFY(!QFile::exists(QDir(f_->programFolder()).filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(work(QStringLiteral("pwned"))));
        QVERIFY(f_->desktop->errors.isEmpty());
    }

    // A name that differs from a file on disk only by a no-break space names another file: the
    // checks and the encoder both see the name as typed.
    void nameDifferingOnlyByANoBreakSpace()
    {
        installEncoder();
        const QString input = work(QStringLiteral("x\u00A0y.wav"));
        const QString output = work(QStringLiteral("x\u00A0y.mp3"));
        touch(input);
        touch(work(QStringLiteral("x y.mp3")));
        TForm1& w = openWindow();
        w.Entrada->setText(input);
        w.Salida->setText(output);
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);

        QVERIFY(f_->desktop->questions.isEmpty());
        QVERIFY(f_->desktop->messages.isEmpty());
        QCOMPARE(record(record_).mid(9), (QStringList{input, output}));
    }

    void relativeNamesMeanTheFilesOfTheCurrentFolder_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("plain names") << "tema.wav" << "tema.mp3";
        QTest::newRow("in a subfolder") << "sub/tema.wav" << "sub/tema.mp3";
        QTest::newRow("names that look like switches") << "-h" << "-nopsy";
        QTest::newRow("a name with a dot folder") << "./tema.wav" << "./sub/../tema.mp3";
    }

    // Started from a folder other than its own, the program checks and encodes the same files,
    // run after run; a namesake of the output in the program's folder is never touched.
    void relativeNamesMeanTheFilesOfTheCurrentFolder()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        installEncoder();
        qputenv(fake::kWriteLast, "1");
        QVERIFY(QDir(f_->workFolder()).mkpath(QStringLiteral("sub")));
        touch(work(input));
        const QString namesake = QDir(f_->programFolder()).filePath(output);
        QVERIFY(QDir(f_->programFolder()).mkpath(QStringLiteral("sub")));
        {
            QFile file(namesake);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("no tocar\n");
        }
        // Relative names are joined to the work folder without being normalised, so
        // "./sub/../tema.mp3" reaches the encoder as written after the folder.
        const QString absoluteInput = f_->workFolder() + QLatin1Char('/') + input;
        const QString absoluteOutput = f_->workFolder() + QLatin1Char('/') + output;
        const QStringList expected{f_->programFolder(), QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-m"),
                                   QStringLiteral("j"), QStringLiteral("-d"), QStringLiteral("48"), QStringLiteral("-lpf"),
                                   QStringLiteral("on"), absoluteInput, absoluteOutput};

        TForm1& w = openWindow();
        w.Entrada->setText(input);
        w.Salida->setText(output);
        const QString line = w.Mensajes->toPlainText();
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QVERIFY(f_->desktop->questions.isEmpty());
        QVERIFY(f_->desktop->messages.isEmpty());
        QCOMPARE(record(record_), expected);
        QVERIFY(line.endsWith(QLatin1Char('"') + input + QStringLiteral("\" \"") + output + QLatin1Char('"')));
        // The line in Mensajes keeps the relative names and is not rewritten by the run.
        QCOMPARE(w.Mensajes->toPlainText(), line);

        // The second run looks at the file the first one wrote, and writes it again.
        QVERIFY(QFile::remove(record_));
        // The first run wrote tema.mp3, so the second run asks to overwrite it; queuing `true`
        // answers "yes".
        f_->desktop->answers = {true};
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(f_->desktop->questions, QStringList{kOverwrite});
        QCOMPARE(record(record_), expected);

        QFile written(work(output));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("codificado\n"));
        QFile kept(namesake);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("no tocar\n"));
    }

    void emptyOutputAsksAboutTheNameTheEncoderWrites_data()
    {
        QTest::addColumn<bool>("riffWave");
        QTest::newRow("mp3") << false;
        // Our encoder keeps ".mp3" for a RIFF/WAVE output too.
        QTest::newRow("riff wave") << true;
    }

    // With Salida empty, the question is about tema.mp3 whether or not Wave is checked. The answer
    // queue is empty here, and that counts as "&No", so nothing runs. Once tema.mp3 is removed, no
    // new question comes, and the encoder's last argument is the input, so no output name is
    // passed.
    void emptyOutputAsksAboutTheNameTheEncoderWrites()
    {
        QFETCH(bool, riffWave);
        installEncoder();
        touch(work(QStringLiteral("tema.wav")));
        touch(work(QStringLiteral("tema.mp3")));
        TForm1& w = openWindow();
        w.Wave->setChecked(riffWave);
        w.Entrada->setText(QStringLiteral("tema.wav"));
        QVERIFY(w.Salida->text().isEmpty());
        QTest::mouseClick(w.Comenzar, Qt::LeftButton); // "&No"
        QCOMPARE(f_->desktop->questions, QStringList{kOverwrite});
        QVERIFY(!QFile::exists(record_));

        QVERIFY(QFile::remove(work(QStringLiteral("tema.mp3"))));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(f_->desktop->questions.size(), 1);
        QCOMPARE(record(record_).last(), work(QStringLiteral("tema.wav")));
    }

    void quoteInANameIsRefused()
    {
        installEncoder();
        const QString input = work(QStringLiteral("con \"comillas\".wav"));
        touch(input);
        TForm1& w = openWindow();
        w.Entrada->setText(input);
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(f_->desktop->messages, QStringList{kQuote});
        QVERIFY(!QFile::exists(record_));
        QVERIFY(w.Comenzar->isEnabled());
    }

    // Two ways the start can fail: a file without execute permission, and an executable file that
    // is not a program. Either way exactly one non-empty error must be reported and the button
    // must come back on.
    void startThatFailsShowsTheReason_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("executable");
        QTest::newRow("no permission to run") << QByteArray("#!/bin/sh\n") << false;
        QTest::newRow("not a program") << QByteArray("esto no es un programa\n") << true;
    }

    void startThatFailsShowsTheReason()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, executable);
        const QString encoder = QDir(f_->programFolder()).filePath(QStringLiteral("Nuxa.exe"));
        {
            QFile file(encoder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // Replaces all permission bits: owner read only, or owner read and execute.
        QVERIFY(QFile::setPermissions(encoder, executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner));
        touch(work(QStringLiteral("tema.wav")));
        TForm1& w = openWindow();
        w.Entrada->setText(work(QStringLiteral("tema.wav")));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(f_->desktop->errors.size(), 1);
        QVERIFY(!f_->desktop->errors.constFirst().isEmpty());
        QVERIFY(w.Comenzar->isEnabled());
    }

    void windowWorksWhileTheEncoderRuns()
    {
        installEncoder();
        // fake::kWaitFor keeps the run alive until `go_` exists. kQuiet, set in init(), is removed
        // for this test.
        qputenv(fake::kWaitFor, QFile::encodeName(go_));
        qunsetenv(fake::kQuiet);
        touch(work(QStringLiteral("tema.wav")));
        TForm1& w = openWindow();
        w.Entrada->setText(work(QStringLiteral("tema.wav")));

        bool sawRun = false;
        whileRunning(1, [&] {
            // Inside the wait: the button is off, the encoder's window is up, options still rebuild the line.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record_), 20000);
            sawRun = !w.Comenzar->isEnabled();
            EncoderConsole* console = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<EncoderConsole*>(window))
                    console = candidate;
            }
            QVERIFY(console);
            QCOMPARE(console->windowTitle(), QStringLiteral("Nuxa.exe - tema.wav"));
            QTest::mouseClick(w.Psico, Qt::LeftButton);
            QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -nopsy")));
            touch(go_);
        });
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);

        QVERIFY(sawRun);
        QVERIFY(w.Comenzar->isEnabled());
        QCOMPARE(EncoderRun::aliveCount(), 0);
        // The run that was started keeps the arguments of its own moment.
        QVERIFY(!record(record_).contains(QStringLiteral("-nopsy")));
    }

    void secondRunNestedInTheFirst()
    {
        installEncoder();
        qputenv(fake::kWaitFor, QFile::encodeName(go_));
        touch(work(QStringLiteral("uno.wav")));
        touch(work(QStringLiteral("dos.wav")));
        TForm1& w = openWindow();
        w.Entrada->setText(work(QStringLiteral("uno.wav")));

        bool secondReturnedWhileFirstRuns = false;
        // Inside the first run's wait, a second input is set, fake::kWaitFor is emptied and the
        // record is redirected to a second file. This lets the nested run end at once without
        // overwriting the first record. The nested click must return while the first encoder is
        // still alive (count 1).
        whileRunning(1, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record_), 20000);
            // A new input name enables the button in the middle of the run.
            w.Entrada->setText(work(QStringLiteral("dos.wav")));
            QVERIFY(w.Comenzar->isEnabled());
            qputenv(fake::kWaitFor, "");
            qputenv(fake::kRecord, QFile::encodeName(record_ + QStringLiteral("2")));
            QTest::mouseClick(w.Comenzar, Qt::LeftButton);
            // The second run has ended; the first still waits for its own encoder.
            secondReturnedWhileFirstRuns = QFile::exists(record_ + QStringLiteral("2")) && EncoderRun::aliveCount() == 1;
            QVERIFY(w.Comenzar->isEnabled());
            touch(go_);
        });
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);

        QVERIFY(secondReturnedWhileFirstRuns);
        QCOMPARE(record(record_).last(), work(QStringLiteral("uno.wav")));
        QCOMPARE(record(record_ + QStringLiteral("2")).last(), work(QStringLiteral("dos.wav")));
        QCOMPARE(EncoderRun::aliveCount(), 0);
    }

    void closingTheWindowLeavesTheEncoderRunning()
    {
        installEncoder();
        qputenv(fake::kWaitFor, QFile::encodeName(go_));
        const QString stamp = work(QStringLiteral("fin"));
        qputenv(fake::kExitStamp, QFile::encodeName(stamp));
        touch(work(QStringLiteral("tema.wav")));
        TForm1& w = openWindow();
        w.Entrada->setText(work(QStringLiteral("tema.wav")));

        bool stillRunningAfterClose = false;
        whileRunning(1, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record_), 20000);
            // Closing the window during the run hides it and writes NuxaGUI.ini in the program
            // folder, while the encoder stays alive.
            QVERIFY(w.close());
            QVERIFY(!w.isVisible());
            QVERIFY(QFile::exists(QDir(f_->programFolder()).filePath(QStringLiteral("NuxaGUI.ini"))));
            stillRunningAfterClose = EncoderRun::aliveCount() == 1 && !QFile::exists(stamp);
            touch(go_);
        });
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);

        QVERIFY(stillRunningAfterClose);
        QVERIFY(QFile::exists(stamp)); // the encoder ran to its own end
    }

    // Space on the focused button runs the encoder; at the end the focus is on the button again, so a
    // second Space runs it again rather than typing over the input's name.
    void focusComesBackToTheButtonAfterARun()
    {
        installEncoder();
        const QString input = work(QStringLiteral("tema.wav"));
        touch(input);
        TForm1& w = openWindow();
        // The window must be active for setFocus and the Space key to reach Comenzar.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Entrada->setText(input);
        w.Comenzar->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), w.Comenzar);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(QFile::exists(record_));
        QCOMPARE(w.focusWidget(), w.Comenzar);
        QVERIFY(!w.Entrada->hasSelectedText());

        // Back in the main window, the user presses Space again.
        QVERIFY(QFile::remove(record_));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), w.Comenzar);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(w.Entrada->text(), input);
        QCOMPARE(record(record_).last(), input);
        QCOMPARE(w.focusWidget(), w.Comenzar);
    }

    // The focus the user moved during the run stays where the user put it.
    void focusMovedDuringTheRunStaysPut()
    {
        installEncoder();
        qputenv(fake::kWaitFor, QFile::encodeName(go_));
        const QString input = work(QStringLiteral("tema.wav"));
        touch(input);
        TForm1& w = openWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Entrada->setText(input);
        w.Comenzar->setFocus(Qt::TabFocusReason);
        // The focus is moved to Salida inside the wait. After the run it must still be there, and
        // not taken back to Comenzar.
        whileRunning(1, [&] {
            w.Salida->setFocus(Qt::MouseFocusReason);
            touch(go_);
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(QFile::exists(record_));
        QCOMPARE(w.focusWidget(), w.Salida);
    }

    // The real question box: "&Sí" comes first and is the default; Esc and the close box answer "&No".
    void overwriteQuestionBox_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Enter takes the default") << "enter" << true;
        QTest::newRow("Esc") << "escape" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("click No") << "no" << false;
    }

    void overwriteQuestionBox()
    {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        bool checked = false;
        soon([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Confirmación"));
            QCOMPARE(box->icon(), QMessageBox::Question);
            QCOMPARE(box->text(), kOverwrite);
            const QList<QAbstractButton*> buttons = box->buttons();
            QCOMPARE(buttons.size(), 2);
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Sí"));
            // Laid out "&Sí" then "&No", whatever the desktop's habit.
            QAbstractButton* yes = buttons.at(0)->text() == QStringLiteral("&Sí") ? buttons.at(0) : buttons.at(1);
            QAbstractButton* no = yes == buttons.at(0) ? buttons.at(1) : buttons.at(0);
            QVERIFY(yes->mapTo(box, QPoint(0, 0)).x() < no->mapTo(box, QPoint(0, 0)).x());
            checked = true;
            if (how == QLatin1String("enter"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else if (how == QLatin1String("close"))
                box->close();
            else
                QTest::mouseClick(no, Qt::LeftButton);
        });
        // A real Desktop used on its own, with no window. confirm() returns the answer given in
        // the box.
        Desktop desktop;
        QCOMPARE(desktop.confirm(kOverwrite), answer);
        QVERIFY(checked);
    }

    void plainMessageBox()
    {
        bool checked = false;
        // Runs inside showMessage's modal loop. It checks the title, the lack of an icon and the
        // single "Aceptar" button, then closes the box with Return so that showMessage returns.
        soon([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Nuxa Encoder GUI"));
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->buttons().constFirst()->text(), QStringLiteral("Aceptar"));
            checked = true;
            QTest::keyClick(box, Qt::Key_Return);
        });
        Desktop().showMessage(kNoEncoder);
        QVERIFY(checked);
    }
};

QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
