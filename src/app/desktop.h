#pragma once

#include "app/folder_memory.h"
#include "batch/batch_list.h"

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

// What the window asks of the desktop: its message boxes and its file chooser.
// Tests put a fake in its place so they can answer without a real dialog.
class Desktop {
public:
    virtual ~Desktop() = default;

    // The plain message box: modal, centred on the screen, no icon, one button "Aceptar".
    virtual void showMessage(const QString& text);

    // The overwrite question, modal and centred on the screen: true for "&Sí"; "&No", Esc and
    // the close box give false.
    virtual bool confirm(const QString& text);

    // An error that nothing else handled, or the system's reason for a failed start.
    virtual void showError(QWidget* owner, const QString& text);

    // Asks for one file with the file-open chooser, over `owner`: `filter` as the window writes
    // it ("Archivos WAV|*.wav"), `defaultExtension` without its dot, added to a new name typed
    // without one (in small letters where the file system tells letter case apart). The full name
    // confirmed, or nothing when cancelled. The chooser starts with an empty name every time and in
    // the folder that this chooser was last used in, also in an earlier run of the program.
    virtual std::optional<QString> chooseFile(QWidget* owner, const QString& filter, const QString& defaultExtension);

    // The input chooser, where several existing files may be picked at once: their full names,
    // or nothing when cancelled. Otherwise as chooseFile().
    virtual std::optional<QStringList> chooseFiles(QWidget* owner, const QString& filter, const QString& defaultExtension);

    // A folder whose audio files are to be added to the list, chosen with the folder chooser,
    // which opens where the input chooser was last used: its full name, or nothing when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* owner);
    // The one question before a batch about the outputs that exist already (full names), in the
    // singular for one: overwrite them all, skip them (the default, Enter), or stop. Esc and the
    // close box stop.
    virtual nuxa::ExistingOutputs askAboutExisting(const QStringList& outputs);

private:
    // Asks with `chooser` (filter set, opened in that chooser's folder, the folder kept after): true
    // when the user accepted.
    bool ask(QFileDialog& chooser, const QString& filter, FolderMemory::Chooser which);

    // Each chooser opens where it was last used, after a restart too.
    FolderMemory folders_;
};

inline const QString kApplicationTitle = QStringLiteral("Nuxa Encoder GUI");
