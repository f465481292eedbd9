#include "batch/batch_runner.h"

#include "run/progress_line.h"
#include "run/run_texts.h"

#include <QEventLoopLocker>
#include <QFile>
#include <QFileInfo>

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

BatchRunner::BatchRunner(QString encoder, QString workingDirectory, QObject* parent)
    : QObject(parent)
    , encoder_(std::move(encoder))
    , workingDirectory_(std::move(workingDirectory))
{
    killTimer_.setSingleShot(true);
    killTimer_.setInterval(3000);
    connect(&killTimer_, &QTimer::timeout, this, [this] { process_.kill(); });
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardOutput, this, &BatchRunner::readOutput);
    connect(&process_, &QProcess::finished, this, &BatchRunner::processFinished);
    connect(&process_, &QProcess::errorOccurred, this, &BatchRunner::processFailed);
}

BatchRunner::~BatchRunner()
{
    if (process_.state() != QProcess::NotRunning) {
        disconnect(&process_, nullptr, this, nullptr);
        process_.kill();
        process_.waitForFinished(1000);
    }
}

std::size_t BatchRunner::add(nuxa::BatchItem item, const QStringList& switches)
{
    if (!queue_.busy()) {
        clock_.start();
        keepsApplication_ = std::make_unique<QEventLoopLocker>();
    }
    const std::size_t index = queue_.add(std::move(item));
    switches_.resize(queue_.items().size());
    itemSeconds_.resize(queue_.items().size());
    switches_[index] = switches;
    emit itemChanged(index);
    // The start waits for the event loop, so every file of one click is listed before the first runs.
    if (!startQueued_) {
        startQueued_ = true;
        QMetaObject::invokeMethod(this, &BatchRunner::startNext, Qt::QueuedConnection);
    }
    return index;
}

std::size_t BatchRunner::addSkipped(nuxa::BatchItem item, const QString& reason)
{
    const std::size_t index = queue_.addSkipped(std::move(item), reason.toStdString());
    switches_.resize(queue_.items().size());
    itemSeconds_.resize(queue_.items().size());
    emit itemChanged(index);
    emit progressed();
    return index;
}

double BatchRunner::secondsSpent() const
{
    return clock_.isValid() ? double(clock_.elapsed()) / 1000 : 0;
}

void BatchRunner::startNext()
{
    startQueued_ = false;
    if (process_.state() != QProcess::NotRunning)
        return;
    const std::optional<std::size_t> next = queue_.next();
    if (!next) {
        if (!queue_.busy() && keepsApplication_) {
            emit finished();
            keepsApplication_.reset();
        }
        return;
    }
    const nuxa::BatchItem& item = queue_.at(*next);
    queue_.start(*next);
    fraction_ = 0;
    console_ = nuxa::ConsoleText();
    lastLine_.clear();
    const QString output = q(item.output);
    outputExistedBefore_ = QFileInfo::exists(output);
    startedAt_ = QDateTime::currentDateTime().addSecs(-1);
    process_.setProgram(encoder_);
    process_.setArguments(switches_[*next] + QStringList{q(item.input), output});
    process_.setWorkingDirectory(workingDirectory_);
    itemClock_.start();
    emit itemChanged(*next);
    emit progressed();
    process_.start();
}

void BatchRunner::readOutput()
{
    const QByteArray bytes = process_.readAllStandardOutput();
    const nuxa::ConsoleText::Update update = console_.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    bool moved = false;
    const auto look = [&](const std::string& line) {
        if (const std::optional<nuxa::ProgressLine> progress = nuxa::readProgressLine(line)) {
            if (progress->framesTotal) {
                fraction_ = progress->percent() / 100;
                moved = true;
            }
        } else if (!line.empty()) {
            lastLine_ = q(line);
        }
    };
    for (const std::string& line : update.endedLines)
        look(line);
    look(update.currentLine);
    if (moved)
        emit progressed();
}

void BatchRunner::processFinished(int exitCode, QProcess::ExitStatus status)
{
    killTimer_.stop();
    readOutput();
    nuxa::RunEnding ending;
    ending.kind = status == QProcess::CrashExit ? nuxa::RunEnding::Kind::Signalled : nuxa::RunEnding::Kind::Exited;
    ending.code = exitCode;
    ending.cancelled = cancelling_;
    const std::optional<std::size_t> running = queue_.running();
    bool succeeded = ending.succeeded();
    QString reason;
    if (!succeeded) {
        // The encoder's own last words say more than its exit code.
        reason = lastLine_.isEmpty() ? q(nuxa::describeEnding(ending)) : lastLine_;
    } else if (running && !QFileInfo::exists(q(queue_.at(*running).output))) {
        succeeded = false;
        reason = QStringLiteral("El codificador terminó sin escribir la salida");
    }
    endRunning(succeeded, reason);
}

void BatchRunner::processFailed(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    endRunning(false, q(nuxa::describeStartFailure(encoder_.toStdString(), workingDirectory_.toStdString(),
                                                   process_.errorString().toStdString())));
}

void BatchRunner::endRunning(bool succeeded, const QString& reason)
{
    if (cancelledRunning_) {
        // The queue holds the file as cancelled already. What its encoder began is removed when
        // it is provably that run's own: a file that did not exist when it started and was
        // written since.
        const QFileInfo written(q(queue_.at(*cancelledRunning_).output));
        if (!outputExistedBefore_ && written.isFile() && written.lastModified() >= startedAt_)
            QFile::remove(written.filePath());
        emit itemChanged(*cancelledRunning_);
        cancelledRunning_.reset();
        cancelling_ = false;
    } else if (const std::optional<std::size_t> running = queue_.running()) {
        itemSeconds_[*running] = double(itemClock_.elapsed()) / 1000;
        queue_.finish(*running, succeeded, reason.toStdString());
        emit itemChanged(*running);
    }
    fraction_ = 0;
    emit progressed();
    startNext();
}

void BatchRunner::cancel()
{
    if (!queue_.busy())
        return; // nothing waits, and a cancelled encoder is ending already
    const std::optional<std::size_t> running = queue_.running();
    queue_.cancel();
    for (std::size_t i = 0; i < queue_.items().size(); ++i)
        emit itemChanged(i);
    if (running && process_.state() != QProcess::NotRunning) {
        cancelling_ = true;
        cancelledRunning_ = running;
        process_.terminate();
        killTimer_.start();
    } else {
        emit progressed();
        startNext();
    }
}
