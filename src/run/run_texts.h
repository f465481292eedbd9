#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuxa {

// How an encoder run ended, as its window tells the user.
struct RunEnding {
    enum class Kind { Exited, Signalled };
    Kind kind = Kind::Exited;
    int code = 0; // the exit code, or the number of the signal
    bool cancelled = false; // the user asked the encoder to stop

    bool succeeded() const { return kind == Kind::Exited && code == 0; }
};

std::string describeEnding(const RunEnding& ending);

// What a successful run left: "Se ha escrito «tema.mp3» (3,2 MB) en 0:12."
std::string describeOutput(const std::string& outputName, std::uint64_t bytes, double seconds);

// 845 bytes, 12 KB, 3,2 MB, 1,25 GB: decimal units, as the encoder counts them.
std::string sizeText(std::uint64_t bytes);

// Why a program could not be started, in Spanish, for the names as the user reads them. The
// reason is the system's own text (systemText) when the checks find none.
std::string describeStartFailure(const std::string& program, const std::string& workingDirectory,
                                 const std::string& systemText);

// What the encoder's window says when the file manager could not show a folder: the reason
// (folderOpenerReason, folderOpenerStartReason), and the folder's full name on a line of its own,
// for the user to copy.
std::string describeFolderOpenFailure(const std::string& folder, const std::string& reason);

// Why the program that shows a folder (`opener`, "xdg-open") did not show it, as it ended: our
// own words for an exit code it documents (platform::showFolderFailure); else the code, with the
// last line the program wrote (`said`, its standard error) quoted as its own words; or the signal
// that stopped it.
std::string folderOpenerReason(const std::string& opener, const RunEnding& ending, const std::string& said);

// Why that program could not be started: it is not installed (`found` false), or what the system
// said (`errnum`, 0 when it is not known).
std::string folderOpenerStartReason(const std::string& opener, bool found, int errnum);

// The encoder window's title: "Nuxa.exe - tema.wav", and "37 % - Nuxa.exe - tema.wav" while a
// percentage is known, so it reads in the taskbar.
std::string consoleTitle(const std::string& programName, const std::string& inputName,
                         std::optional<int> percent);

// "Quedan 0:12", or "Calculando el tiempo restante…" while the encoder does not know it yet.
std::string timeLeftText(std::optional<double> secondsLeft);

} // namespace nuxa
