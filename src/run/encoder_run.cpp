#include "run/encoder_run.h"

#include "run/encoder_console.h"

#include <QDir>
#include <QEventLoop>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

namespace {
constexpr std::chrono::milliseconds defaultStopGrace{3000};
constexpr QPoint consoleOffset{40, 40};
} // namespace

int EncoderRun::alive_ = 0;

EncoderRun::EncoderRun(const QString& title)
    : console_(std::make_unique<EncoderConsole>(title))
{
    killTimer_.setSingleShot(true);
    killTimer_.setInterval(defaultStopGrace);
    connect(&killTimer_, &QTimer::timeout, this, [this] { process_.kill(); });

    // Both streams go down one pipe, so the window shows them in the order they were written,
    // as a console would.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardOutput, this, &EncoderRun::readOutput);
    connect(&process_, &QProcess::finished, this, &EncoderRun::processFinished);
    connect(console_.get(), &EncoderConsole::closed, this, &EncoderRun::consoleClosed);
}

EncoderRun::~EncoderRun()
{
    if (process_.state() != QProcess::NotRunning) {
        // Only reached when someone deletes a run by hand. QProcess would kill the encoder as
        // well, but with a warning; there is no event loop to wait with here.
        disconnect(&process_, nullptr, this, nullptr);
        process_.kill();
        process_.waitForFinished(1000);
    }
    if (counted_)
        --alive_;
}

EncoderRun* EncoderRun::start(const QString& program, const QStringList& arguments,
                              const QString& workingDirectory, const QString& inputName,
                              QWidget* owner, QString* error)
{
    QString title = QFileInfo(program).fileName();
    const QString inputFile = QFileInfo(inputName).fileName();
    if (!inputFile.isEmpty())
        title += QStringLiteral(" - ") + inputFile;

    std::unique_ptr<EncoderRun> run(new EncoderRun(title));
    QProcess& process = run->process_;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);

    // The child reports a failed chdir or exec only after start() has returned, so wait for its
    // answer; user input stays queued meanwhile, so nothing can act on a half-started run.
    bool failed = false;
    QString failure;
    {
        QEventLoop startup;
        connect(&process, &QProcess::started, &startup, &QEventLoop::quit);
        connect(&process, &QProcess::errorOccurred, &startup,
                [&](QProcess::ProcessError processError) {
                    if (processError != QProcess::FailedToStart)
                        return;
                    failed = true;
                    failure = process.errorString();
                    startup.quit();
                });
        process.start();
        if (!failed && process.state() == QProcess::Starting)
            startup.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (failed) {
        if (error)
            *error = startFailure(program, workingDirectory, failure);
        return nullptr;
    }

    run->counted_ = true;
    ++alive_;
    run->keepsApplication_ = std::make_unique<QEventLoopLocker>();
    run->starting_ = false;
    // Cascaded, so the windows of runs that overlap do not hide each other.
    if (owner)
        run->console_->move(owner->frameGeometry().topLeft() + consoleOffset * alive_);
    run->console_->show();
    return run.release();
}

bool EncoderRun::hasEnded() const
{
    return ended_;
}

nuxa::RunEnding EncoderRun::ending() const
{
    return ending_;
}

EncoderConsole* EncoderRun::console() const
{
    return console_.get();
}

void EncoderRun::stop()
{
    if (stopping_ || process_.state() == QProcess::NotRunning)
        return;
    stopping_ = true;
    process_.terminate();
    killTimer_.start();
}

void EncoderRun::setStopGracePeriod(std::chrono::milliseconds grace)
{
    killTimer_.setInterval(grace);
}

int EncoderRun::aliveCount()
{
    return alive_;
}

void EncoderRun::readOutput()
{
    console_->appendOutput(process_.readAllStandardOutput());
}

void EncoderRun::processFinished(int exitCode, QProcess::ExitStatus status)
{
    killTimer_.stop();
    readOutput();
    // On a crash QProcess hands over the number of the signal that ended the process.
    ending_.kind = status == QProcess::CrashExit ? nuxa::RunEnding::Kind::Signalled
                                                  : nuxa::RunEnding::Kind::Exited;
    ending_.code = exitCode;
    console_->showEnding(QString::fromStdString(nuxa::describeEnding(ending_)));
    // An end seen while start() still awaits the startup answer is announced once start() has
    // returned, so the caller can connect to ended() first. Otherwise at once: a queued call would
    // let the window's repaint go before the caller is woken.
    if (starting_)
        QMetaObject::invokeMethod(this, &EncoderRun::announceEnd, Qt::QueuedConnection);
    else
        announceEnd();
}

void EncoderRun::announceEnd()
{
    if (ended_)
        return;
    ended_ = true;
    if (counted_) {
        counted_ = false;
        --alive_;
    }
    emit ended();
    // Last, so a quit that this release allows comes after the caller has been woken.
    keepsApplication_.reset();
    if (consoleClosed_)
        deleteLater();
}

void EncoderRun::consoleClosed()
{
    consoleClosed_ = true;
    if (ended_)
        deleteLater();
    else
        stop();
}

QString EncoderRun::startFailure(const QString& program, const QString& workingDirectory,
                                 const QString& qtReason)
{
    // QProcess words a failed start as "<call>: <reason>", the reason being qt_error_string(errno);
    // matching it against the same function finds errno again, whatever language Qt speaks.
    static const QRegularExpression callPrefix(QStringLiteral("^([a-z_]+): (.*)$"),
                                               QRegularExpression::DotMatchesEverythingOption);
    QString call;
    QString reason = qtReason;
    const QRegularExpressionMatch match = callPrefix.match(qtReason);
    if (match.hasMatch()) {
        call = match.captured(1);
        reason = match.captured(2);
    }
    for (int errnum : nuxa::knownStartErrors()) {
        if (reason == qt_error_string(errnum)) {
            reason = QString::fromStdString(nuxa::describeStartError(errnum));
            break;
        }
    }
    if (reason.isEmpty())
        reason = QStringLiteral("motivo desconocido");

    if (call == QLatin1String("chdir")) {
        return QStringLiteral("No se pudo entrar en la carpeta de trabajo «%1»: %2.")
            .arg(QDir::toNativeSeparators(workingDirectory), reason);
    }
    return QStringLiteral("No se pudo ejecutar «%1»: %2.").arg(QDir::toNativeSeparators(program), reason);
}
