#pragma once

#include "console/console_view.h"
#include "run/run_texts.h"

#include <QElapsedTimer>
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
// between, and the view that shows it (the encoder's own window, in the program). It stands where
// the original launched a program and waited on its process handle. The run itself needs no
// widget: it tells its view what happens through ConsoleView alone.
//
// Lifetime: the run owns itself and its view. It lives while its process runs and while its view
// is open, and deletes itself once both are over, or once a failed start has been announced (never
// delete it yourself); keep a QPointer to it if you look at it after ended(). Should it be deleted
// all the same, it kills its encoder and waits for it, and tells its view nothing more.
// While the process runs the run holds the application open, so closing the main window neither
// kills the encoder nor ends the program before the encoder has ended. Its window counts as one of
// the program's windows, so the program lives on until the user has closed the last of them: the
// result of a run whose main window was closed stays on the screen. A window closed while its
// encoder runs stops the encoder, and the program ends once that encoder has ended.
class EncoderRun : public QObject {
    Q_OBJECT
public:
    // Starts the program in workingDirectory and returns at once. Once the process runs, its window
    // shows, titled with the program's file name and inputName's. When no process can be started,
    // startFailed() comes with the reason (in Spanish), nothing is shown, and ended() follows.
    // Neither signal comes from within start(), so the caller can connect to them first. The owner
    // only places the window and lends it its icon: it does not own it, so the window outlives it.
    // outputFile is the file the caller expects the program to write (relative to workingDirectory,
    // or empty when unknown): a successful end tells its size and offers its folder. The arguments
    // alone cannot say it, since an encoder may derive its output's name from its input's.
    static EncoderRun* start(const QString& program, const QStringList& arguments,
                             const QString& workingDirectory, const QString& inputName,
                             const QString& outputFile, QWidget* owner);
    // The same with a view of the caller's own, which the run takes over: the window above is one.
    static EncoderRun* start(const QString& program, const QStringList& arguments,
                             const QString& workingDirectory, const QString& outputFile,
                             std::unique_ptr<ConsoleView> view);
    ~EncoderRun() override;

    // True once ended() has been emitted (after a failed start too).
    bool hasEnded() const;
    // How the process ended; meaningful once hasEnded().
    nuxa::RunEnding ending() const;
    // The encoder's window, when the run was started with one (else null).
    EncoderConsole* console() const;

    // What closing the window or its "Cancelar" does while the encoder runs: asks it to end
    // (SIGTERM), and kills it when it has not ended after the grace period. Returns at once.
    void stop();
    // The view has been put away: a running encoder is stopped, and the run goes once it has ended.
    void viewClosed();
    void setStopGracePeriod(std::chrono::milliseconds grace);

    // Runs whose end has not yet been announced by ended().
    static int aliveCount();

signals:
    // The process could not be started; ended() follows.
    void startFailed(const QString& reason);
    // Emitted exactly once, when the process has ended in whatever way or could not be started,
    // and never from within start().
    void ended();

private:
    explicit EncoderRun(std::unique_ptr<ConsoleView> view);
    void processStarted();
    void processFailed(QProcess::ProcessError error);
    void readOutput();
    void processFinished(int exitCode, QProcess::ExitStatus status);
    void announceEndOutsideStart();
    void announceEnd();

    QProcess process_;
    std::unique_ptr<ConsoleView> view_;
    std::unique_ptr<QEventLoopLocker> keepsApplication_;
    QTimer killTimer_;
    QElapsedTimer clock_;
    QString outputFile_;
    QString failure_;
    nuxa::RunEnding ending_;
    bool starting_ = true;
    bool stopping_ = false;
    bool ended_ = false;
    bool viewClosed_ = false;
    bool counted_ = false;

    static int alive_;
};
