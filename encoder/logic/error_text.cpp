/*
 * Turns failures and warnings into the Spanish messages the user sees. describe fills a failure's
 * template from a Problem and adds the system error text. The warning builders compose messages
 * about incomplete input, partly read input and cut tag text, formatting sizes and times with
 * sizeText and clockText.
 */
#include "logic/error_text.h"

#include "run/system_errors.h"

#include "run/progress_line.h"
#include "run/run_texts.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace nuxa::encoder {

// Falls back to strerror when systemErrorWords has no words for the number.
std::string systemErrorText(int errorNumber)
{
    std::string words = systemErrorWords(errorNumber);
    return words.empty() ? std::strerror(errorNumber) : words;
}

// Scans the template once. "{file}" becomes problem.file, "{1}" to "{9}" become the matching
// detail, and a number past the end of details adds nothing; every other character is copied. When
// the template has no "{file}", a non-empty file is appended in quotes, and a non-zero system
// error is appended last.
std::string describe(const Problem& problem)
{
    static constexpr std::string_view kFileMark = "{file}";
    const std::string_view words = failureText(problem.what);
    std::string text;
    bool filePlaced = false;
    for (std::size_t at = 0; at < words.size();) {
        if (words.compare(at, kFileMark.size(), kFileMark) == 0) {
            text += problem.file;
            filePlaced = true;
            at += kFileMark.size();
        } else if (words[at] == '{' && at + 2 < words.size() && words[at + 1] >= '1' && words[at + 1] <= '9' &&
                   words[at + 2] == '}') {
            const std::size_t index = static_cast<std::size_t>(words[at + 1] - '1');
            if (index < problem.details.size())
                text += problem.details[index];
            at += 3;
        } else {
            text += words[at++];
        }
    }
    if (!filePlaced && !problem.file.empty())
        text += ": \"" + problem.file + "\"";
    if (problem.systemError != 0)
        text += ": " + systemErrorText(problem.systemError);
    return text;
}

std::string incompleteInputWarning(const std::string& path, std::uint64_t framesRead, std::uint64_t framesDeclared)
{
    return "Aviso: \"" + path + "\" está incompleto: tiene " + std::to_string(framesRead) +
           " muestras por canal de las " + std::to_string(framesDeclared) +
           " que declara su cabecera; se codifican las que hay.";
}

std::string tagTextCutWarning(const std::string& path, const std::string& field, std::uint64_t bytes,
                              std::uint64_t keptBytes)
{
    return "Aviso: el " + field + " de la lista LIST/INFO de \"" + path + "\" ocupa " + sizeText(bytes) +
           "; la etiqueta del MP3 lleva solo sus primeros " + sizeText(keptBytes) + ".";
}

std::string readsOnlyPartWarning(const std::string& path, const std::string& coding, std::uint64_t framesRead,
                                 int rateHz, std::uint64_t bytesUnread)
{
    // The length is 0 when the rate is not positive, which avoids a division by zero. 441000
    // frames at 44100 Hz pass 10 seconds to clockText.
    const double seconds = rateHz > 0 ? double(framesRead) / rateHz : 0;
    return "Aviso: la cabecera de \"" + path + "\" no dice cuánto audio tiene, y su codificación (" + coding +
           ") no se lee más allá de 4 GiB de datos: se codifican " + clockText(seconds) + " de audio (" +
           std::to_string(framesRead) + " muestras por canal) y quedan sin leer los últimos " +
           sizeText(bytesUnread) + " del archivo.";
}

} // namespace nuxa::encoder
