#include "console/encoder_run.h"

#include <QDir>
#include <QEventLoopLocker>

namespace {
constexpr std::chrono::milliseconds defaultStopGrace{3000};
} // namespace

int EncoderRun::alive_ = 0;

EncoderRun::EncoderRun(std::unique_ptr<ConsoleView> view)
    : view_(std::move(view))
{
    killTimer_.setSingleShot(true);
    killTimer_.setInterval(defaultStopGrace);
    connect(&killTimer_, &QTimer::timeout, this, [this] { process_.kill(); });

    // Both streams go down one pipe, so the window shows them in the order they were written,
    // as a console would.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::started, this, &EncoderRun::processStarted);
    connect(&process_, &QProcess::errorOccurred, this, &EncoderRun::processFailed);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &EncoderRun::readOutput);
    connect(&process_, &QProcess::finished, this, &EncoderRun::processFinished);
}

EncoderRun::~EncoderRun()
{
    if (process_.state() != QProcess::NotRunning) {
        // Only reached when someone deletes a run by hand. QProcess would kill the encoder as
        // well, but with a warning; there is no event loop to wait with here. Disconnected first,
        // so the end of a process killed here reaches no view that is going away.
        disconnect(&process_, nullptr, this, nullptr);
        process_.kill();
        process_.waitForFinished(1000);
    }
    if (counted_)
        --alive_;
}

EncoderRun* EncoderRun::start(const QString& program, const QStringList& arguments,
                              const QString& workingDirectory, const QString& outputFile,
                              std::unique_ptr<ConsoleView> view)
{
    auto* run = new EncoderRun(std::move(view));
    if (!outputFile.isEmpty())
        run->outputFile_ = QDir(workingDirectory).absoluteFilePath(outputFile);

    QProcess& process = run->process_;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    run->counted_ = true;
    ++alive_;
    run->keepsApplication_ = std::make_unique<QEventLoopLocker>();
    run->clock_.start();
    process.start();
    run->starting_ = false;
    return run;
}

void EncoderRun::processStarted()
{
    view_->showRunning(alive_ - 1);
}

void EncoderRun::processFailed(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    // The child reports a failed chdir or exec only as "it failed"; the checks that the system
    // made are made again to tell the user why.
    failure_ = QString::fromStdString(nuxa::describeStartFailure(
        QDir::toNativeSeparators(process_.program()).toStdString(),
        QDir::toNativeSeparators(process_.workingDirectory()).toStdString(), process_.errorString().toStdString()));
    announceEndOutsideStart();
}

bool EncoderRun::hasEnded() const
{
    return ended_;
}

nuxa::RunEnding EncoderRun::ending() const
{
    return ending_;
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
    view_->appendOutput(process_.readAllStandardOutput());
}

void EncoderRun::processFinished(int exitCode, QProcess::ExitStatus status)
{
    killTimer_.stop();
    readOutput();
    // On a crash QProcess hands over the number of the signal that ended the process.
    ending_.kind = status == QProcess::CrashExit ? nuxa::RunEnding::Kind::Signalled
                                                  : nuxa::RunEnding::Kind::Exited;
    ending_.code = exitCode;
    ending_.cancelled = stopping_;
    view_->showEnding(ending_, outputFile_, double(clock_.elapsed()) / 1000);
    announceEndOutsideStart();
}

// An end seen inside start() is announced once start() has returned, so the caller can connect to
// ended() first. Otherwise at once: a queued call would let the window's repaint go before the
// caller is woken.
void EncoderRun::announceEndOutsideStart()
{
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
    if (!failure_.isEmpty())
        emit startFailed(failure_);
    emit ended();
    // Last, so a quit that this release allows comes after the caller has been woken.
    keepsApplication_.reset();
    // A run that never started has no window to wait for.
    if (viewClosed_ || !failure_.isEmpty())
        deleteLater();
}

void EncoderRun::viewClosed()
{
    viewClosed_ = true;
    if (ended_)
        deleteLater();
    else
        stop();
}
