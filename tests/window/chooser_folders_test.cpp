// Each file chooser opens in the folder it was last used in, after a restart too, from a small
// file of its own: the options' file keeps its twelve lines.
#include "app/application.h"
#include "app/folder_memory.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

QString canonical(const QString& folder)
{
    return QFileInfo(folder).canonicalFilePath();
}

// Clicks `button` and, in the real chooser that opens, notes the folder it opened in; then goes
// to `goTo` and takes `name` there, or cancels when `name` is empty.
QString useChooser(TForm1& w, QPushButton* button, const QString& goTo, const QString& name)
{
    QString openedIn = QStringLiteral("(no chooser)");
    bool answered = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || answered)
            return;
        answered = true;
        openedIn = canonical(dialog->directory().absolutePath());
        if (!goTo.isEmpty())
            dialog->setDirectory(goTo);
        if (name.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return openedIn;
}

} // namespace

class ChooserFoldersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void eachChooserReopensItsOwnFolderAfterARestart()
    {
        WindowFixture f;
        const QString in = QDir(f.workFolder()).filePath(QStringLiteral("entradas"));
        const QString out = QDir(f.workFolder()).filePath(QStringLiteral("salidas mp3"));
        QVERIFY(QDir().mkpath(in));
        QVERIFY(QDir().mkpath(out));
        {
            QFile wav(QDir(in).filePath(QStringLiteral("tema.wav")));
            QVERIFY(wav.open(QIODevice::WriteOnly));
        }

        TForm1& first = f.open(std::make_shared<Desktop>());
        first.show();
        useChooser(first, first.Button1, in, QStringLiteral("tema.wav"));
        QCOMPARE(first.Entrada->text(), QDir(in).filePath(QStringLiteral("tema.wav")));
        useChooser(first, first.Button2, out, QStringLiteral("nuevo.mp3"));
        QCOMPARE(first.Salida->text(), QDir(out).filePath(QStringLiteral("nuevo.mp3")));
        QVERIFY(first.close());

        // A new start: a new window and a new desktop, nothing carried over but the files.
        TForm1& second = f.open(std::make_shared<Desktop>());
        second.show();
        QCOMPARE(useChooser(second, second.Button1, QString(), QString()), canonical(in));
        QCOMPARE(useChooser(second, second.Button2, QString(), QString()), canonical(out));

        QVERIFY(QFileInfo(FolderMemory::filePath()).isFile());
        QVERIFY(FolderMemory::filePath().startsWith(f.configHome()));
        // The options' file is the twelve lines it always was.
        QFile ini(QDir(f.programFolder()).filePath(QStringLiteral("NuxaGUI.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray options = ini.readAll();
        QCOMPARE(options.count("\r\n"), 12);
        QVERIFY(!options.contains("Entrada"));
        QVERIFY(!options.contains("Salida"));
    }

    // A remembered folder that is gone is no longer offered; the chooser still opens.
    void aFolderRemovedSinceIsNotOffered()
    {
        WindowFixture f;
        const QString in = QDir(f.workFolder()).filePath(QStringLiteral("se irá"));
        QVERIFY(QDir().mkpath(in));
        TForm1& first = f.open(std::make_shared<Desktop>());
        first.show();
        useChooser(first, first.Button1, in, QString());
        QVERIFY(QDir(in).removeRecursively());
        TForm1& second = f.open(std::make_shared<Desktop>());
        second.show();
        const QString opened = useChooser(second, second.Button1, QString(), QString());
        QVERIFY(opened != QStringLiteral("(no chooser)"));
        QVERIFY(opened != canonical(in));
    }
};

QTEST_MAIN(ChooserFoldersTest)
#include "chooser_folders_test.moc"
