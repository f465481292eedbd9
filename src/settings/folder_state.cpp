/*
 * Reads and writes the chooser-folder file as "key=value" lines; only lines starting with one of
 * the two keys are kept, and writing leaves out any folder that cannot stand on one line.
 */
#include "settings/folder_state.h"

namespace nuxa {

namespace {

constexpr std::string_view kInputKey = "Entrada=";
constexpr std::string_view kOutputKey = "Salida=";

bool writable(const std::string& folder)
{
    // An empty folder is left out too, so an unknown folder writes no line.
    return !folder.empty() && folder.find_first_of("\r\n") == std::string::npos;
}

} // namespace

FolderState readFolderState(std::string_view text)
{
    FolderState state;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // CR LF line ends are read as well as LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The key is matched at the line's start, with its letter case as written.
        if (line.substr(0, kInputKey.size()) == kInputKey)
            state.input = std::string(line.substr(kInputKey.size()));
        else if (line.substr(0, kOutputKey.size()) == kOutputKey)
            state.output = std::string(line.substr(kOutputKey.size()));
    }
    return state;
}

std::string folderStateText(const FolderState& state)
{
    std::string text;
    if (writable(state.input))
        text += std::string(kInputKey) + state.input + "\n";
    if (writable(state.output))
        text += std::string(kOutputKey) + state.output + "\n";
    return text;
}

} // namespace nuxa
