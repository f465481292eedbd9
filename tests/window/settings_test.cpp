// Options restored at start-up from the current directory and saved at close into the program's folder.
#include "app/application.h"
#include "window_fixture.h"

#include "settings/settings_text.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <QDirIterator>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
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

// The message of a failed save or load as the window shows it: the message, then the file and
// the reason on a line of their own.
QString withReason(const QString& message, const QString& reason, const QString& file)
{
    return message + QStringLiteral("\n\"") + QDir::toNativeSeparators(file) + QStringLiteral("\": ") + reason;
}

// Why a bar's line does not load, as the load's message says it.
QString badLine(int number, const QString& line, const QString& name)
{
    return QStringLiteral("la línea %1 (\"%2\") no es válida: %3 ha de ser un número entero").arg(number).arg(line, name);
}

QString missingLine(const QString& name)
{
    return QStringLiteral("le falta la línea \"%1=…\"").arg(name);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString savedIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("NuxaGUI.ini"));
}

QString usersFile(const WindowFixture& f)
{
    return QDir(f.configHome()).filePath(QStringLiteral("NuxaGUI/NuxaGUI.ini"));
}

// Every file in `folder` and below, hidden ones included: a failed save must leave nothing behind.
QStringList filesIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

// Bytes that are no text at all, as a broken download or a stray copy leaves them: the same 4 KiB
// on every run.
QByteArray garbage()
{
    QByteArray bytes(4096, '\0');
    quint32 state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Puts at `path` what a row names: a hand-edited file with a typo, garbage, a symbolic link to a
// settings file elsewhere (`linkTarget`), a FIFO, or a folder holding a file. Returns why the
// start loads nothing from it, as its message says.
QString plant(const QString& kind, const QString& path, const QString& linkTarget)
{
    if (kind == QLatin1String("typo")) {
        writeFile(path, QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=192k"));
        return badLine(1, QStringLiteral("Bitrate=192k"), QStringLiteral("Bitrate"));
    }
    if (kind == QLatin1String("garbage")) {
        writeFile(path, garbage());
        const nuxa::SettingsLoad load = nuxa::loadOptions(nuxa::SettingsText(garbage().toStdString()));
        return QString::fromStdString(nuxa::describeFault(load.fault));
    }
    if (kind == QLatin1String("link")) {
        writeFile(linkTarget, QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        if (!QFile::link(linkTarget, path))
            throw std::runtime_error("cannot link " + path.toStdString());
        return QStringLiteral("no es un archivo normal, sino un enlace simbólico");
    }
    if (kind == QLatin1String("fifo")) {
        if (mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            throw std::runtime_error("cannot make the FIFO " + path.toStdString());
        return QStringLiteral("no es un archivo normal, sino una tubería con nombre (FIFO)");
    }
    if (!QDir().mkdir(path))
        throw std::runtime_error("cannot make " + path.toStdString());
    writeFile(QDir(path).filePath(QStringLiteral("dentro.txt")), "de otro\n");
    return QStringLiteral("no es un archivo normal, sino una carpeta");
}

// All there is to tell of what lies at `path` itself and, for a link, of its target; and of the
// folder around it, hidden and special entries included: equal before and after, nothing there
// was replaced, written or added.
QString snapshot(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("<nothing>");
    QString text = QStringLiteral("mode %1 inode %2 size %3 changed %4.%5\n")
                       .arg(info.st_mode, 0, 8)
                       .arg(info.st_ino)
                       .arg(info.st_size)
                       .arg(info.st_mtim.tv_sec)
                       .arg(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode))
        text += QString::fromLatin1(readAll(path).toHex());
    if (S_ISLNK(info.st_mode)) {
        const QString target = QFileInfo(path).symLinkTarget();
        text += target + QLatin1Char('\n') + snapshot(target);
    }
    if (S_ISDIR(info.st_mode))
        text += snapshot(QDir(path).filePath(QStringLiteral("dentro.txt")));
    const QDir folder = QFileInfo(path).absoluteDir();
    text += QLatin1Char('\n') + folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(QLatin1Char(' '));
    return text;
}

// Runs one test function of this program again, as the user nobody: root may read and write what
// the permission cases forbid, and CI runs as root. The program is copied where nobody may run it,
// since the build tree may lie in root's own home. Empty when the run passed, else its output.
QString runAsNobody(const QString& testFunction, const QString& dataTag)
{
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return QStringLiteral("no user nobody");
    QTemporaryDir folder;
    const QString program = QDir(folder.path()).filePath(QStringLiteral("settings_test"));
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program)
        || !QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther))
        return QStringLiteral("cannot copy the test program to %1").arg(program);

    // Qt wants a runtime folder of the user's own; without one it makes /tmp/runtime-nobody.
    const QString runtime = QDir(folder.path()).filePath(QStringLiteral("runtime"));
    if (!QDir().mkdir(runtime) || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || chown(QFile::encodeName(runtime).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
        return QStringLiteral("cannot make %1 for nobody").arg(runtime);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProgram(program);
    const QString test = dataTag.isEmpty() ? testFunction : testFunction + QLatin1Char(':') + dataTag;
    child.setArguments({test});
    child.setWorkingDirectory(folder.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    child.setChildProcessModifier([uid, gid] {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
    });
    child.start();
    if (!child.waitForFinished(60000))
        return QStringLiteral("the run as nobody did not end: ") + child.errorString();
    const QString output = QString::fromLocal8Bit(child.readAll());
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output.contains(QStringLiteral("PASS   : SettingsTest::%1(%2)").arg(testFunction, dataTag));
    return passed ? QString() : QStringLiteral("as nobody (exit %1):\n%2").arg(child.exitCode()).arg(output);
}

// A case that needs a user whom permissions bind: run as nobody in a child when this runs as root.
#define AS_UNPRIVILEGED_USER()                                                                        \
    if (geteuid() == 0) {                                                                             \
        const QString failure = runAsNobody(QString::fromLatin1(QTest::currentTestFunction()),        \
                                            QString::fromLatin1(QTest::currentDataTag()));            \
        QVERIFY2(failure.isEmpty(), qPrintable(failure));                                             \
        return;                                                                                       \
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
        QTest::addColumn<QString>("reason"); // why the load fails, empty when it does not

        QTest::newRow("no file") << QByteArray("<none>") << kDefaults << QString();
        QTest::newRow("a folder of that name")
            << QByteArray("<folder>") << kDefaults << QStringLiteral("no es un archivo normal, sino una carpeta");
        QTest::newRow("the defaults' file") << kDefaultFile << kDefaults << QString();
        QTest::newRow("every value changed, lines in another order")
            << QByteArray("Desenf=c\r\nDesenfatizar=1\r\nCambiarExtension=1\r\nWave=1\r\nVerificar=0\r\nFiltro=0\r\n"
                          "Psico=0\r\nVBR=2\r\nUtVBR=1\r\nFormato=Mono\r\nFrecuencia=22\r\nBitrate=64\r\n")
            << QStringLiteral("Bitrate=64@9 Frecuencia=22@4 Formato=Mono UtVBR=1 VBR=2 Psico=0 Filtro=0 "
                              "Verificar=0 Wave=1 CambiarExtension=1 Desenfatizar=1 Desenf=c")
            << QString();
        QTest::newRow("names in small letters, LF lines")
            << QByteArray("bitrate=320\nfrecuencia=44\nformato=Stereo\nutvbr=1\nvbr=0\npsico=1\nfiltro=1\n"
                          "verificar=1\nwave=0\ncambiarextension=0\ndesenfatizar=0\ndesenf=5\n")
            << QStringLiteral("Bitrate=320@17 Frecuencia=44@7 Formato=Stereo UtVBR=1 VBR=0 Psico=1 Filtro=1 "
                              "Verificar=1 Wave=0 CambiarExtension=0- Desenfatizar=0 Desenf=5-")
            << QString();
        QTest::newRow("blank before = hides Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate =64").replace("Psico=1", "Psico=0")
            << kDefaults << missingLine(QStringLiteral("Bitrate"));
        QTest::newRow("blank after = on a check box and on Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate= 64").replace("Psico=1", "Psico= 1")
            << QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=64@9"))
                   .replace(QStringLiteral("Psico=1"), QStringLiteral("Psico=0"))
            << QString();
        QTest::newRow("trailing blank on Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64 ") << kDefaults << badLine(1, QStringLiteral("Bitrate=64 "), QStringLiteral("Bitrate"));
        QTest::newRow("letters in Frecuencia, after a loaded Bitrate")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64").replace("Frecuencia=48", "Frecuencia=alta")
            << QString(kDefaults) << badLine(2, QStringLiteral("Frecuencia=alta"), QStringLiteral("Frecuencia"));
        QTest::newRow("empty file") << QByteArray("") << kDefaults << QStringLiteral("está vacío");
        QTest::newRow("no Bitrate line") << QByteArray(kDefaultFile).replace("Bitrate=128\r\n", "") << kDefaults << missingLine(QStringLiteral("Bitrate"));
        QTest::newRow("Bitrate in no table")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=100")
            << QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=100@0")) << QString();
        QTest::newRow("08 keeps its text at the bar's own position")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=08")
            << QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=08@0")) << QString();
        QTest::newRow("0128 moves the bar, which rewrites the label")
            << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=0128") << kDefaults << QString();
        QTest::newRow("Formato in other letters, VBR unknown")
            << QByteArray(kDefaultFile).replace("Formato=J-Stereo", "Formato=j-STEREO").replace("VBR=4", "VBR=11")
            << QString(kDefaults).replace(QStringLiteral("VBR=4-"), QStringLiteral("VBR=-")) << QString();
        QTest::newRow("Formato unknown")
            << QByteArray(kDefaultFile).replace("Formato=J-Stereo", "Formato=Cuadrafonico")
            << QString(kDefaults).replace(QStringLiteral("Formato=J-Stereo"), QStringLiteral("Formato=")) << QString();
        QTest::newRow("Wave 0 with CambiarExtension 1")
            << QByteArray(kDefaultFile).replace("CambiarExtension=0", "CambiarExtension=1")
            << QString(kDefaults).replace(QStringLiteral("CambiarExtension=0-"), QStringLiteral("CambiarExtension=1-"))
            << QString();
        QTest::newRow("duplicate names: the first wins")
            << QByteArray("Bitrate=64\r\nBitrate=320\r\n") + kDefaultFile
            << QStringLiteral("Bitrate=64@9 Frecuencia=48@8 Formato=J-Stereo UtVBR=0 VBR=4- Psico=1 Filtro=1 "
                              "Verificar=1 Wave=0 CambiarExtension=0- Desenfatizar=0 Desenf=n-")
            << QString();
        QTest::newRow("a NUL in the middle ends the text")
            << QByteArray("Bitrate=64\r\nFrecuencia=22\r\nUtVBR=1\r\n\0Formato=Mono\r\nPsico=1\r\n", 57)
            << QStringLiteral("Bitrate=64@9 Frecuencia=22@4 Formato= UtVBR=1 VBR= Psico=0 Filtro=0 "
                              "Verificar=0 Wave=0 CambiarExtension=0- Desenfatizar=0 Desenf=-")
            << QString();
        QTest::newRow("a bad Bitrate leaves the check boxes as built")
            << QByteArray("Bitrate=x\r\nPsico=0\r\nWave=1\r\n") << kDefaults << badLine(1, QStringLiteral("Bitrate=x"), QStringLiteral("Bitrate"));
        QTest::newRow("a bad Frecuencia keeps no check box either")
            << QByteArray("Bitrate=64\r\nFrecuencia=\r\nPsico=0\r\nWave=1\r\n") << kDefaults << badLine(2, QStringLiteral("Frecuencia="), QStringLiteral("Frecuencia"));
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, state);
        QFETCH(QString, reason);

        WindowFixture f;
        if (file == "<folder>")
            QVERIFY(QDir(f.workFolder()).mkdir(QStringLiteral("NuxaGUI.ini")));
        else if (file != "<none>")
            f.writeSettings(file);
        TForm1& w = f.open();

        QCOMPARE(describe(w), state);
        QCOMPARE(f.desktop->messages, reason.isEmpty() ? QStringList{}
                                                       : QStringList{withReason(kLoadFailed, reason, savedIn(f.workFolder()))});
        // Loading never builds a line: the input name is empty.
        QVERIFY(w.Mensajes->toPlainText().isEmpty());
    }

    void unreadableFileFailsTheLoad()
    {
        AS_UNPRIVILEGED_USER();
        WindowFixture f;
        f.writeSettings(kDefaultFile);
        QVERIFY(QFile::setPermissions(QDir(f.workFolder()).filePath(QStringLiteral("NuxaGUI.ini")), {}));
        TForm1& w = f.open();
        QCOMPARE(describe(w), kDefaults);
        QCOMPARE(f.desktop->messages, QStringList{withReason(kLoadFailed, QStringLiteral("permiso denegado"),
                                                             savedIn(f.workFolder()))});
    }

    // The program folder's own file, unreadable: the start keeps the defaults and says why, and the
    // close puts the options in the user's folder rather than over a file whose contents nobody read.
    void unreadableFileInTheProgramFolderIsNotReplaced_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::newRow("no permission at all") << 0;
        QTest::newRow("write only") << int(QFileDevice::WriteOwner);
    }

    void unreadableFileInTheProgramFolderIsNotReplaced()
    {
        QFETCH(int, permissions);
        AS_UNPRIVILEGED_USER();
        WindowFixture f;
        const QByteArray unread = QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64");
        writeFile(savedIn(f.programFolder()), unread);
        QVERIFY(QFile::setPermissions(savedIn(f.programFolder()), QFileDevice::Permissions(permissions)));
        {
            TForm1& w = f.open();
            QCOMPARE(describe(w), kDefaults);
            QCOMPARE(f.desktop->messages, QStringList{withReason(kLoadFailed, QStringLiteral("permiso denegado"),
                                                                 savedIn(f.programFolder()))});
            w.show();
            w.Wave->setChecked(true);
            QVERIFY(w.close());
        }
        QCOMPARE(f.desktop->messages.size(), 1);
        QCOMPARE(readAll(usersFile(f)), QByteArray(kDefaultFile).replace("Wave=0", "Wave=1"));
        QVERIFY(QFile::setPermissions(savedIn(f.programFolder()), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readAll(savedIn(f.programFolder())), unread);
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
        QCOMPARE(readAll(QDir(f.workFolder()).filePath(QStringLiteral("NuxaGUI.ini"))),
                 QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=100"));
    }

    // --- Where the file is read and saved ---------------------------------------------------

    void startedElsewhereReadsTheFileItsLastCloseSaved()
    {
        WindowFixture f;
        {
            TForm1& w = f.open();
            w.UtVBR->setChecked(true);
            w.TrackBar1->setValue(9);
            QVERIFY(w.close());
        }
        // The current directory holds no file: the one the close saved into the program's folder is read.
        TForm1& again = f.open();
        QCOMPARE(describe(again), QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=64@9"))
                                      .replace(QStringLiteral("UtVBR=0 VBR=4-"), QStringLiteral("UtVBR=1 VBR=4")));
        QVERIFY(f.desktop->messages.isEmpty());
    }

    void fileInTheCurrentDirectoryWins()
    {
        WindowFixture f;
        writeFile(savedIn(f.programFolder()), QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        QDir().mkpath(QFileInfo(usersFile(f)).absolutePath());
        writeFile(usersFile(f), QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=96"));
        f.writeSettings(QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=320"));
        TForm1& w = f.open();
        QCOMPARE(w.Bitrate->text(), QStringLiteral("320"));
        w.Wave->setChecked(true);
        QVERIFY(w.close());
        // The close writes the file the start read; the other places keep what they held.
        QCOMPARE(readAll(savedIn(f.workFolder())),
                 QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=320").replace("Wave=0", "Wave=1"));
        QCOMPARE(readAll(savedIn(f.programFolder())), QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        QCOMPARE(readAll(usersFile(f)), QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=96"));
        QVERIFY(f.desktop->messages.isEmpty());
    }

    // A NuxaGUI.ini lying in the folder the program is started from (a home folder, with a start
    // from the menu): every change comes back at the next start from there, run after run.
    void strayFileInTheStartFolderKeepsTheChanges()
    {
        WindowFixture f;
        f.writeSettings(QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        {
            TForm1& w = f.open();
            w.show();
            w.Desenfatizar->setChecked(true);
            QVERIFY(w.close());
        }
        {
            TForm1& again = f.open();
            QCOMPARE(describe(again), QString(kDefaults)
                                          .replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=64@9"))
                                          .replace(QStringLiteral("Desenfatizar=0 Desenf=n-"),
                                                   QStringLiteral("Desenfatizar=1 Desenf=n")));
            again.show();
            again.TrackBar2->setValue(3);
            QVERIFY(again.close());
        }
        TForm1& third = f.open();
        QCOMPARE(third.Frecuencia->text(), QStringLiteral("16"));
        QVERIFY(third.Desenfatizar->isChecked());
        QCOMPARE(third.Bitrate->text(), QStringLiteral("64"));
        QCOMPARE(readAll(savedIn(f.workFolder())), QByteArray(kDefaultFile)
                                                     .replace("Bitrate=128", "Bitrate=64")
                                                     .replace("Frecuencia=48", "Frecuencia=16")
                                                     .replace("Desenfatizar=0", "Desenfatizar=1"));
        QVERIFY(filesIn(f.programFolder()).isEmpty());
        QVERIFY(filesIn(f.configHome()).isEmpty());
        QVERIFY(f.desktop->messages.isEmpty());
    }

    // A file of that name that does not load may be anything: it is left as it is, and the options
    // go where a start without a file would have put them.
    void strayFileThatFailedToLoadIsLeftAlone()
    {
        WindowFixture f;
        const QByteArray foreign = "[Ajustes]\r\nBitrate=ciento veintiocho\r\n";
        f.writeSettings(foreign);
        TForm1& w = f.open();
        QCOMPARE(f.desktop->messages,
                 QStringList{withReason(kLoadFailed, badLine(2, QStringLiteral("Bitrate=ciento veintiocho"), QStringLiteral("Bitrate")),
                                        savedIn(f.workFolder()))});
        w.show();
        QVERIFY(w.close());
        QCOMPARE(readAll(savedIn(f.workFolder())), foreign);
        QCOMPARE(readAll(savedIn(f.programFolder())), kDefaultFile);
    }

    // A start folder's file the user may not write: the close falls back to the usual places, silently.
    void strayFileThatCannotBeWrittenFallsBack()
    {
        AS_UNPRIVILEGED_USER();
        WindowFixture f;
        f.writeSettings(QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        QVERIFY(QFile::setPermissions(savedIn(f.workFolder()), QFileDevice::ReadOwner));
        QVERIFY(QFile::setPermissions(f.workFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto restore = qScopeGuard([&f] {
            QFile::setPermissions(f.workFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        TForm1& w = f.open();
        w.show();
        w.Psico->setChecked(false);
        QVERIFY(w.close());
        QCOMPARE(readAll(savedIn(f.workFolder())), QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        QCOMPARE(readAll(savedIn(f.programFolder())),
                 QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64").replace("Psico=1", "Psico=0"));
        QVERIFY(f.desktop->messages.isEmpty());
    }

    void programFolderThatCannotHoldTheFileSavesIntoTheUsersFolder()
    {
        WindowFixture f;
        // A regular file where the folder should be: no user, root included, can create the file there.
        const QString notAFolder = QDir(f.workFolder()).filePath(QStringLiteral("programa"));
        writeFile(notAFolder, {});
        {
            TForm1 w(notAFolder, f.desktop);
            w.show();
            w.Wave->setChecked(true);
            QVERIFY(w.close());
            QVERIFY(!w.isVisible());
        }
        QCOMPARE(readAll(usersFile(f)), QByteArray(kDefaultFile).replace("Wave=0", "Wave=1"));
        TForm1 again(notAFolder, f.desktop);
        QVERIFY(again.Wave->isChecked());
        QVERIFY(f.desktop->messages.isEmpty());
    }

    void noPlaceTakesTheFile()
    {
        WindowFixture f;
        const QString notAFolder = QDir(f.workFolder()).filePath(QStringLiteral("programa"));
        writeFile(notAFolder, {});
        // The user's configuration folder lies under a regular file too.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(notAFolder).filePath(QStringLiteral("config"))));
        TForm1 w(notAFolder, f.desktop);
        w.show();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        // The save runs once per close, and says so once, with the first place's reason.
        QCOMPARE(f.desktop->messages,
                 QStringList{withReason(kSaveFailed, QStringLiteral("una parte de la ruta no es una carpeta"),
                                        savedIn(notAFolder))});
    }

    void readOnlyProgramFolder()
    {
        AS_UNPRIVILEGED_USER();
        WindowFixture f;
        QVERIFY(QFile::setPermissions(f.programFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            TForm1& w = f.open();
            w.show();
            w.Desenfatizar->setChecked(true);
            QVERIFY(w.close());
        }
        QCOMPARE(readAll(usersFile(f)), QByteArray(kDefaultFile).replace("Desenfatizar=0", "Desenfatizar=1"));
        QVERIFY(filesIn(f.programFolder()).isEmpty());
        // Started again from another directory: the user's file is found and nothing is said.
        QVERIFY(QDir::setCurrent(f.configHome()));
        TForm1& again = f.open();
        QVERIFY(again.Desenfatizar->isChecked());
        QVERIFY(again.Desenf->isEnabled());
        QVERIFY(f.desktop->messages.isEmpty());
    }

    void usersFileWinsOverAFileTheUserCannotWrite()
    {
        AS_UNPRIVILEGED_USER();
        WindowFixture f;
        writeFile(savedIn(f.programFolder()), QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        QVERIFY(QFile::setPermissions(savedIn(f.programFolder()), QFileDevice::ReadOwner | QFileDevice::ReadOther));
        QVERIFY(QFile::setPermissions(f.programFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            // Before the user saved anything, the program folder's file gives the options...
            TForm1& w = f.open();
            QCOMPARE(w.Bitrate->text(), QStringLiteral("64"));
            w.TrackBar1->setValue(17);
            QVERIFY(w.close());
        }
        // ...and after, the user's own file, which the next close replaces.
        TForm1& again = f.open();
        QCOMPARE(again.Bitrate->text(), QStringLiteral("320"));
        QCOMPARE(readAll(savedIn(f.programFolder())), QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        QVERIFY(f.desktop->messages.isEmpty());
    }

    void writableFileInAReadOnlyProgramFolderIsUpdated_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QByteArray>("expected"); // after Filtro is unticked
        // Longer than the new text, the file must also be cut to the new length; shorter, it grows.
        QTest::newRow("longer before") << kDefaultFile + "Comentario=una línea que la próxima escritura quita\r\n"
                                       << QByteArray(kDefaultFile).replace("Filtro=1", "Filtro=0");
        QTest::newRow("shorter before")
            << QByteArray("Bitrate=64\r\nFrecuencia=22\r\n")
            << QByteArray("Bitrate=64\r\nFrecuencia=22\r\nFormato=\r\nUtVBR=0\r\nVBR=\r\nPsico=0\r\nFiltro=0\r\n"
                          "Verificar=0\r\nWave=0\r\nCambiarExtension=0\r\nDesenfatizar=0\r\nDesenf=\r\n");
    }

    void writableFileInAReadOnlyProgramFolderIsUpdated()
    {
        QFETCH(QByteArray, old);
        QFETCH(QByteArray, expected);
        AS_UNPRIVILEGED_USER();
        WindowFixture f;
        const QString path = savedIn(f.programFolder());
        writeFile(path, old);
        QVERIFY(QFile::setPermissions(f.programFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            TForm1& w = f.open();
            w.show();
            w.Filtro->setChecked(false);
            QVERIFY(w.close());
        }
        QCOMPARE(readAll(path), expected);
        QCOMPARE(filesIn(f.programFolder()), QStringList{QStringLiteral("NuxaGUI.ini")});
        QVERIFY(filesIn(f.configHome()).isEmpty());
        QVERIFY(f.desktop->messages.isEmpty());
    }

    // --- A failed save says why, and the next close saves once the cause is gone ---------------

    void failedSaveSaysWhyAndTheNextCloseSaves_data()
    {
        QTest::addColumn<QString>("cause"); // what stands in the way of the program folder's file
        QTest::addColumn<bool>("asUser");   // permissions bind only a user who is not root
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only program folder") << QStringLiteral("read-only") << true
                                                  << QStringLiteral("permiso denegado");
        QTest::newRow("program folder missing") << QStringLiteral("missing") << false
                                                << QStringLiteral("no existe el archivo o la carpeta");
        QTest::newRow("program folder is a file") << QStringLiteral("file") << false
                                                  << QStringLiteral("una parte de la ruta no es una carpeta");
        QTest::newRow("NuxaGUI.ini is a folder") << QStringLiteral("folder") << false
                                                 << QStringLiteral("no es un archivo normal, sino una carpeta");
    }

    void failedSaveSaysWhyAndTheNextCloseSaves()
    {
        QFETCH(QString, cause);
        QFETCH(bool, asUser);
        QFETCH(QString, reason);
        if (asUser)
            AS_UNPRIVILEGED_USER();
        WindowFixture f;
        const QString folder = QDir(f.programFolder()).filePath(QStringLiteral("programa"));
        const auto putCause = [&] {
            if (cause == QLatin1String("file"))
                writeFile(folder, {});
            else if (cause != QLatin1String("missing"))
                QVERIFY(QDir().mkpath(cause == QLatin1String("folder") ? savedIn(folder) : folder));
            if (cause == QLatin1String("read-only"))
                QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        };
        const auto removeCause = [&] {
            if (cause == QLatin1String("read-only"))
                QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            else if (cause == QLatin1String("folder"))
                QVERIFY(QDir().rmdir(savedIn(folder)));
            else if (cause == QLatin1String("file"))
                QVERIFY(QFile::remove(folder) && QDir().mkdir(folder));
            else
                QVERIFY(QDir().mkdir(folder));
        };
        putCause();
        const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
        // The user's own folder lies under a regular file: no place but the program's is left.
        writeFile(QDir(f.configHome()).filePath(QStringLiteral("bloqueo")), {});
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(f.configHome()).filePath(QStringLiteral("bloqueo/config"))));

        TForm1 w(folder, f.desktop);
        w.show();
        w.Wave->setChecked(true);
        QVERIFY(w.close());
        // A folder of that name is what the start found there, and says so too.
        const QStringList loadFailure =
            cause == QLatin1String("folder") ? QStringList{withReason(kLoadFailed, reason, savedIn(folder))} : QStringList{};
        QCOMPARE(f.desktop->messages, loadFailure + QStringList{withReason(kSaveFailed, reason, savedIn(folder))});

        removeCause();
        w.show();
        w.Psico->setChecked(false);
        QVERIFY(w.close());
        QCOMPARE(f.desktop->messages.size(), loadFailure.size() + 1);
        QCOMPARE(readAll(savedIn(folder)), QByteArray(kDefaultFile).replace("Wave=0", "Wave=1").replace("Psico=1", "Psico=0"));
    }

    // The real message box, as the user reads it: the message on its first line, the reason and the
    // file under it.
    void messageBoxShowsTheReason()
    {
        WindowFixture f;
        const QString notAFolder = QDir(f.workFolder()).filePath(QStringLiteral("programa"));
        writeFile(notAFolder, {});
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(notAFolder).filePath(QStringLiteral("config"))));
        TForm1 w(notAFolder, std::make_shared<Desktop>());
        w.show();
        QString shown;
        QTimer::singleShot(0, qApp, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        QVERIFY(w.close());
        QCOMPARE(shown.split(QLatin1Char('\n')),
                 (QStringList{kSaveFailed, QLatin1Char('"') + savedIn(notAFolder) + QStringLiteral("\": una parte de la ruta no es una carpeta")}));
    }

    // --- What did not load is left as it lies ---------------------------------------------------

    void whatDidNotLoadIsLeftAlone_data()
    {
        QTest::addColumn<QString>("place"); // where it lies: "start", "program" or "config" folder
        QTest::addColumn<QString>("kind");  // what plant() puts there
        QTest::addColumn<bool>("asUser");   // as nobody, when the tests run as root
        const QStringList places{QStringLiteral("start"), QStringLiteral("program"), QStringLiteral("config")};
        const QStringList kinds{QStringLiteral("typo"), QStringLiteral("garbage"), QStringLiteral("link"),
                                QStringLiteral("fifo"), QStringLiteral("folder")};
        for (const QString& place : places) {
            for (const QString& kind : kinds) {
                for (const bool asUser : {false, true}) {
                    const QString name = place + QStringLiteral(" folder, ") + kind + (asUser ? QStringLiteral(", as nobody") : QString());
                    QTest::newRow(qPrintable(name)) << place << kind << asUser;
                }
            }
        }
    }

    // Whatever the start could not load stays exactly as it is, through the close: the options go
    // to the next place in the order (the start's file, the program's folder, the user's folder),
    // and a FIFO never holds the start up.
    void whatDidNotLoadIsLeftAlone()
    {
        QFETCH(QString, place);
        QFETCH(QString, kind);
        QFETCH(bool, asUser);
        if (asUser)
            AS_UNPRIVILEGED_USER();
        WindowFixture f;
        QTemporaryDir elsewhere;
        // For the user's folder, the program's folder must not take the file first: it lies under
        // a regular file, where no user, root included, can make one.
        QString programFolder = f.programFolder();
        if (place == QLatin1String("config")) {
            programFolder = QDir(f.workFolder()).filePath(QStringLiteral("programa"));
            writeFile(programFolder, {});
            QVERIFY(QDir().mkpath(QFileInfo(usersFile(f)).absolutePath()));
        }
        const QString path = place == QLatin1String("start")     ? savedIn(f.workFolder())
                             : place == QLatin1String("program") ? savedIn(f.programFolder())
                                                                 : usersFile(f);
        const QString reason = plant(kind, path, QDir(elsewhere.path()).filePath(QStringLiteral("ajenas.ini")));
        const QString before = snapshot(path);

        // A start that waited on the FIFO would never get here: the alarm ends the test instead.
        alarm(60);
        {
            TForm1 w(programFolder, f.desktop);
            alarm(0);
            w.show();
            w.Wave->setChecked(true);
            QVERIFY(w.close());
        }

        QCOMPARE(snapshot(path), before);
        const QString loadFailure = withReason(kLoadFailed, reason, path);
        if (place == QLatin1String("config")) {
            // No place is left: the message names the first, where the options belong.
            QCOMPARE(f.desktop->messages,
                     (QStringList{loadFailure, withReason(kSaveFailed, QStringLiteral("una parte de la ruta no es una carpeta"),
                                                          savedIn(programFolder))}));
            return;
        }
        QCOMPARE(f.desktop->messages, QStringList{loadFailure});
        const QString savedTo = place == QLatin1String("start") ? savedIn(f.programFolder()) : usersFile(f);
        QCOMPARE(readAll(savedTo), QByteArray(kDefaultFile).replace("Wave=0", "Wave=1"));
        if (place == QLatin1String("start"))
            QVERIFY(filesIn(f.configHome()).isEmpty());
    }

    // What lies elsewhere and was never loaded is replaced only when it loads as a settings file:
    // a program folder's file that appeared after the start read the current directory's
    // read-only one.
    void fileThatDoesNotLoadIsNotReplacedAtAnotherPlace_data()
    {
        QTest::addColumn<QByteArray>("there");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("a settings file") << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64") << true;
        QTest::newRow("a file with a typo") << QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=192k") << false;
        QTest::newRow("garbage") << garbage() << false;
    }

    void fileThatDoesNotLoadIsNotReplacedAtAnotherPlace()
    {
        QFETCH(QByteArray, there);
        QFETCH(bool, replaced);
        AS_UNPRIVILEGED_USER();
        WindowFixture f;
        f.writeSettings(QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=320"));
        QVERIFY(QFile::setPermissions(savedIn(f.workFolder()), QFileDevice::ReadOwner));
        TForm1& w = f.open();
        QCOMPARE(w.Bitrate->text(), QStringLiteral("320"));
        writeFile(savedIn(f.programFolder()), there);
        w.show();
        QVERIFY(w.close());
        const QByteArray saved = QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=320");
        QCOMPARE(readAll(savedIn(f.programFolder())), replaced ? saved : there);
        QCOMPARE(readAll(usersFile(f)), replaced ? QByteArray("<missing>") : saved);
        QVERIFY(f.desktop->messages.isEmpty());
    }

    // --- Failures that leave nothing torn ------------------------------------------------------

    void failedSaveLeavesTheOldFileWhole_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("replaced through a new file") << false;
        QTest::newRow("updated where it lies") << true;
    }

    void failedSaveLeavesTheOldFileWhole()
    {
        QFETCH(bool, readOnlyFolder);
        if (readOnlyFolder)
            AS_UNPRIVILEGED_USER();
        WindowFixture f;
        const QString path = savedIn(f.programFolder());
        // Shorter than the limit below, and a file that loads: the close may replace it.
        const QByteArray old = "Bitrate=64\r\nFrecuencia=22\r\n";
        writeFile(path, old);
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(f.programFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        TForm1& w = f.open();
        w.show();

        // A file-size limit below the new file's size makes the write fail part of the way through,
        // in the program's folder and in the user's alike.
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
        QCOMPARE(f.desktop->messages,
                 QStringList{withReason(kSaveFailed, QStringLiteral("el archivo supera el tamaño máximo permitido"), path)});
        QCOMPARE(readAll(path), old);
        QCOMPARE(filesIn(f.programFolder()), QStringList{QStringLiteral("NuxaGUI.ini")});
        QVERIFY(filesIn(f.configHome()).isEmpty());
    }

    // --- How much is read ----------------------------------------------------------------------

    void hugeFileLoadsItsFirstLines()
    {
        WindowFixture f;
        f.writeSettings(QByteArray(kDefaultFile).replace("Bitrate=128", "Bitrate=64"));
        // Far beyond the memory of any machine, and sparse, so it costs no disk.
        QFile file(QDir(f.workFolder()).filePath(QStringLiteral("NuxaGUI.ini")));
        QVERIFY(file.resize(qint64{1} << 40));
        TForm1& w = f.open();
        QCOMPARE(describe(w), QString(kDefaults).replace(QStringLiteral("Bitrate=128@12"), QStringLiteral("Bitrate=64@9")));
        QVERIFY(f.desktop->messages.isEmpty());
    }

    // A line cut by the 64 KiB limit is left out, never read half: "Bitrate=320" across the limit
    // must not open the window at 32 kbps. The rest of the file has no Bitrate line, so the load fails.
    void lineCutByTheLimitIsNotReadHalf()
    {
        WindowFixture f;
        const QByteArray rest = QByteArray(kDefaultFile).replace("Bitrate=128\r\n", "");
        const QByteArray cut = "Bitrate=32";
        QByteArray contents = rest + QByteArray(64 * 1024 - rest.size() - cut.size(), '\n');
        contents += cut + "0\r\n";
        QCOMPARE(contents.indexOf("Bitrate=320"), 64 * 1024 - cut.size());
        f.writeSettings(contents);
        TForm1& w = f.open();
        QCOMPARE(f.desktop->messages,
                 QStringList{withReason(kLoadFailed, missingLine(QStringLiteral("Bitrate")) + QStringLiteral(" en sus primeros 64 KiB, que es lo que se lee"),
                                        savedIn(f.workFolder()))});
        QCOMPARE(describe(w), kDefaults);
    }

    void valuesBeyondTheFirst64KiBAreNotRead()
    {
        WindowFixture f;
        f.writeSettings(QByteArray(64 * 1024, '\n') + kDefaultFile);
        TForm1& w = f.open();
        QCOMPARE(describe(w), kDefaults);
        QCOMPARE(f.desktop->messages,
                 QStringList{withReason(kLoadFailed, missingLine(QStringLiteral("Bitrate")) + QStringLiteral(" en sus primeros 64 KiB, que es lo que se lee"),
                                        savedIn(f.workFolder()))});
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
