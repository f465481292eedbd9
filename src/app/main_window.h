#pragma once

#include "app/desktop.h"
#include "options/option_set.h"
#include "ui_main_window.h"

#include <QWidget>

class BatchControl;

#include <array>
#include <cstdint>
#include <memory>

// The program's one window. Its controls are the option set: every handler reads them, asks the
// core for the result and writes them back; there is no model beside them.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    // `programFolder` is where the encoder is looked for, and where the settings are saved when it
    // can be written (else into the user's configuration folder).
    explicit TForm1(QString programFolder, std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    const QString& programFolder() const { return programFolder_; }
    // Where the encoder must lie: beside the program.
    QString encoderPath() const;
    // What takes many files at once: the list, the question, the queue.
    BatchControl& batch() const { return *batch_; }

    // Handlers, each taking the object that raised its event.
    void Button1Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void UtVBRClick(QObject* Sender);
    void Button2Click(QObject* Sender);
    void ComenzarClick(QObject* Sender);
    void LeeArgumentos();
    void PsicoClick(QObject* Sender);
    void Image1Click(QObject* Sender);
    void Label4Click(QObject* Sender);
    void EntradaChange(QObject* Sender);
    void DesenfatizarClick(QObject* Sender);
    void FormClose(QObject* Sender);
    void TrackBar1Change(QObject* Sender);
    void TrackBar2Change(QObject* Sender);
    void WaveClick(QObject* Sender);
    void CambiarExtensionClick(QObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Files and folders dropped anywhere on the window.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class BatchControl;
    static QString inputFilter();

    // What the input button does with a chosen name (none when cancelled).
    void takeInput(QObject* Sender, const std::optional<QString>& chosen);

    void setUpLook();
    void setUpPictures();
    void setUpAccessibleNames();
    void wireEvents();
    void wireKeys();

    // Runs a handler; an exception that reaches the outermost handler is shown, and the window goes on.
    template <typename Handler>
    void guarded(Handler&& handler);

    // The options as the controls hold them now.
    nuxa::OptionSet currentOptions() const;

    // The mirror of currentOptions(): sets each control, as a user's change would.
    void applyOptions(const nuxa::OptionSet& options);

    void loadSettings();
    // Loads the options of the settings file at `path` into the controls: empty when it did, else
    // why not, in Spanish.
    QString loadSettingsFrom(const QString& path);
    void applyDefaults();
    void saveSettings();

    // Writes `valueText` into `label` and moves `bar` to the position holding that value, if any.
    template <std::size_t N>
    void placeBar(QLabel* label, TrackBar* bar, const std::array<std::int32_t, N>& table, const QString& valueText);

    // The file chooser both "Examinar..." buttons use (the desktop's, asked afresh each time).
    std::optional<QString> chooseFile(const QString& filter, const QString& defaultExtension)
    {
        return desktop_->chooseFile(this, filter, defaultExtension);
    }
    // What the encoder is given: the line's arguments, with `input` and `output` (the full
    // names) in place of the names as typed.
    QStringList encoderArguments(const QString& input, const QString& output) const;

    // Whether the encoder lies in its place; the user is told when not.
    bool encoderInPlace(const QString& encoder);
    // Whether the input (its full name) is a file; the user is told what it is when not.
    bool inputIsAFile(const QString& input);
    // The checks before a run, each failure said to the user; true when the run may go on.
    bool checksBeforeRun(const QString& encoder, const QString& input, const QString& written);
    // Starts the encoder and keeps the window working until it ends.
    void runAndWait(const QString& encoder, const QString& input, const QString& output, const QString& written);

    QString programFolder_;
    // The settings file this start loaded its options from (in full), empty when none was loaded:
    // the close writes the options back into it.
    QString settingsLoaded_;
    // The settings file this start found but could not load (in full): no close replaces it.
    QString settingsFailed_;
    std::shared_ptr<Desktop> desktop_;
    int handlerDepth_ = 0;
    BatchControl* batch_ = nullptr;
};
