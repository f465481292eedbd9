#pragma once

#include "app/desktop.h"
#include "app/main_window.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Answers in place of the real dialogs and remembers what the window showed.
class FakeDesktop : public Desktop {
public:
    QStringList messages;
    QStringList questions;
    QStringList errors;
    std::deque<bool> answers;                   // one per question; none left means "&No"
    std::deque<std::optional<QString>> choices; // one per chooser; none left means cancelled
    QStringList chooserFilters;                 // as the window asked, one per chooser
    QStringList chooserExtensions;
    std::function<void()> onChoose;             // runs when a chooser is shown
    std::deque<QStringList> manyChoices;        // for the input chooser, taken before `choices`
    QList<QStringList> existingAsked;           // the outputs each batch question listed
    std::deque<nuxa::ExistingOutputs> existingAnswers; // none left means stop
    std::deque<QString> folderChoices;          // for the folder chooser; none left means cancelled
    int foldersAsked = 0;

    void showMessage(const QString& text) override { messages << text; }
    bool confirm(const QString& text) override
    {
        questions << text;
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showError(QWidget*, const QString& text) override { errors << text; }
    std::optional<QString> chooseFile(QWidget* owner, const QString& filter, const QString& defaultExtension) override;
    // Several names when `manyChoices` holds some; else one name from `choices`, as chooseFile().
    std::optional<QStringList> chooseFiles(QWidget* owner, const QString& filter, const QString& defaultExtension) override;
    std::optional<QString> chooseFolder(QWidget*) override
    {
        ++foldersAsked;
        if (onChoose)
            onChoose();
        if (folderChoices.empty())
            return std::nullopt;
        const QString folder = folderChoices.front();
        folderChoices.pop_front();
        return folder;
    }
    nuxa::ExistingOutputs askAboutExisting(const QStringList& outputs) override
    {
        existingAsked << outputs;
        if (existingAnswers.empty())
            return nuxa::ExistingOutputs::Stop;
        const nuxa::ExistingOutputs answer = existingAnswers.front();
        existingAnswers.pop_front();
        return answer;
    }
};

// A program folder, a current directory and a user's configuration folder (XDG_CONFIG_HOME) of
// their own for each window under test: nothing reaches the real user's files.
class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    // Writes the settings file into the current directory, where a start reads it.
    void writeSettings(const QByteArray& contents) const;

    // Builds the window, which reads the settings as it starts; with the fake desktop unless
    // another one is given.
    TForm1& open(std::shared_ptr<Desktop> with = nullptr);
    TForm1& form() { return *form_; }

    QString programFolder() const { return programFolder_.path(); }
    QString workFolder() const { return workFolder_.path(); }
    QString configHome() const { return configHome_.path(); }

    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();

private:
    QTemporaryDir programFolder_;
    QTemporaryDir workFolder_;
    QTemporaryDir configHome_;
    QString previousCurrent_;
    QByteArray previousConfigHome_;
    std::unique_ptr<TForm1> form_;
};
