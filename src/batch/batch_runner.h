#pragma once

#include "batch/batch_list.h"
#include "run/console_text.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QEventLoopLocker;

// The queue's Qt half: starts the encoder for one file after another, with no shell in between,
// reads its status line for the running file's share, and tells the window of every change.
// While files wait or run it holds the application open, as a single run does.
class BatchRunner : public QObject {
    Q_OBJECT
public:
    BatchRunner(QString encoder, QString workingDirectory, QObject* parent = nullptr);
    ~BatchRunner() override;

    // Queues a file: the encoder is given `switches`, then the input and the output. Starts it
    // at once when nothing runs (after the caller's handler has returned). Returns its index.
    std::size_t add(nuxa::BatchItem item, const QStringList& switches);
    std::size_t addSkipped(nuxa::BatchItem item, const QString& reason);

    const nuxa::BatchQueue& queue() const { return queue_; }
    // True while files wait or an encoder runs (a cancelled one too, until it has ended).
    bool busy() const { return queue_.busy() || process_.state() != QProcess::NotRunning; }

    // The running file's share done, 0 to 1 (0 when its encoder prints no status line we read).
    double runningFraction() const { return fraction_; }
    // Seconds since the batch began (its first file, or the first after an idle queue).
    double secondsSpent() const;
    // How long a finished file's encoder ran, in seconds.
    double itemSeconds(std::size_t index) const { return index < itemSeconds_.size() ? itemSeconds_[index] : 0; }

    // Stops the whole queue: the waiting files are cancelled, the running encoder is asked to end
    // (and killed after the grace period); a file it had begun and that did not exist before it
    // started is removed, since it can only be its unfinished work.
    void cancel();
    void setStopGracePeriod(int milliseconds) { killTimer_.setInterval(milliseconds); }

signals:
    void itemChanged(std::size_t index);
    void progressed();
    // The queue has nothing more to run: all its files have ended, one way or another.
    void finished();

private:
    void startNext();
    void readOutput();
    void processFinished(int exitCode, QProcess::ExitStatus status);
    void processFailed(QProcess::ProcessError error);
    void endRunning(bool succeeded, const QString& reason);

    QString encoder_;
    QString workingDirectory_;
    nuxa::BatchQueue queue_;
    std::vector<QStringList> switches_;
    QProcess process_;
    QTimer killTimer_;
    QElapsedTimer clock_;
    QElapsedTimer itemClock_;
    std::vector<double> itemSeconds_;
    nuxa::ConsoleText console_;
    QString lastLine_;
    double fraction_ = 0;
    bool outputExistedBefore_ = false;
    QDateTime startedAt_;
    bool cancelling_ = false;
    std::optional<std::size_t> cancelledRunning_;
    bool startQueued_ = false;
    std::unique_ptr<QEventLoopLocker> keepsApplication_;
};
