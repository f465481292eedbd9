#pragma once

#include "batch/batch_list.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class BatchNotice;
class BatchRunner;
class BatchWindow;
class EncoderRun;
class TForm1;

// What the main window does with many files: the list of what was dropped or chosen, shown before
// anything is written; the one question; the queue that ¡Comenzar! fills; and the guard that keeps
// two encoders from writing one output. With one file none of it takes part.
class BatchControl : public QObject {
    Q_OBJECT
public:
    explicit BatchControl(TForm1& form);
    ~BatchControl() override;

    // Files or folders dropped or chosen together. One file is taken as the input button takes a
    // chosen one; more, or a folder, become the list, whose first file goes into Entrada and Salida.
    void give(const QStringList& names);
    // Files or folders added to the list as it stands (the list's own buttons): each input not
    // listed yet goes at its end, one file too.
    void add(const QStringList& names);
    // Asks for a folder with the folder chooser and gives it (from the keyboard as from the list).
    void chooseFolder(QWidget* owner, bool adding);

    // Whether a click on ¡Comenzar! is the batch's: a list was given and Entrada still holds its
    // first file, or a queue runs (a single file is then added to it).
    bool takesStart() const;
    // The click on ¡Comenzar! for the batch: the checks, the one question, the queue.
    void start();

    // The single path's guard: waits, handling events, while a run started earlier writes `output`.
    void waitWhileWritten(const QString& output);
    // Why a single run from `input` to `output` may not start beside what waits or runs (it would
    // write its own input or one a run under way reads, or read what one writes); none when it may.
    std::optional<QString> refusalOfSingle(const QString& input, const QString& output) const;
    // A single run, and the files it reads and writes, for that guard and for the plans.
    void track(EncoderRun* run, const QString& input, const QString& output);

    // The list as it stands, and the queue once started (both may be null).
    BatchWindow* window() const;
    BatchRunner* runner() const { return runner_; }
    // The files given and not yet started.
    const std::vector<nuxa::BatchInput>& pending() const { return pending_; }
    // The notice at the end of a batch.
    BatchNotice& notice() const { return *notice_; }

signals:
    // The queue has ended; `summary` says how ("12 archivos codificados, 1 con error").
    void batchFinished(const QString& summary);

private:
    std::optional<std::vector<nuxa::BatchItem>> singleItem();
    std::optional<nuxa::ExistingOutputs> askAboutExisting(const std::vector<nuxa::BatchItem>& items, bool listGiven,
                                                          std::vector<bool>& exists);
    void enqueue(const QString& encoder, std::vector<nuxa::BatchItem> items, const std::vector<bool>& exists,
                 nuxa::ExistingOutputs answer);
    // Each pending input and the output it becomes, with Salida as it stands now, planned beside
    // what waits or runs: the files that may not run come skipped, with their reason.
    std::vector<nuxa::BatchItem> plannedItems() const;
    // The single runs that have not ended, as the plans see them; and those with the queue's.
    std::vector<nuxa::BatchItem> singleRunsUnderWay() const;
    std::vector<nuxa::BatchItem> allUnderWay() const;
    QString outputFolder() const;
    QStringList switches() const;
    QString optionsLine() const;
    BatchWindow* ensureWindow();
    void refreshList();
    void showPending();
    void removePending(int row);
    void queueEnded();

    TForm1& form_;
    std::vector<nuxa::BatchInput> pending_;
    // The inputs given as lists to the queue that runs or ran last.
    std::vector<nuxa::BatchInput> ran_;
    QPointer<BatchWindow> window_;
    BatchRunner* runner_ = nullptr;
    BatchNotice* notice_ = nullptr;
    struct SingleRun {
        QPointer<EncoderRun> run;
        QString input;
        QString output;
    };
    std::vector<SingleRun> singleRuns_;
};
