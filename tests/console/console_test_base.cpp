#include "console_test_base.h"

using namespace console_test;

void ConsoleTestBase::setUpCase()
{
    // Installed first, so every message of the whole case is captured for the check in
    // tearDownCase.
    previousHandler = qInstallMessageHandler(captureMessage);
    QVERIFY(scratch_.isValid());
    // The encoder as the window will find it: "Nuxa.exe" in a program folder whose name needs care.
    programFolder_ = scratch_.filePath(QStringLiteral("programa con ñ"));
    QVERIFY(QDir().mkpath(programFolder_));
    encoder_ = programFolder_ + QStringLiteral("/Nuxa.exe");
    QVERIFY(QFile::copy(QStringLiteral(NUXA_FAKE_ENCODER), encoder_));
    // The copy is made executable by its owner so it can be started.
    QVERIFY(QFile::setPermissions(encoder_, QFile::permissions(encoder_) | QFile::ExeOwner));
    record_ = scratch_.filePath(QStringLiteral("registro"));
    go_ = scratch_.filePath(QStringLiteral("adelante"));
    openerFolder_ = scratch_.filePath(QStringLiteral("abridor"));
    QVERIFY(QDir().mkpath(openerFolder_));
    QFile opener(openerFolder_ + QStringLiteral("/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    QVERIFY(opener.write(kStubOpener) > 0);
    opener.close();
    QVERIFY(QFile::setPermissions(opener.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    openerRecord_ = scratch_.filePath(QStringLiteral("abierto"));
    // The stub opener appends each folder it is asked to show to this file.
    qputenv("NUXA_STUB_OPEN_RECORD", QFile::encodeName(openerRecord_));
}

void ConsoleTestBase::setUp()
{
    fakeSettings_.emplace();
    QFile::remove(record_);
    QFile::remove(go_);
    // Leftover files go: a run that waits for the go file stays held until a test writes it.
    QFile::remove(openerRecord_);
    // Without this variable the stub opener exits with 0.
    qunsetenv("NUXA_STUB_OPEN_EXIT");
    qputenv(fake::kRecord, QFile::encodeName(record_));
}

void ConsoleTestBase::tearDown()
{
    for (EncoderConsole* console : openConsoles())
        console->close();
    // Every run ends and goes away with its window; none may outlive its test.
    QTRY_COMPARE_WITH_TIMEOUT(EncoderRun::aliveCount(), 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(openConsoles().isEmpty(), 30000);
    // The settings guard is reset only after every run has gone.
    fakeSettings_.reset();
}

void ConsoleTestBase::tearDownCase()
{
    qInstallMessageHandler(previousHandler);
    for (const QString& message : std::as_const(capturedMessages))
        QVERIFY2(!message.contains(QStringLiteral("Destroyed while process")), qPrintable(message));
}

EncoderRun* ConsoleTestBase::startEncoder(const QStringList& arguments, const QString& workingDirectory,
                                         QWidget* owner)
{
    EncoderRun* run = EncoderRun::start(encoder_, arguments, workingDirectory,
                                        QStringLiteral("/música/mis temas/tema.wav"), QString(), owner);
    connect(run, &EncoderRun::startFailed, this,
            [](const QString& reason) { qWarning("the encoder did not start: %s", qPrintable(reason)); });
    return run;
}

QByteArray ConsoleTestBase::readRecord() const
{
    QFile file(record_);
    // A missing record reads as empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString ConsoleTestBase::heldLauncher(const QString& program)
{
    const QString folder = scratch_.filePath(QStringLiteral("retenido"));
    const QString launcher = folder + QStringLiteral("/Nuxa.exe");
    QDir().mkpath(folder);
    QFile file(launcher);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QByteArray::fromStdString(nuxa::held::launcherScript(program.toStdString()))) < 0)
        qFatal("cannot write %s", qPrintable(launcher));
    file.close();
    QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return launcher;
}
