#pragma once

#include <QString>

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

    // Shows the prepared chooser; the full name confirmed, or nothing when cancelled. A new name
    // typed without an extension gets `defaultExtension`.
    virtual std::optional<QString> chooseFile(QFileDialog& chooser, const QString& defaultExtension);
};

inline const QString kApplicationTitle = QStringLiteral("Nuxa Encoder GUI");
