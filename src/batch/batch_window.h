#pragma once

#include "batch/batch_list.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class BatchRunner;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class ResultBox;

// The list of a batch, beside the main window: first the files and the outputs they will become
// with the options that will be used, before anything is written; then, once started, the queue
// with each file's state, the running file's bar, the whole batch's bar with its time left, and
// the batch's percentage in the title. Before the start, files and folders are added and rows
// removed with its buttons, and "Comenzar" starts it. "Cancelar" (or Esc, or closing the window)
// stops the whole queue; it becomes "Cerrar" once the queue is over.
class BatchWindow : public QWidget {
    Q_OBJECT
public:
    BatchWindow();

    // The files before anything runs: each input, its output, the line that will be used.
    void showList(const std::vector<nuxa::BatchItem>& items, const QString& line);
    // From now on the window shows `runner`'s queue.
    void follow(BatchRunner* runner, const QString& line);
    // Beside the owner's frame, covering none of its controls where the screen has room.
    void placeBeside(const QWidget* owner);

    QTreeWidget* list() const { return list_; }
    QProgressBar* fileBar() const { return fileBar_; }
    QProgressBar* batchBar() const { return batchBar_; }
    QLabel* timeLeft() const { return timeLeft_; }
    QLabel* options() const { return options_; }
    // "Ca&ncelar" while the queue runs, "Ce&rrar" before and after.
    QPushButton* button() const { return button_; }
    QPushButton* addFilesButton() const { return addFiles_; }
    QPushButton* addFolderButton() const { return addFolder_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* startButton() const { return start_; }
    // The text of a row's state column.
    QString stateOf(int row) const;

signals:
    void addFilesAsked();
    void addFolderAsked();
    // The row of the list, before anything runs.
    void removeAsked(int row);
    void startAsked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showItem(std::size_t index);
    void showProgress();
    void showEnd();
    void buttonClicked();
    bool running() const;
    void fitColumns();
    QLayout* buildBars();
    QLayout* buildButtons();
    void enableButtons();

    QPointer<BatchRunner> runner_;
    QLabel* options_ = nullptr;
    QTreeWidget* list_ = nullptr;
    ResultBox* result_ = nullptr;
    QLabel* current_ = nullptr;
    QProgressBar* fileBar_ = nullptr;
    QProgressBar* batchBar_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QPushButton* addFiles_ = nullptr;
    QPushButton* addFolder_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* button_ = nullptr;
};
