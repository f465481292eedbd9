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
    bool loadedFrom = false; // the file this start loaded its options from, known to be ours
    bool failedToLoad = false; // what this start found there but could not load
};

// The places a close tries, in order: the file the start loaded its options from (`fileRead`, when
// given), so that the options go back where they came from; then the program's folder, as the
// program has always saved; and then the user's own configuration folder (the XDG config home's
// NuxaGUI/ on Linux), for a program installed where its user may not write. A place is named once.
// `fileFailed` is what the start found but could not load: whatever it holds is unknown, so no
// close replaces it while anything lies there.
std::vector<SettingsTarget> settingsTargets(const QString& programFolder, const QString& fileRead = QString(),
                                            const QString& fileFailed = QString());

// The file a start reads, as placeToRead chooses among NuxaGUI.ini in the current directory and
// the places a close saves into; empty when none of them holds anything of that name.
QString settingsFileToRead(const QString& programFolder);

// Why the settings file could not be read, loaded or saved.
struct SettingsProblem {
    QString path;   // the file concerned, in full
    QString reason; // in Spanish: "Permiso denegado"

    // The line the window shows under its message, as the encoder names a file:
    // '"/ruta/NuxaGUI.ini": permiso denegado'.
    QString line() const;
};

// Either the bytes read or why there are none.
struct SettingsRead {
    std::optional<QByteArray> bytes;
    SettingsProblem problem; // when there are no bytes
};

// At most kSettingsReadLimit + 1 bytes of the file (one more than is ever looked at, so that the
// text knows it was cut), or why the file could not be opened or read. Only a regular file is
// read: a link, a FIFO, a folder or a device of that name gives no bytes, and says what it is.
SettingsRead readSettingsBytes(const QString& path);

// Saves into the first target that takes the file whole. Nothing when one did; else why the first
// target, where the options belong, did not. What a target holds is replaced only when it is the
// file this start loaded, or a regular file that loads as a settings file: anything else of that
// name (a file that does not load, a link, a FIFO, a folder, a device) is left exactly as it is,
// and the next target tried. No failure leaves a torn file behind, in any of the places tried.
std::optional<SettingsProblem> saveSettingsBytes(const std::vector<SettingsTarget>& targets, const QByteArray& bytes);

} // namespace nuxa
