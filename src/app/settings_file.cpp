#include "app/settings_file.h"

#include "settings/settings_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace nuxa {
namespace {

const QString kFileName = QString::fromLatin1(kSettingsFileName);

// A new file beside the old one, renamed over it: the old file stays whole whatever fails.
bool replaceWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile would commit a short write (a full disk, a file-size limit) as if it were whole,
    // so the data is flushed and checked before the rename is allowed.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written)
        file.cancelWriting();
    return file.commit() && written;
}

// A file the user may write in a folder where no new file can be made (a shared program folder
// holding a file of the user's): it is rewritten where it lies. QSaveFile's direct-write fallback
// would cut the file first and leave it torn when the write fails; here nothing is cut before the
// new text is whole, and on a failure the overwritten bytes are put back and the file brought to
// its old length, which needs no new room on the disk.
bool updateInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    const qint64 oldSize = file.size();
    const QByteArray old = file.read(bytes.size());
    if (old.size() != std::min<qint64>(oldSize, bytes.size()) || !file.seek(0))
        return false;
    if (file.write(bytes) == bytes.size() && file.resize(bytes.size()))
        return true;
    file.seek(0);
    file.write(old);
    file.resize(oldSize);
    return false;
}

bool saveInto(const SettingsTarget& target, const QByteArray& bytes)
{
    const QFileInfo info(target.path);
    if (target.makeFolder && !QDir().mkpath(info.absolutePath()))
        return false;
    if (replaceWhole(target.path, bytes))
        return true;
    // Only a file that exists and may be written, in a folder that refuses new files.
    const QFileInfo folder(info.absolutePath());
    return info.isFile() && info.isWritable() && folder.isDir() && !folder.isWritable()
        && updateInPlace(target.path, bytes);
}

} // namespace

std::vector<SettingsTarget> settingsTargets(const QString& programFolder, const QString& fileRead)
{
    std::vector<SettingsTarget> targets;
    const auto add = [&targets](const QString& path, bool makeFolder) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        for (const SettingsTarget& target : targets) {
            if (QFileInfo(target.path).absoluteFilePath() == absolute)
                return;
        }
        targets.push_back({path, makeFolder});
    };
    if (!fileRead.isEmpty())
        add(QFileInfo(fileRead).absoluteFilePath(), false);
    add(QDir(programFolder).filePath(kFileName), false);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!configHome.isEmpty())
        add(QDir(configHome).filePath(QStringLiteral("NuxaGUI/") + kFileName), true);
    return targets;
}

QString settingsFileToRead(const QString& programFolder)
{
    // The current directory's file keeps winning, as it always has.
    if (QFileInfo(kFileName).isFile())
        return kFileName;

    const std::vector<SettingsTarget> targets = settingsTargets(programFolder);
    std::vector<SettingsPlace> places;
    for (const SettingsTarget& target : targets) {
        const QFileInfo info(target.path);
        places.push_back({info.isFile(), info.isFile() && info.isWritable()});
    }
    const std::optional<std::size_t> place = placeToRead(places);
    return place ? targets[*place].path : QString();
}

std::optional<QByteArray> readSettingsBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(static_cast<qint64>(kSettingsReadLimit) + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool saveSettingsBytes(const std::vector<SettingsTarget>& targets, const QByteArray& bytes)
{
    for (const SettingsTarget& target : targets) {
        if (saveInto(target, bytes))
            return true;
    }
    return false;
}

} // namespace nuxa
