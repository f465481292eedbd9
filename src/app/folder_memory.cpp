/*
 * Keeps the last folder of each chooser, read once from the configuration file and written back
 * whole each time a remembered folder changes. Both folderFor() and remember() call load() first,
 * so the file is read at most once per object. A failure to read or write leaves the folders in
 * memory for this run only.
 */
#include "app/folder_memory.h"

#include "settings/folder_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Far beyond two lines of folder names: a larger file is no file of ours.
constexpr qint64 kReadLimit = 64 * 1024;
} // namespace

QString FolderMemory::filePath()
{
    // Empty when Qt finds no configuration location; then nothing is read or written.
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return configHome.isEmpty() ? QString() : QDir(configHome).filePath(QStringLiteral("NuxaGUI/carpetas.ini"));
}

void FolderMemory::load()
{
    if (loaded_)
        return;
    // Set before opening, so a missing or unreadable file is not tried again on every call.
    loaded_ = true;
    QFile file(filePath());
    if (filePath().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.read(kReadLimit);
    const nuxa::FolderState state = nuxa::readFolderState(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    input_ = QString::fromStdString(state.input);
    output_ = QString::fromStdString(state.output);
}

QString FolderMemory::folderFor(Chooser chooser)
{
    load();
    const QString& folder = chooser == Chooser::Input ? input_ : output_;
    // A folder deleted since it was remembered gives empty, so the chooser opens where it would by
    // default.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void FolderMemory::remember(Chooser chooser, const QString& folder)
{
    load();
    QString& kept = chooser == Chooser::Input ? input_ : output_;
    // An unchanged folder writes nothing, so using the same folder again costs no disk write.
    if (folder.isEmpty() || folder == kept)
        return;
    kept = folder;
    const QString path = filePath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    const std::string text = nuxa::folderStateText({input_.toStdString(), output_.toStdString()});
    // Written whole or not at all: a torn file would only lose the folders, but needs not.
    QSaveFile file(path);
    // A short write skips commit(), so the earlier file stays as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size()))
        file.commit();
}
