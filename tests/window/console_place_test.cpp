// The encoder's window as it opens beside the main window on a laptop's 1280x800 screen (the
// offscreen platform is given that screen by the test's registration).
#include "app/application.h"
#include "console/encoder_console.h"
#include "console/encoder_run.h"
#include "window_fixture.h"
#include "../run/fake_encoder_settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <optional>

namespace fake = nuxa::fake_encoder;

namespace {

// Creates an empty file at `path`, or empties one that is there. A failure stops the whole run
// with qFatal, because the test cannot go on without the file. Here it makes both the input and
// the `go` file that ends the encoder's wait.
void touch(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

// Gives the widget's rectangle in screen coordinates, so it can be compared with the console's
// frameGeometry(), which is also in screen coordinates.
QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

class ConsolePlaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void besideTheMainWindowAndNeverOverItsButtons()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Every check on position and width below assumes this exact available area. With any
        // other size the test fails here, before it can give a misleading result.
        QCOMPARE(screen.size(), QSize(1280, 800));

        const nuxa::fake_encoder::SettingsGuard fakeSettings;
        WindowFixture f;
        const QString encoder = QDir(f.programFolder()).filePath(QStringLiteral("Nuxa.exe"));
        // The program built at NUXA_FAKE_ENCODER is copied in as Nuxa.exe in the program folder
        // and given the owner-execute bit. fake::kWaitFor then names the `go` file for it, and the
        // test creates that file only after the console has been measured.
        QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), encoder));
        QVERIFY(QFile::setPermissions(encoder, QFile::permissions(encoder) | QFile::ExeOwner));
        const QString go = QDir(f.workFolder()).filePath(QStringLiteral("adelante"));
        qputenv(fake::kWaitFor, QFile::encodeName(go));
        qputenv(fake::kQuiet, "1");
        const QString input = QDir(f.workFolder()).filePath(QStringLiteral("tema.wav"));
        touch(input);

        TForm1& w = f.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Entrada->setText(input);

        QRect console;
        bool checked = false;
        QTimer poll;
        poll.setInterval(10);
        // The click on Comenzar only returns after the start button's wait, so the measuring must
        // run from this timer inside that wait. `checked` makes sure only the first visible
        // EncoderConsole is measured and that `go` is created only once.
        connect(&poll, &QTimer::timeout, &w, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* candidate = qobject_cast<EncoderConsole*>(window);
                if (!candidate || !candidate->isVisible() || checked)
                    continue;
                checked = true;
                console = candidate->frameGeometry();
                touch(go);
            }
        });
        poll.start();
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        poll.stop();
        QVERIFY(checked);

        const QString where = QStringLiteral("%1,%2 %3x%4").arg(console.x()).arg(console.y()).arg(console.width())
                                  .arg(console.height());
        // The console must lie wholly inside the available area. It must not cover Button1,
        // Button2 or Comenzar, measured in screen coordinates.
        QVERIFY2(screen.contains(console), qPrintable(where));
        for (const QWidget* button : {static_cast<QWidget*>(w.Button1), static_cast<QWidget*>(w.Button2),
                                      static_cast<QWidget*>(w.Comenzar)})
            QVERIFY2(!console.intersects(globalRect(button)), qPrintable(button->objectName() + QLatin1Char(' ') + where));
        // Clear of the whole main window, and no wider than a share of the screen, so its text wraps.
        QVERIFY2(!console.intersects(w.frameGeometry()), qPrintable(where));
        // On this 1280-pixel-wide screen the console may be 300 to 640 pixels wide.
        QVERIFY2(console.width() <= screen.width() / 2, qPrintable(where));
        QVERIFY2(console.width() >= 300, qPrintable(where));
        // Closing every console and then waiting up to 30 s for EncoderRun::aliveCount() to reach
        // 0 means no encoder outlives this test.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<EncoderConsole*>(window))
                window->close();
        }
        QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
    }
};

QTEST_MAIN(ConsolePlaceTest)
#include "console_place_test.moc"
