#include "batch/batch_runner.h"

#include "run/progress_line.h"
#include "run/run_texts.h"

#include <QEventLoopLocker>
#include <QFile>

#include <algorithm>

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

BatchRunner::BatchRunner(QString encoder, QString workingDirectory, QObject* parent)
    : QObject(parent)
    , encoder_(std::move(encoder))
    , workingDirectory_(std::move(workingDirectory))
    , cores_(nuxa::platform::usableCores())
{
}

BatchRunner::~BatchRunner()
{
    for (const std::unique_ptr<Slot>& slot : slots_) {
        if (slot->process.state() != QProcess::NotRunning) {
            slot->process.disconnect(this);
            slot->process.kill();
            slot->process.waitForFinished(1000);
        }
    }
}

std::vector<std::size_t> BatchRunner::addAll(std::vector<nuxa::BatchItem> items, const QStringList& switches,
                                             const std::vector<nuxa::BatchItem>& alsoUnderWay)
{
    if (!busy()) {
        clock_.start();
        keepsApplication_ = std::make_unique<QEventLoopLocker>();
    }
    const std::vector<std::size_t> added = queue_.addAll(std::move(items), alsoUnderWay);
    switches_.resize(queue_.items().size());
    itemSeconds_.resize(queue_.items().size());
    for (const std::size_t index : added) {
        switches_[index] = switches;
        emit itemChanged(index);
    }
    refit();
    emit progressed();
    // The start waits for the event loop, so every file of one click is listed before the first runs.
    if (!startQueued_) {
        startQueued_ = true;
        QMetaObject::invokeMethod(this, &BatchRunner::startNext, Qt::QueuedConnection);
    }
    return added;
}

std::size_t BatchRunner::add(nuxa::BatchItem item, const QStringList& switches)
{
    std::vector<nuxa::BatchItem> one;
    one.push_back(std::move(item));
    return addAll(std::move(one), switches).front();
}

double BatchRunner::runningFraction() const
{
    const std::optional<std::size_t> first = queue_.running();
    return first ? queue_.at(*first).done : 0;
}

double BatchRunner::secondsSpent() const
{
    return clock_.isValid() ? double(clock_.elapsed()) / 1000 : 0;
}

int BatchRunner::threadsOf(std::size_t index) const
{
    for (const std::unique_ptr<Slot>& slot : slots_) {
        if (slot->index == index && !slot->cancelled)
            return slot->threads;
    }
    return 0;
}

int BatchRunner::busyThreads() const
{
    int busy = 0;
    for (const std::unique_ptr<Slot>& slot : slots_)
        busy += slot->threads; // an encoder asked to end holds its cores until it has
    return busy;
}

// The fit is made for the files waiting when a list comes in, not at every start: the files a
// started encoder is still working on are part of the plan it made.
void BatchRunner::refit()
{
    std::vector<double> seconds;
    for (const nuxa::BatchItem& item : queue_.items()) {
        if (item.state == nuxa::ItemState::Waiting)
            seconds.push_back(nuxa::guessedSeconds(item.weight));
    }
    fit_ = nuxa::fitQueue(cores_, seconds);
}

void BatchRunner::startNext()
{
    startQueued_ = false;
    while (const std::optional<std::size_t> next = queue_.next(fit_.atOnce)) {
        const std::size_t running = queue_.allRunning().size();
        const int threads =
            nuxa::threadsToStart(fit_, cores_ - busyThreads(), queue_.count(nuxa::ItemState::Waiting),
                                 fit_.atOnce - running, nuxa::guessedSeconds(queue_.at(*next).weight));
        if (threads < 1)
            break; // the cores are taken: the next start waits for an encoder's end
        startOne(*next, threads);
    }
    if (slots_.empty() && !queue_.busy() && keepsApplication_) {
        emit finished();
        keepsApplication_.reset();
    }
}

void BatchRunner::startOne(std::size_t index, int threads)
{
    const nuxa::BatchItem& item = queue_.at(index);
    queue_.start(index, fit_.atOnce);
    auto owned = std::make_unique<Slot>();
    Slot* slot = owned.get();
    slots_.push_back(std::move(owned));
    slot->index = index;
    slot->threads = threads;
    slot->killTimer.setSingleShot(true);
    slot->killTimer.setInterval(grace_);
    connect(&slot->killTimer, &QTimer::timeout, this, [slot] { slot->process.kill(); });
    QProcess& process = slot->process;
    // Both streams down one pipe, as the encoder's window reads them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    connect(&process, &QProcess::readyReadStandardOutput, this, [this, slot] { readOutput(slot); });
    connect(&process, &QProcess::finished, this,
            [this, slot](int code, QProcess::ExitStatus status) { processFinished(slot, code, status); });
    connect(&process, &QProcess::errorOccurred, this,
            [this, slot](QProcess::ProcessError error) { processFailed(slot, error); });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(nuxa::kThreadsVariable), QString::number(threads));
    process.setProcessEnvironment(environment);
    process.setProgram(encoder_);
    process.setArguments(switches_[index] + QStringList{q(item.input), q(item.output)});
    process.setWorkingDirectory(workingDirectory_);
    slot->outputBefore = nuxa::platform::fileStamp(item.output);
    slot->clock.start();
    emit itemChanged(index);
    emit progressed();
    process.start();
}

void BatchRunner::readOutput(Slot* slot)
{
    const QByteArray bytes = slot->process.readAllStandardOutput();
    const nuxa::ConsoleText::Update update = slot->console.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    slot->errorLine.shown(update);
    bool moved = false;
    const auto look = [&](const std::string& line) {
        if (const std::optional<nuxa::ProgressLine> progress = nuxa::readProgressLine(line)) {
            if (progress->framesTotal) {
                queue_.setDone(slot->index, progress->percent() / 100);
                moved = true;
            }
        }
    };
    for (const std::string& line : update.endedLines)
        look(line);
    look(update.currentLine);
    if (moved)
        emit progressed();
}

void BatchRunner::processFinished(Slot* slot, int exitCode, QProcess::ExitStatus status)
{
    slot->killTimer.stop();
    readOutput(slot);
    slot->errorLine.finish(slot->console.finish());
    nuxa::RunEnding ending;
    ending.kind = status == QProcess::CrashExit ? nuxa::RunEnding::Kind::Signalled : nuxa::RunEnding::Kind::Exited;
    ending.code = exitCode;
    ending.cancelled = slot->cancelled;
    bool succeeded = ending.succeeded();
    QString reason;
    if (!succeeded) {
        // The encoder's own reason says more than its exit code; after a signal only an "Error:"
        // line is one, as in the encoder's window.
        const std::optional<std::string> line = slot->errorLine.line(ending.kind == nuxa::RunEnding::Kind::Exited);
        reason = line ? q(nuxa::failureReason(*line)) : q(nuxa::describeEnding(ending));
    } else if (!nuxa::outputWritten(slot->outputBefore, nuxa::platform::fileStamp(queue_.at(slot->index).output))) {
        // An exit code of 0 is the encoder's word only; an output missing, or left as it was, is no success.
        succeeded = false;
        reason = QStringLiteral("el codificador terminó sin escribir la salida");
    }
    endSlot(slot, succeeded, reason);
}

void BatchRunner::processFailed(Slot* slot, QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    endSlot(slot, false, q(nuxa::describeStartFailure(encoder_.toStdString(), workingDirectory_.toStdString(),
                                                      slot->process.errorString().toStdString())));
}

void BatchRunner::endSlot(Slot* slot, bool succeeded, const QString& reason)
{
    const std::size_t index = slot->index;
    // A cancelled file is marked in the queue already; the encoder itself leaves nothing behind (it
    // writes through a temporary file of its own), and nothing is removed here: the window could
    // not prove a file under that name to be the run's.
    if (!slot->cancelled) {
        itemSeconds_[index] = double(slot->clock.elapsed()) / 1000;
        queue_.finish(index, succeeded, reason.toStdString());
    }
    // The slot goes once its process's signal has returned, from the event loop.
    const auto found = std::find_if(slots_.begin(), slots_.end(), [slot](const auto& s) { return s.get() == slot; });
    if (found != slots_.end()) {
        slot->process.disconnect(this);
        ended_.push_back(std::move(*found));
        slots_.erase(found);
        QMetaObject::invokeMethod(this, [this] { ended_.clear(); }, Qt::QueuedConnection);
    }
    emit itemChanged(index);
    emit progressed();
    startNext();
}

void BatchRunner::cancel()
{
    if (!queue_.busy())
        return; // nothing waits, and a cancelled encoder is ending already
    queue_.cancel();
    for (std::size_t i = 0; i < queue_.items().size(); ++i)
        emit itemChanged(i);
    for (const std::unique_ptr<Slot>& slot : slots_) {
        slot->cancelled = true;
        if (slot->process.state() != QProcess::NotRunning) {
            slot->process.terminate();
            slot->killTimer.start();
        }
    }
    emit progressed();
    if (slots_.empty())
        startNext();
}
