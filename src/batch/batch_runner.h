#pragma once

#include "batch/batch_list.h"
#include "batch/queue_fit.h"
#include "run/console_text.h"
#include "run/threads_variable.h"
#include "run/error_line.h"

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

// The queue's Qt half: starts the encoder on the waiting files, with no shell in between, as many
// at a time and on as many threads each as fitQueue() finds for the cores this process may use and
// the files' lengths (bench/batch_bench.cpp), never two on one output; reads each one's status line
// for its share, and tells the window of every change. While files wait or run it holds the
// application open, as a single run does.
// An encoder is told its threads through the environment (kThreadsVariable), not its command line:
// the line stays the window's own, which any encoder that speaks its switches takes, and one that
// knows no such variable just uses its own count.
class BatchRunner : public QObject {
    Q_OBJECT
public:

    BatchRunner(QString encoder, QString workingDirectory, QObject* parent = nullptr);
    ~BatchRunner() override;

    // Queues the files of one list: the encoder is given `switches`, then the input and the output.
    // The queue plans them beside what waits or runs in it and `alsoUnderWay` (single runs), and
    // adds those it refuses skipped with their reason. They start once the caller's handler has
    // returned, when a place is free. Returns their indices.
    std::vector<std::size_t> addAll(std::vector<nuxa::BatchItem> items, const QStringList& switches,
                                    const std::vector<nuxa::BatchItem>& alsoUnderWay = {});
    std::size_t add(nuxa::BatchItem item, const QStringList& switches);

    const nuxa::BatchQueue& queue() const { return queue_; }
    // True while files wait or an encoder runs (a cancelled one too, until it has ended).
    bool busy() const { return queue_.busy() || !slots_.empty(); }

    // The share done of the first running file, 0 to 1 (0 when its encoder prints no status line
    // we read, or nothing runs).
    double runningFraction() const;
    // Seconds since the batch began (its first file, or the first after an idle queue).
    double secondsSpent() const;
    // How long a finished file's encoder ran, in seconds.
    double itemSeconds(std::size_t index) const { return index < itemSeconds_.size() ? itemSeconds_[index] : 0; }
    // How the waiting files share the cores: the encoders at once and the threads of each.
    nuxa::QueueFit fit() const { return fit_; }
    // The threads a running file's encoder was given (0 for a file not running).
    int threadsOf(std::size_t index) const;

    // Stops the whole queue: the waiting files are cancelled, the running encoders are asked to end
    // (and killed after the grace period); a file one of them had begun and that did not exist
    // before it started is removed, since it can only be its unfinished work.
    void cancel();
    void setStopGracePeriod(int milliseconds) { grace_ = milliseconds; }

signals:
    void itemChanged(std::size_t index);
    void progressed();
    // The queue has nothing more to run: all its files have ended, one way or another.
    void finished();

private:
    // One encoder at work.
    struct Slot {
        std::size_t index = 0;
        QProcess process;
        QTimer killTimer;
        QElapsedTimer clock;
        nuxa::ConsoleText console;
        // Why it failed, by the rule the encoder's window uses too.
        nuxa::ErrorLine errorLine;
        // The output as it stood before the encoder started, to tell a new file from an old one.
        std::optional<nuxa::platform::FileStamp> outputBefore;
        bool cancelled = false;
        int threads = 1;
    };

    void startNext();
    void startOne(std::size_t index, int threads);
    int busyThreads() const;
    void refit();
    void readOutput(Slot* slot);
    void processFinished(Slot* slot, int exitCode, QProcess::ExitStatus status);
    void processFailed(Slot* slot, QProcess::ProcessError error);
    void endSlot(Slot* slot, bool succeeded, const QString& reason);

    QString encoder_;
    QString workingDirectory_;
    nuxa::BatchQueue queue_;
    std::vector<QStringList> switches_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<Slot>> ended_;
    std::vector<double> itemSeconds_;
    QElapsedTimer clock_;
    int cores_ = 1;
    nuxa::QueueFit fit_;
    int grace_ = 3000;
    bool startQueued_ = false;
    std::unique_ptr<QEventLoopLocker> keepsApplication_;
};
