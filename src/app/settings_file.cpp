#include "app/settings_file.h"

#include "run/platform.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>

namespace nuxa {
namespace {

const QString kFileName = QString::fromLatin1(kSettingsFileName);

// What became of one attempt: 0 when it succeeded, else the system's errno value, or kNoReason
// when the system gave none.
constexpr int kNoReason = -1;

int failure(int errnum)
{
    return errnum != 0 ? errnum : kNoReason;
}

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString reasonText(int errnum)
{
    const std::string text = platform::systemErrorText(errnum);
    if (!text.empty())
        return QString::fromStdString(text);
    if (errnum == kNoReason)
        return QStringLiteral("El sistema no dio el motivo");
    return QStringLiteral("Error del sistema número %1").arg(errnum);
}

// A new file beside the old one, renamed over it: the old file stays whole whatever fails. A failed
// open is explained by the checks made again (QSaveFile refuses a folder without asking the
// system); a failed write or rename by what the system said to it.
int replaceWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(platform::fileWriteProblem(encoded(path)));
    // QSaveFile would commit a short write (a full disk, a file-size limit) as if it were whole,
    // so the data is flushed and checked before the rename is allowed. Dropped unwritten, the new
    // file is removed by QSaveFile itself.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failure(errno);
    errno = 0;
    return file.commit() ? 0 : failure(errno);
}

// A file the user may write in a folder where no new file can be made (a shared program folder
// holding a file of the user's): it is rewritten where it lies. QSaveFile's direct-write fallback
// would cut the file first and leave it torn when the write fails; here nothing is cut before the
// new text is whole, and on a failure the overwritten bytes are put back and the file brought to
// its old length, which needs no new room on the disk.
int updateInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return failure(errno);
    const qint64 oldSize = file.size();
    const QByteArray old = file.read(bytes.size());
    if (old.size() != std::min<qint64>(oldSize, bytes.size()) || !file.seek(0))
        return failure(errno);
    errno = 0;
    if (file.write(bytes) == bytes.size() && file.resize(bytes.size()))
        return 0;
    const int writeError = errno;
    file.seek(0);
    file.write(old);
    file.resize(oldSize);
    return failure(writeError);
}

int saveInto(const SettingsTarget& target, const QByteArray& bytes)
{
    const QFileInfo info(target.path);
    if (target.makeFolder && !QDir().mkpath(info.absolutePath()))
        return failure(platform::folderMakeProblem(encoded(info.absolutePath())));
    const int replaced = replaceWhole(target.path, bytes);
    if (replaced == 0)
        return 0;
    // Only a file that exists and may be written, in a folder that refuses new files; its own
    // failure says more than the folder's refusal.
    const QFileInfo folder(info.absolutePath());
    if (info.isFile() && info.isWritable() && folder.isDir() && !folder.isWritable())
        return updateInPlace(target.path, bytes);
    return replaced;
}

} // namespace

std::vector<SettingsTarget> settingsTargets(const QString& programFolder, const QString& fileRead,
                                            const QString& fileUnread)
{
    std::vector<SettingsTarget> targets;
    const QString unread = fileUnread.isEmpty() ? QString() : QFileInfo(fileUnread).absoluteFilePath();
    const auto add = [&targets, &unread](const QString& path, bool makeFolder) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (absolute == unread)
            return;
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

QString SettingsProblem::line() const
{
    return reason + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

SettingsRead readSettingsBytes(const QString& path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, {full, reasonText(failure(platform::fileReadProblem(encoded(path))))}};
    errno = 0;
    QByteArray bytes = file.read(static_cast<qint64>(kSettingsReadLimit) + 1);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, {full, reasonText(failure(errno))}};
    return {std::move(bytes), {}};
}

std::optional<SettingsProblem> saveSettingsBytes(const std::vector<SettingsTarget>& targets, const QByteArray& bytes)
{
    std::optional<SettingsProblem> first;
    for (const SettingsTarget& target : targets) {
        const int problem = saveInto(target, bytes);
        if (problem == 0)
            return std::nullopt;
        if (!first)
            first = SettingsProblem{QFileInfo(target.path).absoluteFilePath(), reasonText(problem)};
    }
    return first ? first : SettingsProblem{QString(), reasonText(kNoReason)};
}

} // namespace nuxa
