#pragma once

#include <string>
#include <string_view>

namespace nuxa {

// The folders the two file choosers last opened in, kept between runs in a small file of their
// own, apart from the options' file (whose twelve lines stay as they are). One line per chooser,
// "Entrada=<folder>" and "Salida=<folder>", LF line ends, UTF-8.
struct FolderState {
    std::string input;  // the input chooser's folder, empty when unknown
    std::string output; // the output chooser's
};

// Reads the file's text; unknown lines, and lines without "=", are passed over, so a later
// version's lines do no harm. The last line of a name wins.
FolderState readFolderState(std::string_view text);

// The file's text. A folder whose name holds a line break cannot be written in a line and is left
// out (the chooser then opens where the desktop opens it).
std::string folderStateText(const FolderState& state);

} // namespace nuxa
