#pragma once

#include "console/console_view.h"
#include "run/console_text.h"
#include "run/error_line.h"
#include "run/run_texts.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class ResultBox;

// The encoder's own window: what a console window is to a command-line program on the original
// platform, with the encoder's progress and its end readable at a glance. It shows the encoder's
// output live; a progress bar, the time left and the percentage in the title follow the status
// line when the encoder prints ours (busy otherwise); "Cancelar" asks the run to stop and becomes
// "Cerrar" once the encoder has ended; Esc does what the button says.
class EncoderConsole : public QWidget, public ConsoleView {
    Q_OBJECT
public:
    // `owner` is the window the run was started from: this one shows beside it with its icon. It
    // is no parent: this window outlives it.
    EncoderConsole(const QString& programName, const QString& inputName, const QWidget* owner = nullptr);

    // Shows the window, beside its owner when it has one, stepped down and right past the windows
    // of the runs already going.
    void showRunning(int othersRunning) override;
    void appendOutput(const QByteArray& bytes) override;
    // The end: how the encoder ended (in red when it failed) and, after a failure, the line of its
    // output that says why, under the status, with the output scrolled to that line; after a
    // success what it wrote (outputFile, whose folder "Abrir carpeta" then opens) and in how long.
    void showEnding(const nuxa::RunEnding& ending, const QString& outputFile, double seconds) override;
    // Beside the owner's frame, on the owner's screen; each step of `cascade` moves it down and
    // right, within the screen.
    void placeBeside(const QWidget* owner, int cascade = 0);

    // What the user reads: the encoder's output, the time left beside the bar, the line below it.
    QString outputText() const;
    QString timeLeftText() const;
    QString statusText() const;
    // The encoder's own reason for a failure, empty when there is none.
    QString reasonText() const;
    // What the window says of a folder "Abrir carpeta" could not show, empty while there is none.
    QString folderNoteText() const;

signals:
    void cancelRequested();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void display(const nuxa::ConsoleText::Update& update);
    void follow(const nuxa::ConsoleText::Update& update);
    void showPercent(std::optional<int> percent);
    void buttonClicked();
    void openFolder();
    void folderNotOpened(const QString& reason);

    void scrollToLine(const QString& line);

    QPointer<const QWidget> owner_;
    nuxa::ConsoleText console_;
    nuxa::ErrorLine errorLine_;
    std::string programName_;
    std::string inputName_;
    std::optional<int> percent_;
    bool ended_ = false;
    QString outputFolder_;
    QPlainTextEdit* output_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    ResultBox* result_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* folderNote_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* button_ = nullptr;
};
