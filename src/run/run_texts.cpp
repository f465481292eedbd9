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

std::string consoleTitle(const std::string& programName, const std::string& inputName,
                         std::optional<int> percent)
{
    std::string title = programName;
    if (!inputName.empty())
        title += " - " + inputName;
    return percent ? std::to_string(*percent) + " % - " + title : title;
}

std::string timeLeftText(std::optional<double> secondsLeft)
{
    return secondsLeft ? "Quedan " + clockText(*secondsLeft) : "Calculando el tiempo restante…";
}

} // namespace nuxa
