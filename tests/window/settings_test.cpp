// Options restored at start-up from the current directory and saved at close into the program's folder.
#include "app/application.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString flag(const QCheckBox* box)
{
    return QLatin1String(box->isChecked() ? "1" : "0") + QLatin1String(box->isEnabled() ? "" : "-");
}

QString item(const QComboBox* list)
{
    return list->currentText() + QLatin1String(list->isEnabled() ? "" : "-");
}

// Every control the settings touch, in one line: "-" marks a disabled control, "@" a bar's position.
QString describe(const TForm1& w)
{
    return QStringLiteral("Bitrate=%1@%2 Frecuencia=%3@%4 Formato=%5 UtVBR=%6 VBR=%7 Psico=%8 Filtro=%9 ")
               .arg(w.Bitrate->text())
               .arg(w.TrackBar1->value())
               .arg(w.Frecuencia->text())
               .arg(w.TrackBar2->value())
               .arg(item(w.Formato), flag(w.UtVBR), item(w.VBR), flag(w.Psico), flag(w.Filtro))
        + QStringLiteral("Verificar=%1 Wave=%2 CambiarExtension=%3 Desenfatizar=%4 Desenf=%5")
              .arg(flag(w.Verificar), flag(w.Wave), flag(w.CambiarExtension), flag(w.Desenfatizar), item(w.Desenf));
}

const QString kDefaults = QStringLiteral("Bitrate=128@12 Frecuencia=48@8 Formato=J-Stereo UtVBR=0 VBR=4- Psico=1 Filtro=1 "
                                         "Verificar=1 Wave=0 CambiarExtension=0- Desenfatizar=0 Desenf=n-");

const QByteArray kDefaultFile = "Bitrate=128\r\nFrecuencia=48\r\nFormato=J-Stereo\r\nUtVBR=0\r\nVBR=4\r\nPsico=1\r\n"
                                "Filtro=1\r\nVerificar=1\r\nWave=0\r\nCambiarExtension=0\r\nDesenfatizar=0\r\nDesenf=n\r\n";

const QString kLoadFailed = QStringLiteral("No se pueden cargar las opciones");
const QString kSaveFailed = QStringLiteral("No se pueden guardar las opciones");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file"); // "<none>" for no file, "<folder>" for a folder of that name
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("failed");

        QTest::newRow("no file") << QByteArray("<none>") << kDefaults << false;
        QTest::newRow("a folder of that name") << QByteArray("<folder>") << kDefaults << false;
        QTest::newRow("the defaults' file") << kDefaultFile << kDefaults << false;
        QTest::newRow("every value changed, lines in another order")
            << QByteArray("Desenf=c\r\nDesenfatizar=1\r\nCambiarExtension=1\r\nWave=1\r\nVerificar=0\r\nFiltro=0\r\n"
                          "Psico=0\r\nVBR=2\r\nUtVBR=1\r\nFormato=Mono\r\nFrecuencia=22\r\nBitrate=64\r\n")
            << QStringLiteral("Bitrate=64@9 Frecuencia=22@4 Formato=Mono UtVBR=1 VBR=2 Psico=0 Filtro=0 "
                              "Verificar=0 Wave=1 CambiarExtension=1 Desenfatizar=1 Desenf=c")
            << false;
        QTest::newRow("names in small letters, LF lines")
            << QByteArray("bitrate=320\nfrecuencia=44\nformato=Stereo\nutvbr=1\nvbr=0\npsico=1\nfiltro=1\n"
                          "verificar=1\nwave=0\ncambiarextension=0\ndesenfatizar=0\ndesenf=5\n")
            << QStringLiteral("Bitrate=320@17 Frecuencia=44@7 Formato=Stereo UtVBR=1 VBR=0 Psico=1 Filtro=1 "
                              "Verificar=1 Wave=0 CambiarExtension=0- Desenfatizar=0 Desenf=5-")
            << false;
        QTest::newRow("blank before = hides Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate =64").replace("Psico=1", "Psico=0")
            << kDefaults << true;
        QTest::newRow("blank after = on a check box and on Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate= 64").replace("Psico=1", "Psico= 1")
            << QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=64@9"))
                   .replace(QStringLiteral("Psico=1"), QStringLiteral("Psico=0"))
            << false;
        QTest::newRow("trailing blank on Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64 ") << kDefaults << true;
        QTest::newRow("letters in Frecuencia, after a loaded Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64").replace("Frecuencia=48", "Frecuencia=alta")
            << QString(kDefaults) << true;
        QTest::newRow("empty file") << QByteArray("") << kDefaults << true;
        QTest::newRow("no Bitrate line") << QByteArray(kDefaultFile).replace("Bitrate=128\r\n", "") << kDefaults << true;
        QTest::newRow("Bitrate in no table")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=100")
            << QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=100@0")) << false;
        QTest::newRow("08 keeps its text at the bar's own position")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=08")
            << QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=08@0")) << false;
        QTest::newRow("0128 moves the bar, which rewrites the label")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=0128") << kDefaults << false;
        QTest::newRow("Formato in other letters, VBR unknown")
            << QByteArray(kDefaultFile).replace("Formato=J-Stereo", "Formato=j-STEREO").replace("VBR=4", "VBR=11")
            << QString(kDefaults).replace(QStringLiteral("VBR=4-"), QStringLiteral("VBR=-")) << false;
        QTest::newRow("Formato unknown")
            << QByteArray(kDefaultFile).replace("Formato=J-Stereo", "Formato=Cuadrafonico")
            << QString(kDefaults).replace(QStringLiteral("Formato=J-Stereo"), QStringLiteral("Formato=")) << false;
        QTest::newRow("Wave 0 with CambiarExtension 1")
            << QByteArray(kDefaultFile).replace("CambiarExtension=0", "CambiarExtension=1")
            << QString(kDefaults).replace(QStringLiteral("CambiarExtension=0-"), QStringLiteral("CambiarExtension=1-"))
            << false;
        QTest::newRow("duplicate names: the first wins")
            << QByteArray("Bitrate=64\r\nBitrate=320\r\n") + kDefaultFile
            << QStringLiteral("Bitrate=64@9 Frecuencia=48@8 Formato=J-Stereo UtVBR=0 VBR=4- Psico=1 Filtro=1 "
                              "Verificar=1 Wave=0 CambiarExtension=0- Desenfatizar=0 Desenf=n-")
            << false;
        QTest::newRow("a NUL in the middle ends the text")
            << QByteArray("Bitrate=64\r\nFrecuencia=22\r\nUtVBR=1\r\n\0Formato=Mono\r\nPsico=1\r\n", 57)
            << QStringLiteral("Bitrate=64@9 Frecuencia=22@4 Formato= UtVBR=1 VBR= Psico=0 Filtro=0 "
                              "Verificar=0 Wave=0 CambiarExtension=0- Desenfatizar=0 Desenf=-")
            << false;
        QTest::newRow("a bad Bitrate leaves the check boxes as built")
            << QByteArray("Bitrate=x\r\nPsico=0\r\nWave=1\r\n") << kDefaults << true;
        QTest::newRow("a bad Frecuencia keeps no check box either")
            << QByteArray("Bitrate=64\r\nFrecuencia=\r\nPsico=0\r\nWave=1\r\n") << kDefaults << true;
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, state);
        QFETCH(bool, failed);

        WindowFixture f;
        if (file == "<folder>")
            QVERIFY(QDir(f.workFolder()).mkdir(QStringLiteral("NuxaGUI.ini")));
        else if (file != "<none>")
            f.writeSettings(file);
        TForm1& w = f.open();

        QCOMPARE(describe(w), state);
        QCOMPARE(f.desktop->messages, failed ? QStringList{kLoadFailed} : QStringList{});
        // Loading never builds a line: the input name is empty.
        QVERIFY(w.Mensajes->toPlainText().isEmpty());
    }

    void unreadableFileFailsTheLoad()
    {
        if (geteuid() == 0)
            QSKIP("root reads a file whatever its permissions");
        WindowFixture f;
        f.writeSettings(kDefaultFile);
        QVERIFY(QFile::setPermissions(QDir(f.workFolder()).filePath(QStringLiteral("NuxaGUI.ini")), {}));
        TForm1& w = f.open();
        QCOMPARE(describe(w), kDefaults);
        QCOMPARE(f.desktop->messages, QStringList{kLoadFailed});
    }

    void firstStartAndCloseWriteTheDefaultFileIntoTheProgramFolder()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.show();
        QVERIFY(w.close());

        const QByteArray written = readAll(QDir(f.programFolder()).filePath(QStringLiteral("NuxaGUI.ini")));
        QCOMPARE(written.size(), 148);
        QCOMPARE(written, kDefaultFile);
        QVERIFY(!QFile::exists(QDir(f.workFolder()).filePath(QStringLiteral("NuxaGUI.ini"))));
        QVERIFY(f.desktop->messages.isEmpty());
    }

    void savedOptionsComeBackAtTheNextStart()
    {
        WindowFixture f;
        {
            TForm1& w = f.open();
            w.show();
            w.TrackBar1->setValue(3);
            w.TrackBar2->setValue(1);
            w.Formato->setCurrentIndex(2);
            w.UtVBR->setChecked(true);
            w.VBR->setCurrentIndex(9);
            w.Psico->setChecked(false);
            w.Wave->setChecked(true);
            w.CambiarExtension->setChecked(true);
            w.Desenfatizar->setChecked(true);
            w.Desenf->setCurrentIndex(1);
            QVERIFY(w.close());
        }
        const QString saved = QDir(f.programFolder()).filePath(QStringLiteral("NuxaGUI.ini"));
        QCOMPARE(readAll(saved), QByteArray("Bitrate=20\r\nFrecuencia=11\r\nFormato=Mono\r\nUtVBR=1\r\nVBR=9\r\nPsico=0\r\n"
                                            "Filtro=1\r\nVerificar=1\r\nWave=1\r\nCambiarExtension=1\r\n"
                                            "Desenfatizar=1\r\nDesenf=c\r\n"));
        f.writeSettings(readAll(saved));
        TForm1& again = f.open();
        QCOMPARE(describe(again), QStringLiteral("Bitrate=20@3 Frecuencia=11@1 Formato=Mono UtVBR=1 VBR=9 Psico=0 Filtro=1 "
                                                 "Verificar=1 Wave=1 CambiarExtension=1 Desenfatizar=1 Desenf=c"));
        QVERIFY(f.desktop->messages.isEmpty());
    }

    void unknownNumberAndLinesOfOtherNamesAreNotKept()
    {
        WindowFixture f;
        f.writeSettings("Comentario=hola\r\n" + QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=100"));
        TForm1& w = f.open();
        QVERIFY(w.close());
        QCOMPARE(readAll(QDir(f.programFolder()).filePath(QStringLiteral("NuxaGUI.ini"))),
                 QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=100"));
    }

    void programFolderThatCannotHoldTheFile()
    {
        WindowFixture f;
        // A regular file where the folder should be: no user, root included, can create the file there.
        const QString notAFolder = QDir(f.workFolder()).filePath(QStringLiteral("programa"));
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TForm1 w(notAFolder, f.desktop);
        w.show();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QCOMPARE(f.desktop->messages, QStringList{kSaveFailed});
    }

    void readOnlyProgramFolder()
    {
        if (geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        WindowFixture f;
        QVERIFY(QFile::setPermissions(f.programFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        TForm1& w = f.open();
        w.show();
        QVERIFY(w.close());
        QFile::setPermissions(f.programFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(f.desktop->messages, QStringList{kSaveFailed});
    }

    void failedSaveLeavesTheOldFileWhole()
    {
        WindowFixture f;
        const QString path = QDir(f.programFolder()).filePath(QStringLiteral("NuxaGUI.ini"));
        const QByteArray old = "Bitrate=64\r\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        TForm1& w = f.open();
        w.show();

        // A file-size limit below the new file's size makes the write fail part of the way through.
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 100;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool closed = w.close();
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(closed);
        QCOMPARE(f.desktop->messages, QStringList{kSaveFailed});
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(f.programFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("NuxaGUI.ini")});
    }

    void closeRunsTheSaveOnce()
    {
        WindowFixture f;
        TForm1 w(QDir(f.workFolder()).filePath(QStringLiteral("no-existe")), f.desktop);
        w.show();
        QVERIFY(w.close());
        QCOMPARE(f.desktop->messages.size(), 1);
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
