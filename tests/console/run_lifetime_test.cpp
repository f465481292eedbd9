// The encoder's run with no window at all: a view that records what the run tells it stands in
// for the encoder's window, in a program that has no QApplication (a widget made here would abort
// it). What is checked is the run's own life: what it tells its view and in which order, when it
// goes, and that no encoder of its own outlives it.
#include "console/console_view.h"
#include "console/encoder_run.h"
#include "../run/fake_encoder_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

namespace fake = nuxa::fake_encoder;

namespace {

// What a view was told, kept apart from the view so that it can still be read once the view is gone.
struct ViewLog {
    QStringList calls;
    QByteArray output;
};

class RecordingView : public ConsoleView {
public:
    explicit RecordingView(std::shared_ptr<ViewLog> log) : log_(std::move(log)) {}
    ~RecordingView() override { log_->calls << QStringLiteral("destroyed"); }

    void showRunning(int othersRunning) override { log_->calls << QStringLiteral("running %1").arg(othersRunning); }
    // Chunks follow the pipe's whims: one entry for each stretch of output between other calls.
    void appendOutput(const QByteArray& bytes) override
    {
        log_->output += bytes;
        if (log_->calls.isEmpty() || log_->calls.last() != QLatin1String("output"))
            log_->calls << QStringLiteral("output");
    }
    void showEnding(const nuxa::RunEnding& ending, const QString& outputFile, double seconds) override
    {
        QString call = ending.kind == nuxa::RunEnding::Kind::Exited ? QStringLiteral("ending exit %1")
                                                                    : QStringLiteral("ending signal %1");
        call = call.arg(ending.code);
        if (ending.cancelled)
            call += QStringLiteral(" cancelled");
        if (!outputFile.isEmpty())
            call += QStringLiteral(" into ") + QFileInfo(outputFile).fileName();
        if (seconds < 0)
            call += QStringLiteral(" negative time");
        log_->calls << call;
    }

private:
    std::shared_ptr<ViewLog> log_;
};

// This process's children as the system lists them, zombies included: a child that was ended
// but never waited for is still listed.
QList<qint64> ourChildren()
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets, so read after the last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == getpid())
            children << pid;
    }
    return children;
}

using Environment = QList<QPair<QByteArray, QByteArray>>;

} // namespace

class RunLifetimeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void viewIsToldEachMomentInOrder_data();
    void viewIsToldEachMomentInOrder();
    void secondRunAfterTheFirstAndOneBesideIt();
    void destroyedMidRunStopsItsEncoderAndTellsNothing_data();
    void destroyedMidRunStopsItsEncoderAndTellsNothing();
    void encoderThatCannotStart_data();
    void encoderThatCannotStart();

private:
    QPointer<EncoderRun> start(const std::shared_ptr<ViewLog>& log, const QString& program = {},
                               const QString& folder = {});
    // Waits until the view has been shown and has read the encoder's first line of progress.
    static bool runningWithOutput(const ViewLog& log);

    QTemporaryDir scratch_;
    std::optional<nuxa::fake_encoder::SettingsGuard> fakeSettings_;
};

void RunLifetimeTest::initTestCase()
{
    QVERIFY(scratch_.isValid());
    QVERIFY(ourChildren().isEmpty());
}

void RunLifetimeTest::init()
{
    fakeSettings_.emplace();
}

void RunLifetimeTest::cleanup()
{
    fakeSettings_.reset();
    QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(ourChildren().isEmpty(), 30000);
}

QPointer<EncoderRun> RunLifetimeTest::start(const std::shared_ptr<ViewLog>& log, const QString& program,
                                            const QString& folder)
{
    return EncoderRun::start(program.isEmpty() ? QStringLiteral(NUXA_FAKE_ENCODER) : program,
                             {QStringLiteral("tema.wav"), QStringLiteral("tema.mp3")},
                             folder.isEmpty() ? scratch_.path() : folder, QStringLiteral("tema.mp3"),
                             std::make_unique<RecordingView>(log));
}

bool RunLifetimeTest::runningWithOutput(const ViewLog& log)
{
    return log.calls.value(0) == QLatin1String("running 0") && log.output.contains("Progreso:   0%");
}

void RunLifetimeTest::viewIsToldEachMomentInOrder_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QString>("action"); // what the view does once the encoder runs: "", "cancel", "close"
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("lastOutput");

    const Environment longRun{{fake::kSleepMs, "60000"}};
    QTest::newRow("done") << Environment{} << QString() << QStringLiteral("ending exit 0 into tema.mp3")
                          << QByteArray("Listo.\n");
    QTest::newRow("exit code 3") << Environment{{fake::kExitCode, "3"}} << QString()
                                 << QStringLiteral("ending exit 3 into tema.mp3")
                                 << QByteArray("Error: código de salida 3\n");
    QTest::newRow("killed from outside") << Environment{{fake::kSignal, QByteArray::number(SIGKILL)}} << QString()
                             << QStringLiteral("ending signal %1 into tema.mp3").arg(SIGKILL)
                             << QByteArray("Progreso: 100%\n");
    QTest::newRow("cancelled from the view") << longRun << QStringLiteral("cancel")
                                             << QStringLiteral("ending signal %1 cancelled into tema.mp3").arg(SIGTERM)
                                             << QByteArray("Progreso:  50%");
    QTest::newRow("cancelled, deaf to SIGTERM")
        << Environment{{fake::kSleepMs, "60000"}, {fake::kIgnoreTerm, "1"}} << QStringLiteral("cancel")
        << QStringLiteral("ending signal %1 cancelled into tema.mp3").arg(SIGKILL) << QByteArray("Progreso:  50%");
    QTest::newRow("view closed while it runs") << longRun << QStringLiteral("close")
                                               << QStringLiteral("ending signal %1 cancelled into tema.mp3").arg(SIGTERM)
                                               << QByteArray("Progreso:  50%");
}

void RunLifetimeTest::viewIsToldEachMomentInOrder()
{
    QFETCH(Environment, environment);
    QFETCH(QString, action);
    QFETCH(QString, ending);
    QFETCH(QByteArray, lastOutput);
    for (const auto& [name, value] : environment)
        qputenv(name.constData(), value);

    auto log = std::make_shared<ViewLog>();
    QPointer<EncoderRun> run = start(log);
    QVERIFY(run);
    run->setStopGracePeriod(std::chrono::milliseconds(200));
    QSignalSpy ended(run.data(), &EncoderRun::ended);
    QSignalSpy failed(run.data(), &EncoderRun::startFailed);
    if (!action.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(runningWithOutput(*log), 30000);
        QCOMPARE(EncoderRun::aliveCount(), 1);
        if (action == QLatin1String("cancel"))
            run->stop();
        else
            run->viewClosed();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QCOMPARE(failed.count(), 0);
    // A view closed before the end may already have gone with its run: nothing else follows the end.
    QCOMPARE(log->calls.mid(0, 3), (QStringList{QStringLiteral("running 0"), QStringLiteral("output"), ending}));
    QCOMPARE(log->calls.mid(3), action == QLatin1String("close") ? log->calls.mid(3, 1) : QStringList());
    QVERIFY2(log->output.startsWith("Codificador de prueba\n"), log->output.constData());
    QVERIFY2(log->output.endsWith(lastOutput), log->output.constData());
    QCOMPARE(EncoderRun::aliveCount(), 0);
    QVERIFY(ourChildren().isEmpty());

    if (action != QLatin1String("close")) {
        // Ended, but its view is still open: the run stays for as long as the view does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(run);
        QVERIFY(run->hasEnded());
        run->viewClosed();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!run, 10000);
    QCOMPARE(log->calls.last(), QStringLiteral("destroyed"));
    QCOMPARE(log->calls.count(QStringLiteral("destroyed")), 1);
    QCOMPARE(ended.count(), 1);
}

void RunLifetimeTest::secondRunAfterTheFirstAndOneBesideIt()
{
    auto first = std::make_shared<ViewLog>();
    QPointer<EncoderRun> run = start(first);
    QSignalSpy firstEnded(run.data(), &EncoderRun::ended);
    QVERIFY(firstEnded.wait(30000));
    run->viewClosed();
    QTRY_VERIFY_WITH_TIMEOUT(!run, 10000);
    const QStringList oneRun{QStringLiteral("running 0"), QStringLiteral("output"),
                             QStringLiteral("ending exit 0 into tema.mp3"), QStringLiteral("destroyed")};
    QCOMPARE(first->calls, oneRun);

    // The same again: nothing of the first run is left to change how the second goes.
    auto second = std::make_shared<ViewLog>();
    QPointer<EncoderRun> again = start(second);
    QSignalSpy secondEnded(again.data(), &EncoderRun::ended);
    QVERIFY(secondEnded.wait(30000));
    QCOMPARE(second->output, first->output);

    // A third while a fourth runs beside it: the fourth's view hears of the one already going.
    qputenv(fake::kSleepMs, "60000");
    auto third = std::make_shared<ViewLog>();
    QPointer<EncoderRun> running = start(third);
    QTRY_VERIFY_WITH_TIMEOUT(runningWithOutput(*third), 30000);
    auto fourth = std::make_shared<ViewLog>();
    QPointer<EncoderRun> beside = start(fourth);
    QTRY_COMPARE_WITH_TIMEOUT(fourth->calls.value(0), QStringLiteral("running 1"), 30000);
    QCOMPARE(EncoderRun::aliveCount(), 2);
    running->viewClosed();
    beside->viewClosed();
    QTRY_VERIFY_WITH_TIMEOUT(!running && !beside, 30000);

    again->viewClosed();
    QTRY_VERIFY_WITH_TIMEOUT(!again, 10000);
    QCOMPARE(second->calls, oneRun);
    QCOMPARE(firstEnded.count(), 1);
    QCOMPARE(secondEnded.count(), 1);
}

void RunLifetimeTest::destroyedMidRunStopsItsEncoderAndTellsNothing_data()
{
    QTest::addColumn<QByteArray>("ignoreTerm");
    QTest::newRow("an encoder that stops when asked") << QByteArray();
    QTest::newRow("an encoder deaf to SIGTERM") << QByteArray("1");
}

void RunLifetimeTest::destroyedMidRunStopsItsEncoderAndTellsNothing()
{
    QFETCH(QByteArray, ignoreTerm);
    qputenv(fake::kIgnoreTerm, ignoreTerm);
    qputenv(fake::kSleepMs, "60000");
    auto log = std::make_shared<ViewLog>();
    QPointer<EncoderRun> run = start(log);
    QSignalSpy ended(run.data(), &EncoderRun::ended);
    QTRY_VERIFY_WITH_TIMEOUT(runningWithOutput(*log), 30000);
    const QList<qint64> children = ourChildren();
    QCOMPARE(children.size(), 1);

    delete run.data();

    QVERIFY(!run);
    QCOMPARE(log->calls, (QStringList{QStringLiteral("running 0"), QStringLiteral("output"), QStringLiteral("destroyed")}));
    // Gone and waited for, not merely signalled: not even a zombie is left.
    QVERIFY(ourChildren().isEmpty());
    QCOMPARE(kill(static_cast<pid_t>(children.first()), 0), -1);
    QCOMPARE(EncoderRun::aliveCount(), 0);
    // Nothing queued by the run may reach anything after it has gone.
    QCoreApplication::processEvents();
    QCOMPARE(log->calls.size(), 3);
    QCOMPARE(ended.count(), 0);
}

void RunLifetimeTest::encoderThatCannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason"); // a part of what startFailed() says

    QTest::newRow("no such program") << QStringLiteral("no/hay/Nuxa.exe") << QString()
                                     << QStringLiteral("No existe el archivo o la carpeta");
    QTest::newRow("not a program") << QStringLiteral("texto.txt") << QString() << QStringLiteral("Permiso denegado");
    QTest::newRow("no such working folder") << QString() << QStringLiteral("no/hay")
                                            << QStringLiteral("No existe el archivo o la carpeta");
}

void RunLifetimeTest::encoderThatCannotStart()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QFile text(scratch_.filePath(QStringLiteral("texto.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.close();
    if (!program.isEmpty())
        program = scratch_.filePath(program);
    if (!folder.isEmpty())
        folder = scratch_.filePath(folder);

    auto log = std::make_shared<ViewLog>();
    QPointer<EncoderRun> run = start(log, program, folder);
    QVERIFY(run);
    // Connected after start() returned: the failure still reaches the caller, before the end.
    QStringList heard;
    connect(run, &EncoderRun::startFailed, this, [&heard](const QString& why) { heard << why; });
    connect(run, &EncoderRun::ended, this, [&heard] { heard << QStringLiteral("ended"); });
    QTRY_VERIFY_WITH_TIMEOUT(!run, 30000);

    QCOMPARE(heard.size(), 2);
    QVERIFY2(heard.first().contains(reason), qPrintable(heard.first()));
    QCOMPARE(heard.last(), QStringLiteral("ended"));
    // Never shown, never told of an end it did not have: only gone, with its run.
    QCOMPARE(log->calls, QStringList{QStringLiteral("destroyed")});
    QCOMPARE(EncoderRun::aliveCount(), 0);
}

QTEST_GUILESS_MAIN(RunLifetimeTest)
#include "run_lifetime_test.moc"
