#pragma once

#include <QString>

// The folders the file choosers last opened in, one per chooser, remembered after a restart in
// the user's configuration folder (NuxaGUI/carpetas.ini beside where the options may go). Losing
// them costs the user a few clicks only, so nothing here is ever reported.
class FolderMemory {
public:
    enum class Chooser { Input, Output };

    // Where the chooser opens: the folder it last used, when it still exists; else empty.
    QString folderFor(Chooser chooser);
    // The folder the chooser ended in; written to the file at once when it changed.
    void remember(Chooser chooser, const QString& folder);

    // The file, for tests and for the README's account.
    static QString filePath();

private:
    void load();

    bool loaded_ = false;
    QString input_;
    QString output_;
};
