// "Abrir carpeta" after a run, through a stand-in for xdg-open on the PATH: what the window says
// when the folder could not be shown.
#include "console/encoder_console.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

QPushButton* button(const QWidget* window, const QString& caption)
{
    for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
        if (candidate->text() == caption)
            return candidate;
    }
    return nullptr;
}

// Puts `folder` alone on the PATH until the guard goes.
auto pathOnly(const QString& folder)
{
    const QByteArray previous = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder));
    return qScopeGuard([previous] { qputenv("PATH", previous); });
}

// What the stand-in does, as the body of a shell script; "" for no xdg-open at all.
const char* const kNoFileManager =
    // As xdg-open does in a desktop it does not know: a shell error for every browser it tries,
    // then its own words, and its code for "no method".
    "echo '/usr/bin/xdg-open: 882: x-www-browser: Permission denied' >&2\n"
    "echo '/usr/bin/xdg-open: 882: firefox: not found' >&2\n"
    "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
    "exit 3\n";

} // namespace

class FolderOpenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(scratch_.isValid());
        folder_ = scratch_.filePath(QStringLiteral("carpeta de salida ñ"));
        openers_ = scratch_.filePath(QStringLiteral("abridor"));
        QVERIFY(QDir().mkpath(folder_) && QDir().mkpath(openers_));
        QFile::remove(openers_ + QStringLiteral("/xdg-open"));
        QFile output(folder_ + QStringLiteral("/salida.mp3"));
        QVERIFY(output.open(QIODevice::WriteOnly) && output.write("ID3", 3) == 3);
    }

    void failureIsSaidInSpanish_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no file manager") << QByteArray(kNoFileManager)
                                         << QStringLiteral("no hay ningún programa que muestre carpetas en este escritorio");
        QTest::newRow("the folder went away") << QByteArray("echo \"xdg-open: file '$1' does not exist\" >&2\nexit 2\n")
                                              << QStringLiteral("la carpeta ya no existe");
        QTest::newRow("the file manager failed") << QByteArray("exit 4\n")
                                                 << QStringLiteral("el gestor de archivos no pudo mostrarla");
        QTest::newRow("a code of its own") << QByteArray("echo 'xdg-open: algo raro' >&2\nexit 9\n")
                                           << QStringLiteral("xdg-open terminó con el código 9 y dijo: «algo raro»");
        QTest::newRow("killed") << QByteArray("echo 'a medias' >&2\nkill -KILL $$\n")
                                << QStringLiteral("xdg-open se detuvo por la señal 9 (SIGKILL: matado)");
        QTest::newRow("not installed") << QByteArray() << QStringLiteral("no se pudo ejecutar xdg-open: no está instalado");
        QTest::newRow("no program") << QByteArray("<no program>")
                                    << QStringLiteral("no se pudo ejecutar xdg-open: el archivo no es un programa que este "
                                                      "sistema pueda ejecutar");
    }

    // The note names the reason in our own words and the folder in full, for the user to copy;
    // none of the opener's English shell errors.
    void failureIsSaidInSpanish()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        if (!script.isEmpty())
            writeOpener(script);
        EncoderConsole console(QStringLiteral("Nuxa.exe"), QStringLiteral("tema.wav"));
        QPushButton* open = endedConsole(console);
        QVERIFY(open);
        {
            const auto restorePath = pathOnly(openers_);
            QTest::mouseClick(open, Qt::LeftButton);
            QTRY_VERIFY(!console.folderNoteText().isEmpty());
        }
        QCOMPARE(console.folderNoteText(),
                 QStringLiteral("No se pudo abrir la carpeta (%1). Está en:\n%2").arg(reason, folder_));
        QVERIFY(!console.folderNoteText().contains(QLatin1String("Permission")));
    }

    // A press that works takes the note of an earlier failure away.
    void folderShownTakesTheNoteAway()
    {
        writeOpener(kNoFileManager);
        EncoderConsole console(QStringLiteral("Nuxa.exe"), QStringLiteral("tema.wav"));
        QPushButton* open = endedConsole(console);
        QVERIFY(open);
        const auto restorePath = pathOnly(openers_);
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(!console.folderNoteText().isEmpty());
        const QString shown = scratch_.filePath(QStringLiteral("mostrada"));
        writeOpener("printf '%s\\n' \"$1\" > '" + QFile::encodeName(shown) + "'\nexit 0\n");
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_COMPARE(console.folderNoteText(), QString());
        QFile record(shown);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(record.readAll()), folder_ + QLatin1Char('\n'));
    }

private:
    void writeOpener(const QByteArray& body)
    {
        QFile opener(openers_ + QStringLiteral("/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // "<no program>": a file that may be run, but holds no program.
        QVERIFY(opener.write(body == "<no program>" ? QByteArray("MZ\x90") : "#!/bin/sh\n" + body) > 0);
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The console as a successful run leaves it, with its "Abrir carpeta" button.
    QPushButton* endedConsole(EncoderConsole& console)
    {
        console.show();
        console.showEnding(nuxa::RunEnding{nuxa::RunEnding::Kind::Exited, 0}, folder_ + QStringLiteral("/salida.mp3"), 1.0);
        QPushButton* open = button(&console, QStringLiteral("Abrir carpeta"));
        return open && open->isVisible() ? open : nullptr;
    }

    QTemporaryDir scratch_;
    QString folder_;
    QString openers_;
};

QTEST_MAIN(FolderOpenTest)
#include "folder_open_test.moc"
