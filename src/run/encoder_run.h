#pragma once

#include "run/run_texts.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class EncoderConsole;
class QEventLoopLocker;
class QWidget;

// One run of the encoder: the process, started as program + argument list with no shell in
// between, and its console window. It stands where the original launched a program and waited on
// its process handle.
//
// Lifetime: the run owns itself. It lives while its process runs and while its window is open,
// and deletes itself once both are over (never delete it yourself); keep a QPointer to it if you
// look at it after ended().
// While the process runs the run holds the application open, so closing the main window neither
// kills the encoder nor ends the program before the encoder has ended. Its window does not count
// as a reason to stay open (Qt::WA_QuitOnClose is off), so once the main window is gone the
// program ends with its last run.
class EncoderRun : public QObject {
    Q_OBJECT
public:
    // Starts the program in workingDirectory and shows its window, titled with the program's file
    // name and inputName's. Returns the running run, or nullptr with the reason in *error (in
    // Spanish) when no process could be started; nothing is shown then and ended() never comes.
    // The owner only places the window: it does not own it, so the window outlives it.
    static EncoderRun* start(const QString& program, const QStringList& arguments,
                             const QString& workingDirectory, const QString& inputName,
                             QWidget* owner, QString* error);
    ~EncoderRun() override;

    // True once ended() has been emitted.
    bool hasEnded() const;
    // How the process ended; meaningful once hasEnded().
    nuxa::RunEnding ending() const;
    EncoderConsole* console() const;

    // What closing the window does while the encoder runs: asks it to end (SIGTERM), and kills it
    // when it has not ended after the grace period. Returns at once.
    void stop();
    void setStopGracePeriod(std::chrono::milliseconds grace);

    // Runs whose end has not yet been announced by ended().
    static int aliveCount();

signals:
    // Emitted exactly once, when the process has ended in whatever way, and never from within
    // start().
    void ended();

private:
    EncoderRun(const QString& title);
    void readOutput();
    void processFinished(int exitCode, QProcess::ExitStatus status);
    void announceEnd();
    void consoleClosed();
    static QString startFailure(const QString& program, const QString& workingDirectory,
                                const QString& qtReason);

    QProcess process_;
    std::unique_ptr<EncoderConsole> console_;
    std::unique_ptr<QEventLoopLocker> keepsApplication_;
    QTimer killTimer_;
    nuxa::RunEnding ending_;
    bool starting_ = true;
    bool stopping_ = false;
    bool ended_ = false;
    bool consoleClosed_ = false;
    bool counted_ = false;

    static int alive_;
};
