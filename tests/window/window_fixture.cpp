#include "window_fixture.h"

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

WindowFixture::WindowFixture()
    : previousCurrent_(QDir::currentPath())
{
    if (!programFolder_.isValid() || !workFolder_.isValid())
        throw std::runtime_error("no temporary folder");
    QDir::setCurrent(workFolder_.path());
}

WindowFixture::~WindowFixture()
{
    form_.reset();
    QDir::setCurrent(previousCurrent_);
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
