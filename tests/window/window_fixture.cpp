#include "window_fixture.h"

#include <QSettings>

namespace {

// Qt reads the configuration folder once per process for its own settings (the file dialog's
// history) and keeps writing there: it gets a folder that lasts as long as the process, since a
// fixture's own is gone when the next dialog closes.
void pinQtsOwnConfigFolder()
{
    static QTemporaryDir folder;
    static const bool pinned = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
        return QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().startsWith(folder.path());
    }();
    if (!pinned)
        throw std::runtime_error("Qt's settings are not in the test's own folder");
}

} // namespace

std::optional<QString> FakeDesktop::chooseFile(QWidget*, const QString& filter, const QString& defaultExtension)
{
    chooserFilters << filter;
    chooserExtensions << defaultExtension;
    if (onChoose)
        onChoose();
    if (choices.empty())
        return std::nullopt;
    std::optional<QString> choice = choices.front();
    choices.pop_front();
    return choice;
}

std::optional<QStringList> FakeDesktop::chooseFiles(QWidget* owner, const QString& filter, const QString& defaultExtension)
{
    if (manyChoices.empty()) {
        const std::optional<QString> one = chooseFile(owner, filter, defaultExtension);
        return one ? std::optional<QStringList>(QStringList{*one}) : std::nullopt;
    }
    chooserFilters << filter;
    chooserExtensions << defaultExtension;
    if (onChoose)
        onChoose();
    QStringList names = manyChoices.front();
    manyChoices.pop_front();
    return names;
}

WindowFixture::WindowFixture()
    : previousCurrent_(QDir::currentPath())
    , previousConfigHome_(qgetenv("XDG_CONFIG_HOME"))
{
    if (!programFolder_.isValid() || !workFolder_.isValid() || !configHome_.isValid())
        throw std::runtime_error("no temporary folder");
    pinQtsOwnConfigFolder();
    QDir::setCurrent(workFolder_.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
}

WindowFixture::~WindowFixture()
{
    form_.reset();
    QDir::setCurrent(previousCurrent_);
    // A test may have made the program's folder read-only; it is removed all the same.
    QFile::setPermissions(programFolder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (previousConfigHome_.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previousConfigHome_);
}

void WindowFixture::writeSettings(const QByteArray& contents) const
{
    QFile file(QDir(workFolder_.path()).filePath(QStringLiteral("NuxaGUI.ini")));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write the settings file");
}

TForm1& WindowFixture::open(std::shared_ptr<Desktop> with)
{
    form_ = std::make_unique<TForm1>(programFolder_.path(), with ? std::move(with) : desktop);
    return *form_;
}
