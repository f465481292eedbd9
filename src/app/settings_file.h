#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Where the settings file lies and how its bytes are read and written. What the bytes mean is the
// core's (settings/settings_text.h); this is only the file system's side.
namespace nuxa {

// One place a close may save the file into.
struct SettingsTarget {
    QString path;
    bool makeFolder = false; // the user's own folder is made when missing; the program's never is
};

// The places a close tries, in order: the file the start loaded its options from (`fileRead`, when
// given), so that the options go back where they came from; then the program's folder, as the
// program has always saved; and then the user's own configuration folder (the XDG config home's
// NuxaGUI/ on Linux), for a program installed where its user may not write. A place is named once.
// `fileUnread` is a file the start found but could not read: whatever it holds is unknown, so no
// close replaces it, and it is left out.
std::vector<SettingsTarget> settingsTargets(const QString& programFolder, const QString& fileRead = QString(),
                                            const QString& fileUnread = QString());

// The file a start reads: NuxaGUI.ini in the current directory when there is one; else the one,
// among the places a close saves into, that the next close replaces (placeToRead); empty when no
// file is found.
QString settingsFileToRead(const QString& programFolder);

// Why the settings file could not be read or saved, as the system said it.
struct SettingsProblem {
    QString path;   // the file concerned, in full
    QString reason; // in Spanish: "Permiso denegado"

    // The line the window shows under its message: "Permiso denegado: /ruta/NuxaGUI.ini".
    QString line() const;
};

// Either the bytes read or why there are none.
struct SettingsRead {
    std::optional<QByteArray> bytes;
    SettingsProblem problem; // when there are no bytes
};

// At most kSettingsReadLimit + 1 bytes of the file (one more than is ever looked at, so that the
// text knows it was cut), or why the file could not be opened or read.
SettingsRead readSettingsBytes(const QString& path);

// Saves into the first target that takes the file whole. Nothing when one did; else why the first
// target, where the options belong, did not. No failure leaves a torn file behind, in any of the
// places tried.
std::optional<SettingsProblem> saveSettingsBytes(const std::vector<SettingsTarget>& targets, const QByteArray& bytes);

} // namespace nuxa
