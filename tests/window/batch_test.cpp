// Many files at once: dropped or chosen together, listed with their outputs before anything is
// written, one question about the outputs that exist, and one queue that runs our own encoder on
// one file after another.
#include "app/application.h"
#include "batch/batch_control.h"
#include "batch/batch_runner.h"
#include "batch/batch_window.h"
#include "run/run_texts.h"
#include "console/encoder_console.h"
#include "console/encoder_run.h"
#include "window_fixture.h"

#include "../run/test_wav.h"
#include "../run/fake_encoder_settings.h"
#include "../run/held_process.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <map>
#include <optional>

#include <sched.h>
#include <unistd.h>

namespace fake = nuxa::fake_encoder;

namespace {

// The test's thread narrowed to two of its cores while it lives, as `taskset -c 0,1` would: the
// queue fits itself to the cores it may use, and a test that counts its encoders fixes them.
class TwoCores {
public:
    TwoCores()
    {
        CPU_ZERO(&before_);
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0)
            qFatal("sched_getaffinity");
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &two);
                ++kept;
            }
        }
        if (::sched_setaffinity(0, sizeof two, &two) != 0)
            qFatal("sched_setaffinity");
    }
    ~TwoCores() { ::sched_setaffinity(0, sizeof before_, &before_); }
    TwoCores(const TwoCores&) = delete;
    TwoCores& operator=(const TwoCores&) = delete;

private:
    cpu_set_t before_;
};

void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A short tone: enough for the encoder to write a real MP3 quickly.
void writeWav(const QString& path, int seconds = 1)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeStereoWav(path, seconds, [](quint32 i) { return qint16(8000 * std::sin(double(i) * 0.0626)); }))
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drops `names` on the window as a file manager does: the drag enters, then the drop.
bool drop(TForm1& w, const QStringList& names)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(name);
    data.setUrls(urls);
    const QPoint where = w.rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    return dropped.isAccepted();
}

// The full names of a column, as its tips give them.
QStringList column(const BatchWindow* window, int which)
{
    QStringList texts;
    for (int row = 0; row < window->list()->topLevelItemCount(); ++row)
        texts << window->list()->topLevelItem(row)->toolTip(which);
    return texts;
}

// What each of `names` (below `folder`) holds, by its hash: an input must come out as it went in.
QMap<QString, QByteArray> hashes(const QString& folder, const QStringList& names)
{
    QMap<QString, QByteArray> found;
    for (const QString& name : names)
        found[name] = QCryptographicHash::hash(contents(QDir(folder).filePath(name)), QCryptographicHash::Sha256).toHex();
    return found;
}

// "b.mp3>a.wav" makes b.mp3 a symbolic link to a.wav, "b.mp3=a.wav" a second hard link to it;
// the names below `folder`.
void makeLinks(const QString& folder, const QStringList& links)
{
    for (const QString& link : links) {
        const bool symbolic = link.contains(QLatin1Char('>'));
        const QStringList names = link.split(symbolic ? QLatin1Char('>') : QLatin1Char('='));
        const QString name = QDir(folder).filePath(names.at(0));
        const QString target = QDir(folder).filePath(names.at(1));
        const bool made = symbolic ? QFile::link(target, name)
                                   : ::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
        if (!made)
            qFatal("cannot link %s", qPrintable(link));
    }
}

// Each row's state as the list shows it; its tip must say the same.
QStringList rowStates(const BatchWindow* window)
{
    QStringList states;
    for (int row = 0; row < window->list()->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = window->list()->topLevelItem(row);
        if (item->toolTip(2) != item->text(2))
            return {QStringLiteral("tip: ") + item->toolTip(2)};
        states << item->text(2);
    }
    return states;
}

// Whether one of the list's lines reads `text`.
bool showsLine(const BatchWindow* window, const QString& text)
{
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) { return label->text() == text; });
}

// Every file below `folder`, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace

class BatchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f_;
    std::optional<nuxa::fake_encoder::SettingsGuard> fakeSettings_;

    QString work(const QString& name) const { return QDir(f_->workFolder()).filePath(name); }
    TForm1& openWindow()
    {
        TForm1& w = f_->open();
        w.show();
        return w;
    }
    void installEncoder(const char* path)
    {
        const QString encoder = QDir(f_->programFolder()).filePath(QStringLiteral("Nuxa.exe"));
        QVERIFY(QFile::copy(QString::fromUtf8(path), encoder));
        QVERIFY(QFile::setPermissions(encoder, QFile::permissions(encoder) | QFile::ExeOwner));
    }
    // The real encoder behind a launcher that holds itself still from its start: the test lets
    // each run go, in steps or whole, whatever the machine's speed.
    void installHeldEncoder()
    {
        const QString encoder = QDir(f_->programFolder()).filePath(QStringLiteral("Nuxa.exe"));
        writeText(encoder, QByteArray::fromStdString(nuxa::held::launcherScript(NUXA_ENCODER_EXE)));
        QVERIFY(QFile::setPermissions(encoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The held encoder given `input`, once it has started and holds still; 0 if none comes.
    static pid_t heldEncoderOf(const QString& input)
    {
        pid_t found = 0;
        QTest::qWaitFor([&] {
            for (pid_t pid : nuxa::held::heldChildren("Nuxa.exe")) {
                const std::vector<std::string> arguments = nuxa::held::commandLine(pid);
                if (std::find(arguments.begin(), arguments.end(), input.toStdString()) != arguments.end())
                    found = pid;
            }
            return found != 0;
        }, 30000);
        if (found && !nuxa::held::pinToTwoCores(found))
            qWarning("cannot keep the held encoder to two cores");
        return found;
    }
    static void releaseEveryHeldEncoder()
    {
        for (pid_t pid : nuxa::held::heldChildren("Nuxa.exe"))
            kill(pid, SIGCONT);
    }
    static void waitForTheQueue(TForm1& w)
    {
        QVERIFY(w.batch().runner());
        QTRY_VERIFY_WITH_TIMEOUT(!w.batch().runner()->busy(), 120000);
    }

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void init()
    {
        f_ = std::make_unique<WindowFixture>();
        fakeSettings_.emplace();
    }

    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<EncoderConsole*>(window) || qobject_cast<BatchWindow*>(window))
                window->close();
        }
        QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
        f_.reset();
        fakeSettings_.reset();
    }

    // One file dropped is that file chosen with the input button: the same names, the same line.
    void dropOfOneFileIsTheInputButton_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("changeExtension");
        for (const bool option : {false, true}) {
            const char* tag = option ? ", option" : "";
            QTest::addRow("wav%s", tag) << "tema.wav" << option;
            QTest::addRow("WAV%s", tag) << "tema.WAV" << option;
            QTest::addRow("flac%s", tag) << "disco.v2/tema.flac" << option;
            QTest::addRow("no extension%s", tag) << "tema" << option;
            QTest::addRow("marked name%s", tag) << "tema_mp3.wav" << option;
            QTest::addRow("blanks and accents%s", tag) << "canción de cuna.wav" << option;
        }
    }

    void dropOfOneFileIsTheInputButton()
    {
        QFETCH(QString, name);
        QFETCH(bool, changeExtension);
        const QString path = work(name);
        writeText(path, "x");
        TForm1& w = openWindow();
        w.Wave->setChecked(true);
        w.CambiarExtension->setChecked(changeExtension);

        f_->desktop->choices.push_back(path);
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        const QStringList chosen{w.Entrada->text(), w.Salida->text(), w.Mensajes->line()};

        w.Entrada->setText(QStringLiteral("otra.wav"));
        w.Salida->setText(QStringLiteral("otra salida.mp3"));
        QVERIFY(drop(w, {path}));
        QCOMPARE((QStringList{w.Entrada->text(), w.Salida->text(), w.Mensajes->line()}), chosen);
        QCOMPARE(w.Entrada->text(), path);
        // One file makes no list.
        QVERIFY(!w.batch().window());
        QVERIFY(w.batch().pending().empty());
    }

    // Several files, a folder, and a folder into Salida's folder: the list with its outputs, shown
    // before anything is written, its first file in Entrada.
    void dropOfSeveralBuildsTheList_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("outputFolder");
        QTest::addColumn<bool>("changeExtension");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("outputs");
        const QStringList folderInputs{"música/a.wav", "música/b.flac", "música/disco 1/c.wav", "música/disco 1/x/d.ogg"};
        QTest::newRow("files") << QStringList{"música/b.flac", "música/a.wav", "suelto.wav"} << "" << false
                               << QStringList{"música/b.flac", "música/a.wav", "suelto.wav"}
                               << QStringList{"música/b.mp3", "música/a.mp3", "suelto.mp3"};
        QTest::newRow("folder") << QStringList{"música"} << "" << false << folderInputs
                                << QStringList{"música/a.mp3", "música/b.mp3", "música/disco 1/c.mp3", "música/disco 1/x/d.mp3"};
        QTest::newRow("folder, option") << QStringList{"música"} << "" << true << folderInputs
                                        << QStringList{"música/a_mp3.wav", "música/b.wav", "música/disco 1/c_mp3.wav", "música/disco 1/x/d.wav"};
        QTest::newRow("folder into Salida's folder")
            << QStringList{"música"} << "salida" << false << folderInputs
            << QStringList{"salida/a.mp3", "salida/b.mp3", "salida/disco 1/c.mp3", "salida/disco 1/x/d.mp3"};
        QTest::newRow("files and a folder into Salida's folder")
            << QStringList{"suelto.wav", "música/disco 1"} << "salida" << true
            << QStringList{"suelto.wav", "música/disco 1/c.wav", "música/disco 1/x/d.ogg"}
            << QStringList{"salida/suelto.wav", "salida/c.wav", "salida/x/d.wav"};
    }

    void dropOfSeveralBuildsTheList()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QString, outputFolder);
        QFETCH(bool, changeExtension);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, outputs);
        for (const char* name : {"música/a.wav", "música/b.flac", "música/disco 1/c.wav", "música/disco 1/x/d.ogg",
                                 "música/notas.txt", "música/portada.jpg", "suelto.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        if (!outputFolder.isEmpty())
            QVERIFY(QDir().mkpath(work(outputFolder)));
        const QStringList before = filesBelow(f_->workFolder());
        TForm1& w = openWindow();
        w.Wave->setChecked(true);
        w.CambiarExtension->setChecked(changeExtension);

        QStringList full;
        for (const QString& name : dropped)
            full << work(name);
        QVERIFY(drop(w, full));
        QCOMPARE(w.Entrada->text(), work(inputs.constFirst()));
        if (!outputFolder.isEmpty())
            w.Salida->setText(work(outputFolder));

        BatchWindow* list = w.batch().window();
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QStringList expectedInputs;
        QStringList expectedOutputs;
        for (const QString& name : inputs)
            expectedInputs << work(name);
        for (const QString& name : outputs)
            expectedOutputs << work(name);
        QCOMPARE(column(list, 0), expectedInputs);
        QCOMPARE(column(list, 1), expectedOutputs);
        // What the row shows: the input's name; the output's too when it lies beside its input.
        const QTreeWidgetItem* first = list->list()->topLevelItem(0);
        QCOMPARE(first->text(0), QFileInfo(expectedInputs.constFirst()).fileName());
        QCOMPARE(first->text(1), outputFolder.isEmpty() ? QFileInfo(expectedOutputs.constFirst()).fileName()
                                                        : expectedOutputs.constFirst());
        // The options of the first file's line, for all alike.
        QCOMPARE(list->options()->text(), QStringLiteral("Opciones: ") + w.Mensajes->line());
        QVERIFY(w.Mensajes->line().contains(work(inputs.constFirst())));
        // Nothing written yet, and it never covers the window's buttons.
        QCOMPARE(filesBelow(f_->workFolder()), before);
        QVERIFY(!list->frameGeometry().intersects(w.frameGeometry()) || !list->frameGeometry().contains(w.Comenzar->mapToGlobal(QPoint(1, 1))));
    }

    // The input chooser takes several files at once; one is taken as ever.
    void severalChosenInTheRealChooser()
    {
        for (const char* name : {"uno.wav", "dos.wav", "tres.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        TForm1& w = f_->open(std::make_shared<Desktop>());
        w.show();
        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &w, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name || answered)
                return;
            answered = true;
            dialog->setDirectory(f_->workFolder());
            // What the dialog's list writes there when several files are picked in it.
            name->setText(QStringLiteral("\"dos.wav\" \"uno.wav\""));
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll.start();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        poll.stop();
        QVERIFY(answered);
        QVERIFY(w.batch().window());
        QCOMPARE(column(w.batch().window(), 0), (QStringList{work("dos.wav"), work("uno.wav")}));
        QCOMPARE(w.Entrada->text(), work("dos.wav"));
    }

    // Without the mouse: Ctrl+A in the chooser's list picks every file shown, Enter takes them.
    void severalPickedWithTheKeyboardInTheRealChooser()
    {
        for (const char* name : {"uno.wav", "dos.wav", "tres.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        writeText(work("notas.txt"), "x");
        TForm1& w = f_->open(std::make_shared<Desktop>());
        w.show();
        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &w, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            dialog->setDirectory(f_->workFolder());
            // A watchdog first: a chooser that takes nothing must not hang the test.
            QTimer::singleShot(10000, dialog, [dialog] { dialog->reject(); });
            // The list or the detail view, whichever the chooser shows.
            QAbstractItemView* view = nullptr;
            QTRY_VERIFY((view = [dialog]() -> QAbstractItemView* {
                for (auto* candidate : dialog->findChildren<QAbstractItemView*>()) {
                    const QString name = candidate->objectName();
                    if ((name == QLatin1String("listView") || name == QLatin1String("treeView")) && candidate->isVisible())
                        return candidate;
                }
                return nullptr;
            }()) != nullptr);
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3); // the WAV filter hides the rest
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // The chooser opens with the name field focused; the list is the next stop (Tab there,
            // focused directly here, once the chooser has placed its own focus).
            QTRY_VERIFY(name->hasFocus());
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            // The list writes the picked names into the name field, where Enter takes them.
            QTRY_VERIFY(name->text().count(QLatin1Char('"')) == 6);
            name->setFocus();
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll.start();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        poll.stop();
        QVERIFY(answered);
        QVERIFY(w.batch().window());
        QStringList chosen = column(w.batch().window(), 0);
        chosen.sort();
        QCOMPARE(chosen, (QStringList{work("dos.wav"), work("tres.wav"), work("uno.wav")}));
    }

    // The real question box: its three answers, the safe one the default, Esc and the close box
    // stopping; one file asked about in the singular.
    void theRealQuestionBox_data()
    {
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        using E = nuxa::ExistingOutputs;
        const QStringList two{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")};
        const QStringList one{QStringLiteral("/m/a.mp3")};
        const QString twoText = QStringLiteral("Confirmación|Ya existen 2 archivos de salida:\n/m/a.mp3\n/m/b.mp3\n\n¿Los sobreescribo?");
        const QString oneText = QStringLiteral("Confirmación|Ya existe 1 archivo de salida:\n/m/a.mp3\n\n¿Lo sobreescribo?");
        const QStringList twoButtons{"Sobreescribir &todos", "&Omitir existentes", "&Detener"};
        const QStringList oneButtons{"&Sobreescribirlo", "&Omitirlo", "&Detener"};
        QTest::newRow("Enter keeps what exists") << two << "enter" << int(E::SkipExisting) << twoText << twoButtons;
        QTest::newRow("Alt+T") << two << "alt+t" << int(E::OverwriteAll) << twoText << twoButtons;
        QTest::newRow("Alt+O") << two << "alt+o" << int(E::SkipExisting) << twoText << twoButtons;
        QTest::newRow("Alt+D") << two << "alt+d" << int(E::Stop) << twoText << twoButtons;
        QTest::newRow("Esc") << two << "escape" << int(E::Stop) << twoText << twoButtons;
        QTest::newRow("close box") << two << "close" << int(E::Stop) << twoText << twoButtons;
        QTest::newRow("one file, Enter") << one << "enter" << int(E::SkipExisting) << oneText << oneButtons;
        QTest::newRow("one file, Alt+S") << one << "alt+s" << int(E::OverwriteAll) << oneText << oneButtons;
        QTest::newRow("one file, Esc") << one << "escape" << int(E::Stop) << oneText << oneButtons;
    }

    void theRealQuestionBox()
    {
        QFETCH(QStringList, outputs);
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        QString shown;
        QStringList labels;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !shown.isEmpty())
                return;
            shown = box->windowTitle() + QLatin1Char('|') + box->text();
            for (const QAbstractButton* button : box->buttons())
                labels << button->text();
            const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
                {"enter", {Qt::Key_Return, Qt::NoModifier}}, {"alt+t", {Qt::Key_T, Qt::AltModifier}},
                {"alt+s", {Qt::Key_S, Qt::AltModifier}},     {"alt+o", {Qt::Key_O, Qt::AltModifier}},
                {"alt+d", {Qt::Key_D, Qt::AltModifier}},     {"escape", {Qt::Key_Escape, Qt::NoModifier}}};
            if (const auto key = keys.find(how); key != keys.end())
                QTest::keyClick(box, key->second.first, key->second.second);
            else
                box->close();
        });
        poll.start();
        Desktop desktop;
        const nuxa::ExistingOutputs given = desktop.askAboutExisting(outputs);
        poll.stop();
        QCOMPARE(int(given), answer);
        QCOMPARE(shown, text);
        labels.sort();
        buttons.sort();
        QCOMPARE(labels, buttons);
    }

    void severalChosenWithTheFakeChooser()
    {
        for (const char* name : {"uno.wav", "dos.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        TForm1& w = openWindow();
        f_->desktop->manyChoices.push_back({work("uno.wav"), work("dos.wav")});
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QVERIFY(w.batch().window());
        QCOMPARE(column(w.batch().window(), 1), (QStringList{work("uno.mp3"), work("dos.mp3")}));
        // A later single choice leaves the list behind: ¡Comenzar! is the single file's again.
        f_->desktop->choices.push_back(work("dos.wav"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QVERIFY(w.batch().pending().empty());
        QVERIFY(!w.batch().takesStart());
    }

    // After a list has ended, ¡Comenzar! runs the whole list again, with the one question about the
    // outputs it wrote: never its first file alone with the single file's question.
    void comenzarAfterAListRunsItAgain()
    {
        installEncoder(NUXA_ENCODER_EXE);
        for (const char* name : {"lote/CD1/01.wav", "lote/CD2/01.wav"})
            writeWav(work(QString::fromUtf8(name)));
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        waitForTheQueue(w);
        BatchRunner* first = w.batch().runner();
        QCOMPARE(first->queue().count(nuxa::ItemState::Done), std::size_t(2));
        QVERIFY(w.batch().takesStart());

        f_->desktop->existingAnswers.push_back(nuxa::ExistingOutputs::SkipExisting);
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(f_->desktop->existingAsked.size(), 1);
        QCOMPARE(f_->desktop->existingAsked.constFirst(), (QStringList{work("lote/CD1/01.mp3"), work("lote/CD2/01.mp3")}));
        QVERIFY(f_->desktop->questions.isEmpty());
        waitForTheQueue(w);
        QVERIFY(w.batch().runner() != first);
        QCOMPARE(w.batch().runner()->queue().count(nuxa::ItemState::Skipped), std::size_t(2));
        QCOMPARE(rowStates(w.batch().window()).size(), 2);
    }

    // The list at a glance: each input below the folder it came from, so two files of one name in
    // two sub-folders are two rows; the full names in the tips and for a screen reader; long texts
    // cut in the middle; each bar with its caption and "0 %" as the encoder's window writes it; the
    // batch's bar keeping its width when the time left comes.
    void listReadsAtAGlance()
    {
        for (const char* name : {"lote/CD1/01.wav", "lote/CD2/01.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        BatchWindow* list = w.batch().window();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        const auto texts = [list](int which, int role) {
            QStringList found;
            for (int row = 0; row < list->list()->topLevelItemCount(); ++row)
                found << list->list()->topLevelItem(row)->data(which, role).toString();
            return found;
        };
        QCOMPARE(texts(0, Qt::DisplayRole), (QStringList{"CD1/01.wav", "CD2/01.wav"}));
        QCOMPARE(texts(1, Qt::DisplayRole), (QStringList{"CD1/01.mp3", "CD2/01.mp3"}));
        QCOMPARE(texts(0, Qt::AccessibleTextRole), (QStringList{work("lote/CD1/01.wav"), work("lote/CD2/01.wav")}));
        QCOMPARE(texts(1, Qt::AccessibleTextRole), (QStringList{work("lote/CD1/01.mp3"), work("lote/CD2/01.mp3")}));
        QCOMPARE(list->list()->textElideMode(), Qt::ElideMiddle);
        for (QProgressBar* bar : {list->fileBar(), list->batchBar()}) {
            QCOMPARE(bar->text(), QStringLiteral("0 %"));
            const QList<QLabel*> labels = list->findChildren<QLabel*>();
            QVERIFY2(std::any_of(labels.begin(), labels.end(), [bar](QLabel* label) {
                         return label->buddy() == bar && label->isVisible() && !label->text().isEmpty();
                     }), qPrintable(bar->accessibleName()));
        }
        const int width = list->batchBar()->width();
        const int fileWidth = list->fileBar()->width();
        list->timeLeft()->setText(QString::fromStdString(nuxa::timeLeftText(3 * 3600 + 25 * 60)));
        QTRY_VERIFY(list->timeLeft()->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(list->batchBar()->width(), width);
        QCOMPARE(list->fileBar()->width(), fileWidth);
    }

    // A folder from the keyboard: Ctrl+Shift+A in the main window asks the folder chooser, and the
    // folder becomes the list.
    void folderFromTheKeyboard()
    {
        for (const char* name : {"lote/CD1/01.wav", "lote/CD2/01.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        TForm1& w = openWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        f_->desktop->folderChoices.push_back(work("lote"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f_->desktop->foldersAsked, 1);
        QVERIFY(w.batch().window());
        QCOMPARE(column(w.batch().window(), 0), (QStringList{work("lote/CD1/01.wav"), work("lote/CD2/01.wav")}));
        QVERIFY(w.batch().takesStart());
        // Cancelled, the chooser changes nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f_->desktop->foldersAsked, 2);
        QCOMPARE(w.batch().pending().size(), std::size_t(2));
    }

    // The list's own buttons, each with its mnemonic and reached by Tab: add files, add a folder,
    // remove the current row, start; then close.
    void listButtonsByTheirKeys()
    {
        installEncoder(NUXA_FAKE_ENCODER);
        for (const char* name : {"lote/a.wav", "lote/b.wav", "otro/c.wav", "suelto.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        BatchWindow* list = w.batch().window();
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        // Each button by its mnemonic, reached with Tab alone and pressed with Space.
        const auto press = [list](QPushButton* button, const char* mnemonic) {
            if (button->shortcut() != QKeySequence(QString::fromLatin1(mnemonic)))
                return false;
            for (int tabs = 0; tabs < 12 && QApplication::focusWidget() != button; ++tabs)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : list, Qt::Key_Tab);
            if (QApplication::focusWidget() != button)
                return false;
            QTest::keyClick(button, Qt::Key_Space);
            return true;
        };

        f_->desktop->manyChoices.push_back({work("suelto.wav")});
        QVERIFY(press(list->addFilesButton(), "Alt+A"));
        QCOMPARE(column(list, 0), (QStringList{work("lote/a.wav"), work("lote/b.wav"), work("suelto.wav")}));
        f_->desktop->folderChoices.push_back(work("otro"));
        QVERIFY(press(list->addFolderButton(), "Alt+C"));
        QCOMPARE(column(list, 0).size(), 4);
        QCOMPARE(column(list, 0).last(), work("otro/c.wav"));
        list->list()->setCurrentItem(list->list()->topLevelItem(1));
        QVERIFY(press(list->removeButton(), "Alt+Q"));
        QCOMPARE(column(list, 0), (QStringList{work("lote/a.wav"), work("suelto.wav"), work("otro/c.wav")}));

        QVERIFY(press(list->startButton(), "Alt+O"));
        waitForTheQueue(w);
        QCOMPARE(rowStates(list).size(), 3);
        // Its rows are the queue's now; it may be started again.
        QVERIFY(list->startButton()->isEnabled() && !list->removeButton()->isEnabled());
        QVERIFY(press(list->button(), "Alt+R"));
        QTRY_VERIFY(!w.batch().window());
    }

    // The one question for the outputs that exist: overwrite them all, skip them, or stop.
    void oneQuestionForTheExistingOutputs_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("states");
        using E = nuxa::ExistingOutputs;
        QTest::newRow("overwrite all") << true << int(E::OverwriteAll) << QStringList{"Hecho", "Hecho", "Hecho", "Hecho"};
        QTest::newRow("skip") << true << int(E::SkipExisting) << QStringList{"Hecho", "Omitido", "Hecho", "Omitido"};
        QTest::newRow("stop") << true << int(E::Stop) << QStringList{};
        QTest::newRow("no warning asked for") << false << -1 << QStringList{"Hecho", "Hecho", "Hecho", "Hecho"};
    }

    void oneQuestionForTheExistingOutputs()
    {
        QFETCH(bool, verify);
        QFETCH(int, answer);
        QFETCH(QStringList, states);
        installEncoder(NUXA_ENCODER_EXE);
        for (const char* name : {"lote/a.wav", "lote/b.wav", "lote/c.wav", "lote/d.wav"})
            writeWav(work(QString::fromUtf8(name)));
        writeText(work("lote/b.mp3"), "viejo");
        writeText(work("lote/d.mp3"), "viejo");
        TForm1& w = openWindow();
        w.Verificar->setChecked(verify);
        if (answer >= 0)
            f_->desktop->existingAnswers.push_back(nuxa::ExistingOutputs(answer));
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);

        if (verify)
            QCOMPARE(f_->desktop->existingAsked, (QList<QStringList>{{work("lote/b.mp3"), work("lote/d.mp3")}}));
        else
            QVERIFY(f_->desktop->existingAsked.isEmpty());
        QVERIFY(f_->desktop->questions.isEmpty()); // not the single file's question
        if (states.isEmpty()) {
            QVERIFY(!w.batch().runner());
            QCOMPARE(contents(work("lote/b.mp3")), QByteArray("viejo"));
            QVERIFY(!QFile::exists(work("lote/a.mp3")));
            return;
        }
        waitForTheQueue(w);
        BatchWindow* list = w.batch().window();
        for (int row = 0; row < states.size(); ++row)
            QVERIFY2(list->stateOf(row).startsWith(states[row]), qPrintable(list->stateOf(row)));
        const bool kept = states[1] == QLatin1String("Omitido");
        QCOMPARE(contents(work("lote/b.mp3")) == "viejo", kept);
        QCOMPARE(contents(work("lote/d.mp3")) == "viejo", kept);
        QVERIFY(contents(work("lote/a.mp3")).size() > 1000);
        QVERIFY(contents(work("lote/c.mp3")).size() > 1000);
        QCOMPARE(list->batchBar()->value(), 100);
        QCOMPARE(list->button()->text(), QStringLiteral("Ce&rrar"));
    }

    // A file the encoder cannot read fails in red with its reason, and the queue goes on.
    void failureInTheMiddleDoesNotStopTheQueue()
    {
        installEncoder(NUXA_ENCODER_EXE);
        writeWav(work("lote/1.wav"));
        writeText(work("lote/2.wav"), "esto no es audio");
        writeWav(work("lote/3.wav"));
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        waitForTheQueue(w);
        BatchWindow* list = w.batch().window();
        QVERIFY(list->stateOf(0).startsWith(QStringLiteral("Hecho: ")));
        QVERIFY(list->stateOf(1).startsWith(QStringLiteral("Error: ")));
        QVERIFY(list->stateOf(1).size() > QStringLiteral("Error: ").size());
        // The encoder's own "Error:" is not said twice, in the row or in its tip.
        QVERIFY2(!list->stateOf(1).contains(QStringLiteral("Error: Error")), qPrintable(list->stateOf(1)));
        QCOMPARE(rowStates(list).size(), 3);
        QCOMPARE(list->list()->topLevelItem(1)->foreground(2).color(), QColor(Qt::red));
        QVERIFY(list->stateOf(2).startsWith(QStringLiteral("Hecho: ")));
        QVERIFY(QFile::exists(work("lote/3.mp3")));
        QVERIFY(!QFile::exists(work("lote/2.mp3")));
        QCOMPARE(list->findChild<QLabel*>() != nullptr, true);
        QVERIFY(list->findChildren<QLabel*>().size() >= 2);
        bool summary = false;
        for (const QLabel* label : list->findChildren<QLabel*>())
            summary = summary || label->text() == QStringLiteral("2 archivos codificados, 1 con error");
        QVERIFY(summary);
    }

    // Cancelar stops the whole queue: the finished file stays, the running ones leave nothing.
    void cancelStopsTheWholeQueue()
    {
        const TwoCores cores;
        installHeldEncoder();
        writeWav(work("lote/1.wav"));
        writeWav(work("lote/2.wav"), 30);
        writeWav(work("lote/3.wav"), 30);
        writeWav(work("lote/4.wav"));
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        BatchRunner* runner = w.batch().runner();
        QVERIFY(runner);
        // The first file encoded whole; the two long ones let go a few milliseconds at a time until
        // both are under way: their rows show the share their first status line gave.
        const pid_t first = heldEncoderOf(work("lote/1.wav"));
        QVERIFY(first);
        kill(first, SIGCONT);
        const pid_t second = heldEncoderOf(work("lote/2.wav"));
        const pid_t third = heldEncoderOf(work("lote/3.wav"));
        QVERIFY(second && third);
        const nuxa::BatchQueue& queue = runner->queue();
        BatchWindow* list = w.batch().window();
        const QRegularExpression share(QStringLiteral("^Codificando \\d+ %$"));
        while (!share.match(list->stateOf(1)).hasMatch() || !share.match(list->stateOf(2)).hasMatch()) {
            QVERIFY2(!nuxa::held::hasEnded(second) && !nuxa::held::hasEnded(third), "a long file ended by itself");
            QVERIFY(nuxa::held::step(second, std::chrono::milliseconds(2)) &&
                    nuxa::held::step(third, std::chrono::milliseconds(2)));
            QTest::qWait(20);
        }
        QCOMPARE(queue.allRunning(), (std::vector<std::size_t>{1, 2}));
        QVERIFY(list->windowTitle().contains(QStringLiteral(" % - ")));
        QVERIFY(list->stateOf(1).startsWith(QStringLiteral("Codificando ")));
        QCOMPARE(list->button()->text(), QStringLiteral("Ca&ncelar"));
        QSignalSpy ended(&w.batch(), &BatchControl::batchFinished);
        QTest::mouseClick(list->button(), Qt::LeftButton);
        // Asked to stop while held, they stop as soon as they go on.
        QTRY_VERIFY_WITH_TIMEOUT(nuxa::held::signalPending(second, SIGTERM) && nuxa::held::signalPending(third, SIGTERM),
                                 30000);
        kill(second, SIGCONT);
        kill(third, SIGCONT);
        waitForTheQueue(w);

        QVERIFY(list->stateOf(0).startsWith(QStringLiteral("Hecho")));
        // The two under way are cancelled; the one that waited never began.
        QCOMPARE(rowStates(list).mid(1), (QStringList{"Cancelado", "Cancelado", "Sin empezar"}));
        const QString summary = QStringLiteral("1 archivo codificado, 2 cancelados, 1 sin empezar");
        QVERIFY(showsLine(list, summary));
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toString(), summary);
        // The bar tells what was done of the whole, not a full batch.
        QVERIFY2(list->batchBar()->value() < 100, qPrintable(QString::number(list->batchBar()->value())));
        QCOMPARE(filesBelow(work("lote")).join(QLatin1Char('|')), QStringLiteral("1.mp3|1.wav|2.wav|3.wav|4.wav"));
    }

    // The queue fits its encoders to the cores: on two, two short files at once on a thread each,
    // or one long file on both; each encoder is told its threads by the environment, and the
    // command line is the window's own.
    void queueTellsEachEncoderItsThreads_data()
    {
        QTest::addColumn<QList<qint64>>("seconds");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("cortos") << QList<qint64>{1, 1, 1} << QStringList{"1", "1"};
        QTest::newRow("uno largo") << QList<qint64>{3600} << QStringList{"2"};
    }

    void queueTellsEachEncoderItsThreads()
    {
        QFETCH(QList<qint64>, seconds);
        QFETCH(QStringList, told);
        const TwoCores cores;
        installEncoder(NUXA_FAKE_ENCODER);
        const QString go = work("adelante");
        QDir().mkpath(work("hilos"));
        qputenv(fake::kWaitFor, QFile::encodeName(go));
        qputenv(fake::kRecordThreads, QFile::encodeName(work("hilos")));
        qputenv(fake::kWriteLast, "inplace");
        qputenv(fake::kQuiet, "1");
        for (int i = 0; i < seconds.size(); ++i) {
            // Its size is all the queue reads of a file's length: a sparse one says an hour.
            QFile file(work(QStringLiteral("lote/%1.wav").arg(i)));
            QDir().mkpath(work("lote"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(seconds[i] * 44100 * 4));
        }
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        BatchRunner* runner = w.batch().runner();
        QTRY_COMPARE(QDir(work("hilos")).entryList(QDir::Files).size(), told.size());
        QCOMPARE(runner->queue().count(nuxa::ItemState::Running), std::size_t(told.size()));
        QStringList recorded;
        for (const QString& name : QDir(work("hilos")).entryList(QDir::Files))
            recorded << QString::fromUtf8(contents(work("hilos/" + name)));
        QCOMPARE(recorded, told);
        for (const std::size_t index : runner->queue().allRunning())
            QCOMPARE(runner->threadsOf(index), told.constFirst().toInt());
        writeText(go, "x");
        waitForTheQueue(w);
        QCOMPARE(runner->queue().count(nuxa::ItemState::Done), std::size_t(seconds.size()));
    }

    // Esc in the list stops the queue as "Cancelar" does.
    void escCancelsTheQueue()
    {
        const TwoCores cores;
        installEncoder(NUXA_FAKE_ENCODER);
        qputenv(fake::kWaitFor, QFile::encodeName(work("nunca")));
        qputenv(fake::kQuiet, "1");
        for (const char* name : {"lote/a.wav", "lote/b.wav", "lote/c.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        BatchRunner* runner = w.batch().runner();
        QTRY_COMPARE(runner->queue().count(nuxa::ItemState::Running), std::size_t(2));
        QTest::keyClick(w.batch().window(), Qt::Key_Escape);
        waitForTheQueue(w);
        QCOMPARE(runner->queue().count(nuxa::ItemState::Cancelled), std::size_t(2));
        QCOMPARE(runner->queue().count(nuxa::ItemState::NotStarted), std::size_t(1));
        QVERIFY(showsLine(w.batch().window(), QStringLiteral("0 archivos codificados, 2 cancelados, 1 sin empezar")));
        QCOMPARE(w.batch().window()->batchBar()->value(), 0);
        QVERIFY(w.batch().window()->isVisible()); // the list stays, to be read
        // Now Esc closes it, as "Cerrar" does.
        QTest::keyClick(w.batch().window(), Qt::Key_Escape);
        QTRY_VERIFY(!w.batch().window());
    }

    // ¡Comenzar! during a queue adds to it; the queue never runs two encoders on one output.
    void comenzarDuringAQueueAddsToIt()
    {
        const TwoCores cores;
        installHeldEncoder();
        writeWav(work("lote/1.wav"));
        writeWav(work("lote/2.wav"));
        writeWav(work("otro.wav"));
        TForm1& w = openWindow();
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        BatchRunner* runner = w.batch().runner();
        // The queue's first encoder holds still: it runs for as long as the clicks below take.
        QVERIFY(heldEncoderOf(work("lote/1.wav")));
        QVERIFY(runner->queue().running().has_value());

        int mostRunning = 0;
        bool oneOutputTwice = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &w, [&] {
            const std::vector<std::size_t> running = runner->queue().allRunning();
            mostRunning = std::max(mostRunning, int(running.size()));
            for (std::size_t i = 1; i < running.size(); ++i)
                oneOutputTwice = oneOutputTwice || runner->queue().at(running[i]).output == runner->queue().at(running[0]).output;
        });
        watch.start(2);
        // A single file, chosen while the queue runs, and the same output as the running file.
        f_->desktop->choices.push_back(work("otro.wav"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QVERIFY(w.Comenzar->isEnabled());
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        w.Entrada->setText(work("lote/1.wav"));
        w.Salida->setText(work("lote/1.mp3"));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(runner->queue().items().size(), std::size_t(4));
        QCOMPARE(runner->queue().at(2).state, nuxa::ItemState::Waiting);
        QCOMPARE(runner->queue().at(3).state, nuxa::ItemState::Skipped);
        QCOMPARE(EncoderRun::aliveCount(), 0); // no encoder of the single path beside the queue
        QTimer release;
        connect(&release, &QTimer::timeout, &w, &releaseEveryHeldEncoder);
        release.start(1);
        waitForTheQueue(w);
        release.stop();
        watch.stop();
        // Two at a time at most on two cores, never two on one output.
        QVERIFY(mostRunning >= 1 && mostRunning <= 2);
        QVERIFY(!oneOutputTwice);
        QCOMPARE(runner->queue().count(nuxa::ItemState::Done), std::size_t(3));
        QVERIFY(QFile::exists(work("otro.mp3")));
        QCOMPARE(w.batch().window()->list()->topLevelItemCount(), 4);
    }

    // Two clicks of the single path on one output: the second waits for the first encoder.
    void neverTwoSingleRunsOnOneOutput()
    {
        installEncoder(NUXA_FAKE_ENCODER);
        const QString go = work("adelante");
        const QString secondRecord = work("segundo");
        qputenv(fake::kWaitFor, QFile::encodeName(go));
        qputenv(fake::kQuiet, "1");
        writeText(work("tema.wav"), "x");
        TForm1& w = openWindow();
        w.Verificar->setChecked(false);
        w.Entrada->setText(work("tema.wav"));

        // Looked at on every pass of the event loop: a second encoder cannot start and end unseen.
        int mostAlive = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &w, [&] { mostAlive = std::max(mostAlive, EncoderRun::aliveCount()); });
        watch.start(0);
        // Each click waits for its run in an event loop of its own, so the second click is made
        // from there, once the first encoder is held by its wait.
        bool clickedAgain = false;
        bool secondWaited = false;
        QTimer clickAgain;
        connect(&clickAgain, &QTimer::timeout, &w, [&] {
            if (EncoderRun::aliveCount() != 1)
                return;
            clickAgain.stop();
            clickedAgain = true;
            w.Entrada->setText(work("tema.wav") + QStringLiteral(" ")); // enables the button again
            w.Entrada->setText(work("tema.wav"));
            qputenv(fake::kWaitFor, "");
            qputenv(fake::kRecord, QFile::encodeName(secondRecord));
            // Runs once the second click is waiting: only then is the first encoder let go.
            QTimer::singleShot(0, &w, [&] {
                secondWaited = EncoderRun::aliveCount() == 1 && !QFile::exists(secondRecord);
                writeText(go, "x");
            });
            QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        });
        clickAgain.start(0);
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
        watch.stop();
        QVERIFY(clickedAgain);
        QVERIFY(secondWaited);
        QVERIFY(QFile::exists(secondRecord)); // the second ran, after the first
        QCOMPARE(mostAlive, 1);
    }

    // How a file failed, read in its row as the list shows it: the encoder's own reason once, and
    // an exit code of 0 with no new output counted as a failure.
    void failureReadsOnceInItsRow_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<bool>("outputsThere");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QByteArray>("standardError");
        const QString unwritten = QStringLiteral("Error: el codificador terminó sin escribir la salida");
        const QString twoFailed = QStringLiteral("0 archivos codificados, 2 con error");
        const QByteArray none;
        QTest::newRow("its Error line") << 3 << false << false << false << "Error: código de salida 3" << twoFailed << none;
        QTest::newRow("no words, a code") << 4 << true << false << false
                                          << "Error: El codificador terminó con el código de salida 4." << twoFailed << none;
        // The same reason as the encoder's window finds: its "Error:" line, not the usage after it,
        // and without one the first line it wrote.
        QTest::newRow("its reason above its usage")
            << 2 << true << false << false << "Error: la entrada no existe." << twoFailed
            << QByteArray("Error: la entrada no existe.\nUso: Nuxa.exe [opciones] entrada [salida]\n");
        QTest::newRow("its first line, no Error line") << 5 << true << false << false << "Error: no se pudo abrir"
                                                       << twoFailed << QByteArray("no se pudo abrir\notra línea\n");
        QTest::newRow("exit 0, no output") << 0 << true << false << false << unwritten << twoFailed << none;
        QTest::newRow("exit 0, the old output left") << 0 << true << false << true << unwritten << twoFailed << none;
        QTest::newRow("exit 0, its output") << 0 << true << true << true << "Hecho: 11 bytes en " << "2 archivos codificados"
                                            << none;
    }

    void failureReadsOnceInItsRow()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, quiet);
        QFETCH(bool, writes);
        QFETCH(bool, outputsThere);
        QFETCH(QString, state);
        QFETCH(QString, summary);
        QFETCH(QByteArray, standardError);
        installEncoder(NUXA_FAKE_ENCODER);
        qputenv(fake::kStderr, standardError);
        qputenv(fake::kExitCode, QByteArray::number(exitCode));
        qputenv(fake::kQuiet, quiet ? "1" : "");
        qputenv(fake::kWriteLast, writes ? "1" : "");
        for (const char* name : {"lote/a.wav", "lote/b.wav"})
            writeText(work(QString::fromUtf8(name)), "x");
        if (outputsThere) {
            writeText(work("lote/a.mp3"), "viejo");
            writeText(work("lote/b.mp3"), "viejo");
        }
        TForm1& w = openWindow();
        w.Verificar->setChecked(false); // overwrite what is there
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        waitForTheQueue(w);
        BatchWindow* list = w.batch().window();
        const QStringList states = rowStates(list);
        QCOMPARE(states.size(), 2);
        for (const QString& shown : states)
            QVERIFY2(shown.startsWith(state) && (shown == state || state.startsWith(QStringLiteral("Hecho"))), qPrintable(shown));
        const bool failed = state.startsWith(QStringLiteral("Error"));
        QCOMPARE(list->list()->topLevelItem(0)->foreground(2).color() == QColor(Qt::red), failed);
        QCOMPARE(w.batch().runner()->queue().count(nuxa::ItemState::Failed), std::size_t(failed ? 2 : 0));
        QVERIFY(showsLine(list, summary));
        if (outputsThere && !writes)
            QCOMPARE(contents(work("lote/a.mp3")), QByteArray("viejo"));
    }

    // A list whose naming options would make one file both an input and an output: that file is
    // refused, in its row before anything starts, and never run; every input comes out as it went
    // in, even through an encoder that writes whatever file the output's name leads to.
    void listNeverWritesOneOfItsInputs_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<bool>("wave");
        QTest::addColumn<bool>("changeExtension");
        QTest::addColumn<QString>("salida");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QStringList>("refusals"); // each row's, empty for a file that runs
        const QStringList pair{"lote/a.flac", "lote/a.wav"};
        const QString onA = QStringLiteral("Omitido: la salida sería «a.wav», otra entrada de la lista");
        const QString own = QStringLiteral("Omitido: la salida sería la propia entrada");
        QTest::newRow("RIFF/WAVE and Cambiar extensión, two files")
            << pair << QStringList{} << pair << true << true << "" << false << QStringList{onA, ""};
        QTest::newRow("RIFF/WAVE and Cambiar extensión, a folder, asked")
            << pair << QStringList{} << QStringList{"lote"} << true << true << "" << true << QStringList{onA, ""};
        QTest::newRow("RIFF/WAVE alone: two files onto one")
            << pair << QStringList{} << QStringList{"lote"} << true << false << "" << false
            << QStringList{"", "Omitido: otro archivo de la lista («a.flac») escribe esta salida"};
        QTest::newRow("Salida: the folder another input lies in")
            << QStringList{"lote/b.flac", "otra/b.wav"} << QStringList{} << QStringList{"lote", "otra/b.wav"} << true
            << true << "otra" << false << QStringList{"Omitido: la salida sería «b.wav», otra entrada de la lista", ""};
        QTest::newRow("Salida: a link to the inputs' folder")
            << pair << QStringList{"enlace>lote"} << QStringList{"lote"} << true << true << "enlace" << false
            << QStringList{onA, own};
        QTest::newRow("Salida: the inputs' own folder")
            << pair << QStringList{} << QStringList{"lote"} << true << true << "lote" << false << QStringList{onA, ""};
        // On Linux A.wav and a.wav are two files: a.flac may become a.wav.
        QTest::newRow("letter case")
            << QStringList{"lote/A.wav", "lote/a.flac"} << QStringList{} << QStringList{"lote"} << true << true << ""
            << false << QStringList{"", ""};
        QTest::newRow("an output that is a symbolic link to an input, asked")
            << QStringList{"lote/a.wav", "lote/b.flac"} << QStringList{"lote/b.mp3>lote/a.wav"} << QStringList{"lote"}
            << false << false << "" << true << QStringList{"", onA};
        QTest::newRow("an output that is a hard link to an input, asked")
            << QStringList{"lote/a.wav", "lote/b.flac"} << QStringList{"lote/b.mp3=lote/a.wav"} << QStringList{"lote"}
            << false << false << "" << true << QStringList{"", onA};
        QTest::newRow("an output that is a hard link to its own input")
            << QStringList{"lote/a.wav", "lote/c.wav"} << QStringList{"lote/a.mp3=lote/a.wav"} << QStringList{"lote"}
            << false << false << "" << false << QStringList{own, ""};
    }

    void listNeverWritesOneOfItsInputs()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, links);
        QFETCH(QStringList, dropped);
        QFETCH(bool, wave);
        QFETCH(bool, changeExtension);
        QFETCH(QString, salida);
        QFETCH(bool, verify);
        QFETCH(QStringList, refusals);
        installEncoder(NUXA_FAKE_ENCODER);
        qputenv(fake::kWriteLast, "inplace");
        qputenv(fake::kQuiet, "1");
        for (const QString& name : files)
            writeText(work(name), "entrada " + name.toUtf8());
        makeLinks(f_->workFolder(), links);
        const QMap<QString, QByteArray> before = hashes(f_->workFolder(), files);
        TForm1& w = openWindow();
        w.Verificar->setChecked(verify);
        w.Wave->setChecked(wave);
        w.CambiarExtension->setChecked(changeExtension);
        QStringList full;
        for (const QString& name : dropped)
            full << work(name);
        QVERIFY(drop(w, full));
        if (!salida.isEmpty())
            w.Salida->setText(work(salida));
        BatchWindow* list = w.batch().window();
        QVERIFY(list);
        // Before anything runs: which files will not, and why.
        QCOMPARE(rowStates(list), refusals);

        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        // A refused file's output is asked nothing about, though it may exist.
        QCOMPARE(f_->desktop->existingAsked, QList<QStringList>{});
        waitForTheQueue(w);
        const QStringList states = rowStates(list);
        QCOMPARE(states.size(), refusals.size());
        for (int row = 0; row < refusals.size(); ++row) {
            if (refusals[row].isEmpty())
                QVERIFY2(states[row].startsWith(QStringLiteral("Hecho: ")), qPrintable(states[row]));
            else
                QCOMPARE(states[row], refusals[row]);
        }
        QCOMPARE(hashes(f_->workFolder(), files), before);
    }

    // A second ¡Comenzar! while a queue runs: a file whose output is the input of one waiting or
    // running, or whose input one of them is writing, is refused in its row and never run.
    void addedWhileAQueueRuns_data()
    {
        QTest::addColumn<QString>("entrada"); // a single file added; empty for a list
        QTest::addColumn<QString>("salida");
        QTest::addColumn<QStringList>("dropped"); // else a list, with RIFF/WAVE and "Cambiar extensión" into lote
        QTest::addColumn<QStringList>("refusals"); // of the files added, empty for one that runs
        const QString pending = QStringLiteral("Omitido: la salida sería «%1», la entrada de otra codificación pendiente");
        QTest::newRow("onto a running file's input") << "x.flac" << "lote/a.wav" << QStringList{} << QStringList{pending.arg("a.wav")};
        QTest::newRow("onto a waiting file's input") << "x.flac" << "lote/c.wav" << QStringList{} << QStringList{pending.arg("c.wav")};
        QTest::newRow("onto a symbolic link to a waiting file's input")
            << "x.flac" << "enlace.wav" << QStringList{} << QStringList{pending.arg("c.wav")};
        QTest::newRow("onto a hard link to a running file's input")
            << "x.flac" << "duro.wav" << QStringList{} << QStringList{pending.arg("b.wav")};
        QTest::newRow("onto a running file's output")
            << "x.flac" << "lote/b.mp3" << QStringList{} << QStringList{"Omitido: otra codificación pendiente escribe esta salida"};
        QTest::newRow("reading what a running file writes")
            << "lote/a.mp3" << "x2.mp3" << QStringList{}
            << QStringList{"Omitido: la entrada es la salida de otra codificación pendiente, aún sin terminar"};
        QTest::newRow("a list onto a waiting file's input")
            << "" << "" << QStringList{"otra/c.flac", "otra/d.wav"} << QStringList{pending.arg("c.wav"), ""};
        QTest::newRow("a file beside the queue") << "x.flac" << "x.mp3" << QStringList{} << QStringList{""};
    }

    void addedWhileAQueueRuns()
    {
        QFETCH(QString, entrada);
        QFETCH(QString, salida);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, refusals);
        const TwoCores cores;
        installEncoder(NUXA_FAKE_ENCODER);
        const QString go = work("adelante");
        qputenv(fake::kWaitFor, QFile::encodeName(go));
        qputenv(fake::kWriteLast, "inplace");
        qputenv(fake::kQuiet, "1");
        const QStringList inputs{"lote/a.wav", "lote/b.wav", "lote/c.wav", "x.flac", "otra/c.flac", "otra/d.wav"};
        for (const QString& name : inputs)
            writeText(work(name), "entrada " + name.toUtf8());
        writeText(work("lote/a.mp3"), "viejo");
        makeLinks(f_->workFolder(), {"enlace.wav>lote/c.wav", "duro.wav=lote/b.wav"});
        const QMap<QString, QByteArray> before = hashes(f_->workFolder(), inputs);
        TForm1& w = openWindow();
        w.Verificar->setChecked(false);
        QVERIFY(drop(w, {work("lote")}));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        BatchRunner* runner = w.batch().runner();
        QVERIFY(runner);
        QTRY_COMPARE(runner->queue().count(nuxa::ItemState::Running), std::size_t(2));

        if (!entrada.isEmpty()) {
            w.Entrada->setText(work(entrada));
            w.Salida->setText(work(salida));
        } else {
            w.Wave->setChecked(true);
            w.CambiarExtension->setChecked(true);
            QStringList full;
            for (const QString& name : dropped)
                full << work(name);
            QVERIFY(drop(w, full));
            w.Salida->setText(work("lote"));
        }
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        BatchWindow* list = w.batch().window();
        QCOMPARE(runner->queue().items().size(), std::size_t(3 + refusals.size()));
        QStringList waiting = refusals;
        std::replace(waiting.begin(), waiting.end(), QString(), QStringLiteral("En espera"));
        QCOMPARE(rowStates(list).mid(3), waiting);
        QCOMPARE(runner->queue().count(nuxa::ItemState::Running), std::size_t(2));

        writeText(go, "x");
        waitForTheQueue(w);
        const QStringList states = rowStates(list).mid(3);
        for (int i = 0; i < refusals.size(); ++i) {
            if (refusals[i].isEmpty())
                QVERIFY2(states[i].startsWith(QStringLiteral("Hecho: ")), qPrintable(states[i]));
            else
                QCOMPARE(states[i], refusals[i]);
        }
        QCOMPARE(hashes(f_->workFolder(), inputs), before);
    }

    // The single path refuses an output that is its own input under another name.
    void singleRunRefusesItsOwnInput_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("salida");
        QTest::newRow("a symbolic link") << QStringList{"copia.mp3>a.wav"} << "copia.mp3";
        QTest::newRow("a hard link") << QStringList{"copia.mp3=a.wav"} << "copia.mp3";
        QTest::newRow("another spelling") << QStringList{} << "sub/../a.wav";
    }

    void singleRunRefusesItsOwnInput()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, salida);
        installEncoder(NUXA_FAKE_ENCODER);
        const QString record = work("registro");
        qputenv(fake::kRecord, QFile::encodeName(record));
        qputenv(fake::kWriteLast, "inplace");
        qputenv(fake::kQuiet, "1");
        writeText(work("a.wav"), "entrada");
        QVERIFY(QDir().mkpath(work("sub")));
        makeLinks(f_->workFolder(), links);
        TForm1& w = openWindow();
        w.Verificar->setChecked(true);
        w.Entrada->setText(work("a.wav"));
        w.Salida->setText(work(salida));
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QCOMPARE(f_->desktop->messages, QStringList{"No se puede codificar «a.wav»: la salida sería la propia entrada"});
        QVERIFY(f_->desktop->questions.isEmpty()); // refused, not asked about
        QVERIFY(!QFile::exists(record));           // no encoder started
        QCOMPARE(contents(work("a.wav")), QByteArray("entrada"));
    }

    // While a single run reads b.wav, neither a second single run nor a list may write it.
    void nothingWritesWhatASingleRunReads_data()
    {
        QTest::addColumn<bool>("list");
        QTest::newRow("a second single run") << false;
        QTest::newRow("a list") << true;
    }

    void nothingWritesWhatASingleRunReads()
    {
        QFETCH(bool, list);
        installEncoder(NUXA_FAKE_ENCODER);
        const QString go = work("adelante");
        qputenv(fake::kWaitFor, QFile::encodeName(go));
        qputenv(fake::kWriteLast, "inplace");
        qputenv(fake::kQuiet, "1");
        const QStringList inputs{"b.wav", "b.flac", "c.flac"};
        for (const QString& name : inputs)
            writeText(work(name), "entrada " + name.toUtf8());
        const QMap<QString, QByteArray> before = hashes(f_->workFolder(), inputs);
        TForm1& w = openWindow();
        w.Verificar->setChecked(false);
        w.Entrada->setText(work("b.wav"));
        // Named, since the stand-in writes the last name it is given.
        w.Salida->setText(work("b.mp3"));

        const QString refusal = QStringLiteral("la salida sería «b.wav», la entrada de otra codificación pendiente");
        QStringList preview;
        bool acted = false;
        auto* poll = new QTimer(&w);
        connect(poll, &QTimer::timeout, &w, [&, poll] {
            if (EncoderRun::aliveCount() != 1)
                return;
            poll->stop();
            acted = true;
            if (list) {
                w.Wave->setChecked(true);
                w.CambiarExtension->setChecked(true);
                QVERIFY(drop(w, {work("b.flac"), work("c.flac")}));
                preview = rowStates(w.batch().window());
            } else {
                w.Entrada->setText(work("b.flac"));
                w.Salida->setText(work("b.wav"));
            }
            // Let go from the event loop, so that a second run wrongly started cannot hold the click.
            QTimer::singleShot(0, &w, [go] { writeText(go, "x"); });
            QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        });
        poll->start(5);
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        QVERIFY(acted);
        QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
        if (list) {
            QCOMPARE(preview, (QStringList{"Omitido: " + refusal, ""}));
            waitForTheQueue(w);
            const QStringList states = rowStates(w.batch().window());
            QCOMPARE(states.size(), 2);
            QCOMPARE(states[0], "Omitido: " + refusal);
            QVERIFY2(states[1].startsWith(QStringLiteral("Hecho: ")), qPrintable(states[1]));
        } else {
            QCOMPARE(f_->desktop->messages, QStringList{"No se puede codificar «b.flac»: " + refusal});
        }
        QCOMPARE(hashes(f_->workFolder(), inputs), before);
    }
};

QTEST_MAIN(BatchTest)
#include "batch_test.moc"
