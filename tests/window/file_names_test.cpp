// Choosing the input and output files, and the output name that follows the change-extension option.
#include "app/application.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

constexpr const char* kInput = "/Audio/tema.wav";
// The input chooser's filters as the window asks for them: WAV first, then every format.
// Spelled out here, not taken from the list the window builds it from: a format missing there shows.
const QString kAudioPatterns =
    QStringLiteral("*.wav *.flac *.aif *.aiff *.aifc *.ogg *.oga *.opus *.w64 *.rf64 *.caf *.au *.snd *.m4a *.m4b *.mp2 "
                   "*.mpa *.wma *.ape *.wv *.tta *.aac *.mka *.mp4 *.m4v *.mov *.mp3 *.mkv *.webm *.avi");
// This is in the "label|patterns|label|patterns" form that the fixture's desktop records in
// chooserFilters. realFileDialog checks that the same filters reach the real dialog as "Archivos
// WAV (*.wav)" and "Archivos de audio (…)".
const QString kInputFilters = QStringLiteral("Archivos WAV|*.wav|Archivos de audio|") + kAudioPatterns;

// A shown window whose "Examinar..." buttons open the real file dialog.
TForm1& openWithRealChooser(WindowFixture& f)
{
    // A real Desktop replaces the fixture's recording one, so Button1 and Button2 open a
    // QFileDialog. If the window is not exposed this only warns, and the dialog polling then fails
    // on its own checks.
    TForm1& w = f.open(std::make_shared<Desktop>());
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        qWarning("window not exposed");
    return w;
}

// Checks Wave and the change-extension option, leaving the output name as it was.
void checkChangeExtension(TForm1& w)
{
    w.Wave->setChecked(true);
    // If Salida already holds a name, checking the option rewrites it. For example, /Salida/x.mp3
    // becomes /Salida/x.wav in cancelledInputChangesNoNameButSwitchesTheOutput.
    w.CambiarExtension->setChecked(true);
}

} // namespace

class FileNamesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    // Traced rows show how the output name is made. The part after the last dot of the last path
    // component is dropped, then .mp3 is added, or .wav with the option. Examples:
    // "/Audio.v2/tema" gives tema.mp3, and "tema." loses the dot. A backslash does not separate
    // names, so "a.b\tema" loses ".b\tema". With the option, "/Audio/tema.wav" would come out
    // equal to the input, so it becomes tema_mp3.wav. "tema.WAV" differs in letter case, so it
    // simply becomes tema.wav.
    void inputButton_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("output");
        QTest::newRow("wav") << "/Audio/tema.wav" << false << "/Audio/tema.mp3";
        QTest::newRow("wav, option: would equal the input") << "/Audio/tema.wav" << true << "/Audio/tema_mp3.wav";
        QTest::newRow("WAV") << "/Audio/tema.WAV" << false << "/Audio/tema.mp3";
        QTest::newRow("WAV, option: differs in letter case") << "/Audio/tema.WAV" << true << "/Audio/tema.wav";
        QTest::newRow("no extension") << "/Audio/tema" << false << "/Audio/tema.mp3";
        QTest::newRow("no extension, option") << "/Audio/tema" << true << "/Audio/tema.wav";
        QTest::newRow("dot in a folder") << "/Audio.v2/tema" << false << "/Audio.v2/tema.mp3";
        QTest::newRow("two dots") << "/Audio/tema.final.wav" << false << "/Audio/tema.final.mp3";
        QTest::newRow("folder named like the extension") << "/x.wav/tema.wav" << false << "/x.wav/tema.mp3";
        QTest::newRow("ends in a dot") << "/Audio/tema." << false << "/Audio/tema.mp3";
        QTest::newRow("backslash is part of a name") << "/Audio/a.b\\tema" << false << "/Audio/a.mp3";
    }

    void inputButton()
    {
        QFETCH(QString, input);
        QFETCH(bool, option);
        QFETCH(QString, output);
        WindowFixture f;
        TForm1& w = f.open();
        if (option)
            checkChangeExtension(w);
        // A name typed by hand beforehand. Choosing an input must replace it with the derived
        // name.
        w.Salida->setText(QStringLiteral("/escrito/a/mano.mp3"));
        f.desktop->choices.push_back(input);

        QTest::mouseClick(w.Button1, Qt::LeftButton);

        // The window asks for the input filters, with WAV as the default extension. The message
        // line then ends with the quoted input and output names.
        QCOMPARE(f.desktop->chooserFilters, QStringList{kInputFilters});
        QCOMPARE(f.desktop->chooserExtensions, QStringList{QStringLiteral("WAV")});
        QCOMPARE(w.Entrada->text(), input);
        QCOMPARE(w.Salida->text(), output);
        QVERIFY(w.Comenzar->isEnabled());
        QVERIFY(w.Mensajes->toPlainText().endsWith(QLatin1Char('"') + input + QStringLiteral("\" \"") + output + QLatin1Char('"')));
    }

    // `before` is Salida before the click and `checked` is the option's state after it. Going
    // back, any name holding "_mp3" (even only in a folder, as in /mis_mp3/tema.wav) is made again
    // from the input, giving /Audio/tema.mp3. "_MP3" does not count, so that name only has its
    // extension swapped. An empty name stays empty both ways.
    void changeExtensionOption_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("after");
        QTest::newRow("to wav") << "/Salida/tema.mp3" << true << "/Salida/tema.wav";
        QTest::newRow("to wav, would equal the input") << "/Audio/tema.mp3" << true << "/Audio/tema_mp3.wav";
        QTest::newRow("already switched") << "/Audio/tema_mp3.wav" << true << "/Audio/tema_mp3.wav";
        QTest::newRow("to wav, no extension") << "/Salida/tema" << true << "/Salida/tema.wav";
        QTest::newRow("back, holds _mp3") << "/Audio/tema_mp3.wav" << false << "/Audio/tema.mp3";
        QTest::newRow("back, holds _mp3 elsewhere") << "/Salida/tema_mp3.wav" << false << "/Audio/tema.mp3";
        QTest::newRow("back, _mp3 in a folder") << "/mis_mp3/tema.wav" << false << "/Audio/tema.mp3";
        QTest::newRow("back, _MP3 does not count") << "/Audio/tema_MP3.wav" << false << "/Audio/tema_MP3.mp3";
        QTest::newRow("back") << "/Salida/tema.wav" << false << "/Salida/tema.mp3";
        QTest::newRow("back, no extension") << "/Salida/tema" << false << "/Salida/tema.mp3";
        QTest::newRow("empty, to wav") << "" << true << "";
        QTest::newRow("empty, back") << "" << false << "";
    }

    void changeExtensionOption()
    {
        QFETCH(QString, before);
        QFETCH(bool, checked);
        QFETCH(QString, after);
        WindowFixture f;
        TForm1& w = f.open();
        w.Entrada->setText(QString::fromLatin1(kInput));
        w.Wave->setChecked(true);
        if (!checked)
            w.CambiarExtension->setChecked(true); // with no output name yet: nothing happens
        QVERIFY(w.Salida->text().isEmpty());
        w.Salida->setText(before);
        const QString line = w.Mensajes->toPlainText();

        QTest::mouseClick(w.CambiarExtension, Qt::LeftButton);

        QCOMPARE(w.CambiarExtension->isChecked(), checked);
        QCOMPARE(w.Salida->text(), after);
        // If the name did not change, Mensajes must be exactly as before. Otherwise it must end
        // with the new quoted output.
        if (after == before)
            QCOMPARE(w.Mensajes->toPlainText(), line);
        else
            QVERIFY(w.Mensajes->toPlainText().endsWith(QStringLiteral(" \"") + after + QLatin1Char('"')));
    }

    // With Entrada empty, going back from a "_mp3" name rebuilds it from an empty input, which
    // leaves only ".mp3".
    void backToMp3WithoutAnInput()
    {
        WindowFixture f;
        TForm1& w = f.open();
        checkChangeExtension(w);
        w.Salida->setText(QStringLiteral("/Audio/tema_mp3.wav"));
        w.CambiarExtension->setChecked(false);
        QCOMPARE(w.Salida->text(), QStringLiteral(".mp3"));
    }

    // An empty `choice` becomes std::nullopt in the desktop's queue, which is a cancelled chooser.
    // The filter is the WAV one only when Wave and the option are both on. Choosing the input
    // itself, or cancelling while Salida holds the input, gives /Audio/tema_mp3.wav with the
    // option. Without the option the input's name is kept as chosen.
    void outputButton_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("choice"); // empty: cancelled
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("filter");
        const QString mp3 = QStringLiteral("Archivos MP3|*.mp3");
        const QString wav = QStringLiteral("Archivos WAV|*.wav");
        QTest::newRow("chosen") << "" << "/Salida/x.mp3" << false << "/Salida/x.mp3" << mp3;
        QTest::newRow("chosen, option, differs from the input") << "" << "/Salida/x.mp3" << true << "/Salida/x.mp3" << wav;
        QTest::newRow("the input, option") << "" << kInput << true << "/Audio/tema_mp3.wav" << wav;
        QTest::newRow("the input, no option") << "" << kInput << false << kInput << mp3;
        QTest::newRow("cancelled, option, held the input") << kInput << "" << true << "/Audio/tema_mp3.wav" << wav;
        QTest::newRow("cancelled, no option") << "/Salida/y.mp3" << "" << false << "/Salida/y.mp3" << mp3;
    }

    void outputButton()
    {
        QFETCH(QString, held);
        QFETCH(QString, choice);
        QFETCH(bool, option);
        QFETCH(QString, output);
        QFETCH(QString, filter);
        WindowFixture f;
        TForm1& w = f.open();
        w.Entrada->setText(QString::fromLatin1(kInput));
        if (option)
            checkChangeExtension(w);
        w.Salida->setText(held);
        f.desktop->choices.push_back(choice.isEmpty() ? std::nullopt : std::optional<QString>(choice));

        QTest::mouseClick(w.Button2, Qt::LeftButton);

        QCOMPARE(f.desktop->chooserFilters, QStringList{filter});
        // The expected default extension is the filter's last three characters in upper case:
        // "Archivos MP3|*.mp3" gives "MP3".
        QCOMPARE(f.desktop->chooserExtensions, QStringList{filter.right(3).toUpper()});
        QCOMPARE(w.Entrada->text(), QString::fromLatin1(kInput));
        QCOMPARE(w.Salida->text(), output);
        QVERIFY(w.Mensajes->toPlainText().endsWith(QStringLiteral(" \"") + output + QLatin1Char('"')));
    }

    // Two queued answers with the same input. The second choice still replaces the hand-typed
    // output, although Entrada does not change.
    void sameInputChosenAgainStillResetsTheOutput()
    {
        WindowFixture f;
        TForm1& w = f.open();
        f.desktop->choices = {QString::fromLatin1(kInput), QString::fromLatin1(kInput)};
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        w.Salida->setText(QStringLiteral("/otro/sitio.mp3"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.Salida->text(), QStringLiteral("/Audio/tema.mp3"));
    }

    // With nothing queued, the chooser counts as cancelled and both names stay as they were. Once
    // the option is on, a cancelled input chooser still applies it to the output: /Salida/x.mp3
    // becomes /Salida/x.wav.
    void cancelledInputChangesNoNameButSwitchesTheOutput()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.Entrada->setText(QStringLiteral("/Audio/otro.wav"));
        w.Salida->setText(QStringLiteral("/Salida/x.mp3"));
        QTest::mouseClick(w.Button1, Qt::LeftButton); // cancelled: no choice queued
        QCOMPARE(w.Entrada->text(), QStringLiteral("/Audio/otro.wav"));
        QCOMPARE(w.Salida->text(), QStringLiteral("/Salida/x.mp3"));

        checkChangeExtension(w);
        QCOMPARE(w.Salida->text(), QStringLiteral("/Salida/x.wav"));
        w.Salida->setText(QStringLiteral("/Salida/x.mp3"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.Entrada->text(), QStringLiteral("/Audio/otro.wav"));
        QCOMPARE(w.Salida->text(), QStringLiteral("/Salida/x.wav"));
    }

    // Typing an input, unlike choosing one, proposes no output name. Comenzar is still enabled,
    // and the line carries the default options followed by the quoted input only.
    void typedInputProposesNoOutput()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.show();
        w.Entrada->setFocus();
        QTest::keyClicks(w.Entrada, QStringLiteral("/Audio/tema.wav"));
        QVERIFY(w.Salida->text().isEmpty());
        QVERIFY(w.Comenzar->isEnabled());
        QCOMPARE(w.Mensajes->toPlainText(), QStringLiteral(R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "/Audio/tema.wav")"));
    }

    // `existing` is created in the work folder before the dialog opens. `typed` is entered into
    // the dialog. `chosen` is the file name expected back, relative to the work folder.
    void realFileDialog_data()
    {
        QTest::addColumn<bool>("inputButton");
        QTest::addColumn<QString>("existing"); // a file made beside the typed name first
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        // Linux names: "tono" typed becomes "tono.wav", the file that is there, not "tono.WAV".
        QTest::newRow("input: a new name gets the default extension") << true << "" << "tono" << "tono.wav";
        QTest::newRow("input: the file beside is found") << true << "tono.wav" << "tono" << "tono.wav";
        QTest::newRow("input: an existing file without extension stays as it is") << true << "tono" << "tono" << "tono";
        QTest::newRow("input: a typed extension stays") << true << "" << "tono.WAV" << "tono.WAV";
        QTest::newRow("output: a new name gets the default extension") << false << "" << "salida" << "salida.mp3";
    }

    // The real dialog accepts a name that does not exist yet, asks nothing about it, and adds the
    // default extension as the file system names files.
    void realFileDialog()
    {
        QFETCH(bool, inputButton);
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        WindowFixture f;
        TForm1& w = openWithRealChooser(f);
        const QDir folder(f.workFolder());
        if (!existing.isEmpty()) {
            QFile file(folder.filePath(existing));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        // Runs inside the dialog's own modal loop. `answered` makes sure the dialog is handled
        // only once. It checks the filters (and, for the output, the title, the accept label and
        // AcceptOpen mode), then types the full path into the dialog's "fileNameEdit" and presses
        // Return.
        connect(&poll, &QTimer::timeout, &w, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            if (inputButton) {
                QCOMPARE(dialog->nameFilters(),
                         QStringList({QStringLiteral("Archivos WAV (*.wav)"),
                                      QStringLiteral("Archivos de audio (") + kAudioPatterns + QLatin1Char(')')}));
                QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Archivos WAV (*.wav)"));
            } else {
                QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Archivos MP3 (*.mp3)")});
                // Named for what it chooses, with no overwrite question of its own.
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Archivo de salida"));
                QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("&Elegir"));
                QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            }
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(folder.filePath(typed));
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll.start();
        QTest::mouseClick(inputButton ? w.Button1 : w.Button2, Qt::LeftButton);
        poll.stop();

        QVERIFY(answered);
        if (inputButton) {
            QCOMPARE(w.Entrada->text(), folder.filePath(chosen));
            // The expected output is the chosen name with ".wav" or ".WAV" removed, plus ".mp3".
            // For example, "tono.wav" and "tono" both give "tono.mp3".
            QCOMPARE(w.Salida->text(), folder.filePath(QString(chosen).replace(QStringLiteral(".wav"), QString())
                                                           .replace(QStringLiteral(".WAV"), QString())
                                                       + QStringLiteral(".mp3")));
        } else {
            QCOMPARE(w.Salida->text(), folder.filePath(chosen));
        }
    }

    void chooserNeverOffersTheLastName_data()
    {
        QTest::addColumn<bool>("inputFirst");
        QTest::newRow("input, then output") << true;
        QTest::newRow("output, then input") << false;
    }

    // One window, the real dialog used twice: the second use starts with an empty name, so Enter
    // pressed at once accepts nothing, and Escape then leaves both names as they were.
    void chooserNeverOffersTheLastName()
    {
        QFETCH(bool, inputFirst);
        WindowFixture f;
        TForm1& w = openWithRealChooser(f);
        const QString first = QDir(f.workFolder()).filePath(inputFirst ? QStringLiteral("tema.wav") : QStringLiteral("salida.mp3"));
        QFile file(first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // A small step machine. Each timer tick that finds the dialog's name field does one step:
        // step 0 types `first` and accepts, step 1 records the name the reopened dialog starts
        // with and presses Return, and step 2 is reached only if the dialog is still open after
        // that Return, where it presses Escape. Ticks with no dialog open do not advance `step`.
        int step = 0;
        QString nameOnReopening = QStringLiteral("(not reopened)");
        bool openAfterEnter = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &w, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                return;
            if (step == 0) {
                name->setText(first);
                QTest::keyClick(name, Qt::Key_Return);
            } else if (step == 1) {
                nameOnReopening = name->text();
                QTest::keyClick(name, Qt::Key_Return);
            } else if (step == 2) {
                openAfterEnter = true;
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
            ++step;
        });
        poll.start();
        QTest::mouseClick(inputFirst ? w.Button1 : w.Button2, Qt::LeftButton);
        QTest::mouseClick(inputFirst ? w.Button2 : w.Button1, Qt::LeftButton);
        poll.stop();

        // After input-first, the chosen tema.wav derived tema.mp3, and the cancelled output
        // chooser kept it. After output-first, the cancelled input chooser left Entrada empty and
        // Salida as chosen.
        if (inputFirst) {
            QCOMPARE(w.Entrada->text(), first);
            QCOMPARE(w.Salida->text(), QDir(f.workFolder()).filePath(QStringLiteral("tema.mp3")));
        } else {
            QCOMPARE(w.Entrada->text(), QString());
            QCOMPARE(w.Salida->text(), first);
        }
        QVERIFY(openAfterEnter);
        QCOMPARE(nameOnReopening, QString());
    }
};

QTEST_MAIN(FileNamesTest)
#include "file_names_test.moc"
