#include "app/settings_file.h"

#include "run/platform.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <string>

namespace nuxa {
namespace {

const QString kFileName = QString::fromLatin1(kSettingsFileName);

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString reasonText(int errnum)
{
    const std::string text = platform::systemErrorText(errnum);
    if (!text.empty())
        return QString::fromStdString(text);
    if (errnum == 0)
        return QStringLiteral("El sistema no dio el motivo");
    return QStringLiteral("Error del sistema número %1").arg(errnum);
}

QString lowerFirst(QString text)
{
    if (!text.isEmpty() && text.front() >= QLatin1Char('A') && text.front() <= QLatin1Char('Z'))
        text.front() = text.front().toLower();
    return text;
}

QString notAFile(platform::EntryKind kind)
{
    return QString::fromStdString(notAFileText(kind));
}

// Why a file that is not the one this start loaded may not be replaced: empty when it loads as a
// settings file, and so is one of this program's.
QString whyNotOurs(const QString& path)
{
    const SettingsRead read = readSettingsBytes(path);
    if (!read.bytes)
        return QStringLiteral("no se sustituye porque no se puede leer: ") + lowerFirst(read.problem.reason);
    const SettingsLoad load =
        loadOptions(SettingsText(std::string_view(read.bytes->constData(), static_cast<std::size_t>(read.bytes->size()))));
    if (load.options)
        return {};
    return QStringLiteral("no se sustituye porque no se carga: ") + QString::fromStdString(describeFault(load.fault));
}

// A new file beside the old one, renamed over it: the old file stays whole whatever fails, and
// keeps its permissions. A file the user may write in a folder where no new file can be made (a
// shared program folder holding a file of the user's) is rewritten where it lies instead; its own
// failure then says more than the folder's refusal.
QString replaceRegularFile(const QString& path, const platform::Entry& entry, const std::string& bytes)
{
    // A file the user may not write is not replaced behind its back, even in a folder that would
    // allow it.
    if (!QFileInfo(path).isWritable())
        return reasonText(EACCES);
    const int replaced = platform::replaceFile(encoded(path), bytes, entry.permissions);
    if (replaced == 0)
        return {};
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (QFileInfo(path).isWritable() && folder.isDir() && !folder.isWritable()) {
        const int rewritten = platform::rewriteFile(encoded(path), bytes);
        return rewritten == 0 ? QString() : reasonText(rewritten);
    }
    return reasonText(replaced);
}

// Empty when the target took the file, else why not.
QString saveInto(const SettingsTarget& target, const std::string& bytes)
{
    const platform::Entry entry = platform::entryAt(encoded(target.path));
    switch (entry.kind) {
    case platform::EntryKind::Missing: {
        const QString folder = QFileInfo(target.path).absolutePath();
        if (target.makeFolder && !QDir().mkpath(folder)) {
            const int problem = platform::folderMakeProblem(encoded(folder));
            return reasonText(problem);
        }
        const int made = platform::replaceFile(encoded(target.path), bytes, std::nullopt);
        return made == 0 ? QString() : reasonText(made);
    }
    case platform::EntryKind::RegularFile:
        // Removed since, a file that did not load leaves the place free; still there, it stays.
        if (target.failedToLoad)
            return QStringLiteral("no se pudo cargar al empezar, y se deja como está");
        if (!target.loadedFrom) {
            if (const QString why = whyNotOurs(target.path); !why.isEmpty())
                return why;
        }
        return replaceRegularFile(target.path, entry, bytes);
    case platform::EntryKind::Unknown:
        return reasonText(entry.errnum);
    default:
        return notAFile(entry.kind);
    }
}

} // namespace

std::vector<SettingsTarget> settingsTargets(const QString& programFolder, const QString& fileRead,
                                            const QString& fileFailed)
{
    std::vector<SettingsTarget> targets;
    const QString failed = fileFailed.isEmpty() ? QString() : QFileInfo(fileFailed).absoluteFilePath();
    const auto add = [&targets, &failed](const QString& path, bool makeFolder, bool loadedFrom) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        for (const SettingsTarget& target : targets) {
            if (target.path == absolute)
                return;
        }
        targets.push_back({absolute, makeFolder, loadedFrom, absolute == failed});
    };
    if (!fileRead.isEmpty())
        add(fileRead, false, true);
    add(QDir(programFolder).filePath(kFileName), false, false);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!configHome.isEmpty())
        add(QDir(configHome).filePath(QStringLiteral("NuxaGUI/") + kFileName), true, false);
    return targets;
}

QString settingsFileToRead(const QString& programFolder)
{
    QStringList paths{kFileName};
    for (const SettingsTarget& target : settingsTargets(programFolder))
        paths << target.path;
    std::vector<SettingsPlace> places;
    for (const QString& path : paths) {
        const platform::EntryKind kind = platform::entryAt(encoded(path)).kind;
        places.push_back({kind, kind == platform::EntryKind::RegularFile && QFileInfo(path).isWritable()});
    }
    const std::optional<std::size_t> place = placeToRead(places);
    return place ? paths[static_cast<qsizetype>(*place)] : QString();
}

QString SettingsProblem::line() const
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QStringLiteral("\": ") + lowerFirst(reason);
}

SettingsRead readSettingsBytes(const QString& path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    platform::FileRead read = platform::readRegularFile(encoded(path), kSettingsReadLimit + 1);
    using platform::EntryKind;
    if (read.kind != EntryKind::RegularFile && read.kind != EntryKind::Missing && read.kind != EntryKind::Unknown)
        return {std::nullopt, {full, notAFile(read.kind)}};
    if (read.errnum != 0 || read.kind != EntryKind::RegularFile)
        return {std::nullopt, {full, reasonText(read.errnum)}};
    return {QByteArray(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())), {}};
}

std::optional<SettingsProblem> saveSettingsBytes(const std::vector<SettingsTarget>& targets, const QByteArray& bytes)
{
    const std::string contents(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::optional<SettingsProblem> first;
    for (const SettingsTarget& target : targets) {
        const QString problem = saveInto(target, contents);
        if (problem.isEmpty())
            return std::nullopt;
        if (!first)
            first = SettingsProblem{target.path, problem};
    }
    return first ? first : SettingsProblem{QString(), reasonText(0)};
}

} // namespace nuxa
