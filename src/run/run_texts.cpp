/*
 * Builds the Spanish sentences the encoder's window shows: how a run ended, what it wrote, why a
 * program would not start, and why a folder could not be shown. Sizes and times go through
 * sizeText, clockText and decimalText, so they match the status line's comma decimals. Start
 * failures are explained by running platform::findStartProblem after the fact, and its result
 * chooses between a working-folder message and a program message. Reasons from the folder opener
 * come, in order of preference, from a signal, from the platform's words for a documented exit
 * code, or from the code with the last line the opener wrote.
 */
#include "run/run_texts.h"

#include "run/platform.h"
#include "run/progress_line.h"

namespace nuxa {

std::string describeEnding(const RunEnding& ending)
{
    // However the stopped encoder ended (a signal, or its own exit once it cleaned up), the user
    // asked for it: that is all there is to say.
    if (ending.cancelled && !ending.succeeded())
        return "Cancelado.";
    std::string text;
    if (ending.kind == RunEnding::Kind::Exited) {
        if (ending.code == 0)
            return "El codificador terminó correctamente.";
        text = "El codificador terminó con el código de salida " + std::to_string(ending.code) + ".";
    } else {
        text = "El codificador fue detenido por la señal " + std::to_string(ending.code);
        // A signal not in the platform's table is shown by number alone: "...por la señal 10."
        if (const auto signal = platform::signalName(ending.code))
            text += std::string(" (") + signal->name + ": " + signal->meaning + ")";
        text += ".";
    }
    return text;
}

std::string sizeText(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < 1000 * 1000)
        return std::to_string((bytes + 500) / 1000) + " KB";
    if (bytes < 1000ULL * 1000 * 1000)
        return decimalText(double(bytes) / 1e6, 1) + " MB";
    return decimalText(double(bytes) / 1e9, 2) + " GB";
}

std::string describeOutput(const std::string& outputName, std::uint64_t bytes, double seconds)
{
    return "Se ha escrito «" + outputName + "» (" + sizeText(bytes) + ") en " + clockText(seconds) + ".";
}

std::string describeStartFailure(const std::string& program, const std::string& workingDirectory,
                                 const std::string& systemText)
{
    const platform::StartProblem problem = platform::findStartProblem(program, workingDirectory);
    // An empty text comes back when no problem was found (errnum 0) or the number has no words in
    // the table. Only then is the caller's systemText used, and "motivo desconocido" only when
    // that is empty as well.
    std::string reason = platform::systemErrorText(problem.errnum);
    if (reason.empty())
        reason = systemText.empty() ? "motivo desconocido" : systemText;
    if (problem.inWorkingDirectory)
        return "No se pudo entrar en la carpeta de trabajo «" + workingDirectory + "»: " + reason + ".";
    return "No se pudo ejecutar «" + program + "»: " + reason + ".";
}

std::string describeFolderOpenFailure(const std::string& folder, const std::string& reason)
{
    std::string text = "No se pudo abrir la carpeta";
    if (!reason.empty())
        text += " (" + reason + ")";
    return text + ". Está en:\n" + folder;
}

namespace {

// The last line with something on it, without the blanks around it, nor "opener: " before it; a
// long one cut, never inside a UTF-8 character.
std::string lastLineSaid(const std::string& opener, const std::string& said)
{
    constexpr std::size_t kShown = 120;
    constexpr const char* kBlanks = " \t\r\n";
    const std::size_t end = said.find_last_not_of(kBlanks);
    if (end == std::string::npos)
        return {};
    // The line starts after the last line break before `end`; the substring below takes everything
    // from there, and its trailing blanks are trimmed off.
    const std::size_t start = said.find_last_of("\r\n", end);
    std::string line = said.substr(start == std::string::npos ? 0 : start + 1);
    line.erase(line.find_last_not_of(kBlanks) + 1);
    line.erase(0, line.find_first_not_of(kBlanks));
    const std::string mark = opener + ": ";
    if (line.compare(0, mark.size(), mark) == 0)
        line.erase(0, mark.size());
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Characters are counted by their first byte, skipping UTF-8 continuation bytes
        // (10xxxxxx). On reaching the 121st character the line is cut just before it, so 121 ASCII
        // letters become the first 120 and "…".
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++characters > kShown)
            return line.substr(0, i) + "…";
    }
    return line;
}

std::string lowerFirst(std::string text)
{
    // Only an ASCII capital is changed; an accented first letter stays as it is.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

} // namespace

std::string folderOpenerReason(const std::string& opener, const RunEnding& ending, const std::string& said)
{
    if (ending.kind == RunEnding::Kind::Signalled) {
        std::string text = opener + " se detuvo por la señal " + std::to_string(ending.code);
        if (const auto signal = platform::signalName(ending.code))
            text += std::string(" (") + signal->name + ": " + signal->meaning + ")";
        return text;
    }
    // Only exit codes 1 to 5 have words of their own; any other code, 0 included, falls through to
    // the code and the opener's last line.
    if (std::string ours = platform::showFolderFailure(ending.code); !ours.empty())
        return ours;
    const std::string text = opener + " terminó con el código " + std::to_string(ending.code);
    const std::string line = lastLineSaid(opener, said);
    return line.empty() ? text : text + " y dijo: «" + line + "»";
}

std::string folderOpenerStartReason(const std::string& opener, bool found, int errnum)
{
    // systemErrorText capitalizes the words for use on their own; here they follow a colon inside
    // a sentence, so the first letter is lowered again.
    std::string why = found ? lowerFirst(platform::systemErrorText(errnum)) : "no está instalado";
    if (why.empty())
        why = "motivo desconocido";
    return "no se pudo ejecutar " + opener + ": " + why;
}

std::string consoleTitle(const std::string& programName, const std::string& inputName,
                         std::optional<int> percent)
{
    std::string title = programName;
    if (!inputName.empty())
        title += " - " + inputName;
    // With a percentage, "37 % - " goes in front so it stays visible in a narrow taskbar.
    return percent ? std::to_string(*percent) + " % - " + title : title;
}

std::string timeLeftText(std::optional<double> secondsLeft)
{
    return secondsLeft ? "Quedan " + clockText(*secondsLeft) : "Calculando el tiempo restante…";
}

} // namespace nuxa
