#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nuxa::encoder {

// The reason behind a failed system call, for a Spanish message: the errors a user meets
// (full disk, no permission, read-only disk, size limit, long name, missing file) in words of
// our own, the rest as the system words them.
std::string systemErrorText(int errorNumber);

// An input that holds fewer samples than its header declares: what there is is encoded.
std::string incompleteInputWarning(const std::string& path, std::uint64_t framesRead, std::uint64_t framesDeclared);

// A tag's text longer than the encoder keeps: the field ("comentario (ICMT)"), its length and
// what is kept of it.
std::string tagTextCutWarning(const std::string& path, const std::string& field, std::uint64_t bytes,
                              std::uint64_t keptBytes);

// A WAV whose header leaves the data's size open, read only as far as a RIFF size reaches (4 GiB),
// since its coding cannot be read past there: how much audio that is, and what is left unread.
std::string readsOnlyPartWarning(const std::string& path, const std::string& coding, std::uint64_t framesRead,
                                 int rateHz, std::uint64_t bytesUnread);

// Every reason the encoder fails for. Its words are in failureText(); the window and the tests
// read several of them, so they change only together with those.
enum class Failure {
    // The input, before a sample is read.
    InputMissing,
    InputNotReadable,
    InputNotOpened,
    InputIsFolder,
    InputNotRegular,
    InputEmpty,
    InputNoSamples,
    InputIsMp3,
    InputUnknownFormat,
    InputLooksLike,
    InputDamaged,
    InputNotReadAs,
    InputNotAudio,
    InputNoAudioStream,
    InputNoDecoder,
    InputBadHeader,
    InputChanged,
    // The input while it is read.
    InputEndsEarly,
    InputUnreadable,
    InputNotSixteenBit,
    RateConversion,
    RateTooLow,
    // The output.
    SameFile,
    OutputNotRegular,
    OutputNotCreated,
    OutputLinkLoop,
    OutputFolder,
    OutputNotReplaced,
    OutputPermissions,
    OutputWrite,
    OutputSync,
    OutputClose,
    OutputRename,
    // libmp3lame.
    LameStart,
    LameSetting,
    LameRate,
    LameEmphasis,
    LameOptions,
    LameBufferTooSmall,
    LameNoMemory,
    LameNotReady,
    LamePsychoacoustic,
    LameCode,
    BadFrames,
    // The segments of a parallel encode.
    SegmentNotReopened,
    SegmentStart,
    SegmentEnd,
    SegmentsOutOfOrder,
    SegmentsNotJoined,
    EncodeInterrupted,
    // The stream's tags and wrapper.
    InfoTagRoom,
    InfoTagNotFrame,
    FramesMissing,
    InfoTagIncomplete,
    InfoTagReplayGain,
    InfoTagMismatch,
    Id3TagRoom,
    TooLargeForRiff,
    // A reason already in words (the segment pipeline's own, which it hands over as text).
    AsGiven,
};
inline constexpr std::size_t kFailureCount = static_cast<std::size_t>(Failure::AsGiven) + 1;

namespace detail {
struct FailureText {
    Failure what;
    const char* text;
};

// "{file}" stands for the file's name, "{1}", "{2}"... for the details.
inline constexpr FailureText kFailureTexts[] = {
    {Failure::InputMissing, "no existe el archivo de entrada \"{file}\""},
    {Failure::InputNotReadable, "no se puede leer \"{file}\""},
    {Failure::InputNotOpened, "no se puede abrir \"{file}\""},
    {Failure::InputIsFolder, "\"{file}\" es una carpeta, no un archivo de audio"},
    {Failure::InputNotRegular, "\"{file}\" no es un archivo normal"},
    {Failure::InputEmpty, "\"{file}\" está vacío"},
    {Failure::InputNoSamples, "\"{file}\" no contiene muestras"},
    {Failure::InputIsMp3, "\"{file}\" es audio MP3, que se lee con FFmpeg, no con libsndfile"},
    {Failure::InputUnknownFormat, "\"{file}\" no está en ningún formato de audio que lea el codificador"},
    {Failure::InputLooksLike, "\"{file}\" no está en ningún formato de audio que lea el codificador: parece {1}"},
    {Failure::InputDamaged, "\"{file}\" parece {1}, pero está dañado o incompleto"},
    {Failure::InputNotReadAs, "\"{file}\" parece {1}, pero no se puede leer (libsndfile: {2})"},
    {Failure::InputNotAudio, "\"{file}\" no se puede leer como audio (libsndfile: {1})"},
    {Failure::InputNoAudioStream, "\"{file}\" no tiene ninguna pista de audio"},
    {Failure::InputNoDecoder, "no se puede descodificar el audio de \"{file}\" (formato {1})"},
    {Failure::InputBadHeader, "\"{file}\" tiene una cabecera no válida"},
    {Failure::InputChanged, "\"{file}\" ha cambiado durante la codificación"},
    {Failure::InputEndsEarly, "la entrada se acaba antes de lo previsto"},
    {Failure::InputUnreadable, "no se puede leer la entrada"},
    {Failure::InputNotSixteenBit, "la entrada no es de 16 bits"},
    {Failure::RateConversion, "no se puede convertir la frecuencia de muestreo: {1}"},
    {Failure::RateTooLow, "la frecuencia de muestreo de \"{file}\" ({1} Hz) es demasiado baja para pasarla a "
                          "{2}: se multiplicaría por {3}, y como mucho se multiplica por {4}"},
    {Failure::SameFile, "la entrada y la salida son el mismo archivo"},
    {Failure::OutputNotRegular, "la salida \"{file}\" no es un archivo normal"},
    {Failure::OutputNotCreated, "no se puede crear \"{file}\""},
    {Failure::OutputLinkLoop, "no se puede seguir el enlace \"{file}\""},
    {Failure::OutputFolder, "no se puede crear un archivo en la carpeta de \"{file}\""},
    {Failure::OutputNotReplaced, "no se puede sustituir \"{file}\""},
    {Failure::OutputPermissions, "no se pueden fijar los permisos de la salida"},
    {Failure::OutputWrite, "no se puede escribir la salida"},
    {Failure::OutputSync, "no se puede guardar la salida en el disco"},
    {Failure::OutputClose, "no se puede cerrar la salida"},
    {Failure::OutputRename, "no se puede dar a la salida el nombre \"{file}\""},
    {Failure::LameStart, "no se puede iniciar libmp3lame"},
    {Failure::LameSetting, "libmp3lame no acepta el valor de {1}"},
    {Failure::LameRate, "libmp3lame no puede codificar a {1}"},
    {Failure::LameEmphasis, "libmp3lame no acepta el desénfasis pedido"},
    {Failure::LameOptions, "libmp3lame no acepta esta combinación de opciones"},
    {Failure::LameBufferTooSmall, "el búfer de salida es demasiado pequeño"},
    {Failure::LameNoMemory, "no hay memoria suficiente"},
    {Failure::LameNotReady, "el codificador no está preparado"},
    {Failure::LamePsychoacoustic, "fallo en el modelo psicoacústico"},
    {Failure::LameCode, "error {1} de libmp3lame"},
    {Failure::BadFrames, "libmp3lame ha generado tramas no válidas"},
    {Failure::SegmentNotReopened, "no se puede abrir de nuevo la entrada"},
    {Failure::SegmentStart, "no se puede empezar un fragmento en su trama"},
    {Failure::SegmentEnd, "un fragmento no termina en su trama"},
    {Failure::SegmentsOutOfOrder, "los fragmentos no se leen en orden"},
    {Failure::SegmentsNotJoined, "no se pueden unir los fragmentos del MP3"},
    {Failure::EncodeInterrupted, "la codificación se ha interrumpido"},
    {Failure::InfoTagRoom, "la etiqueta Info no coincide con el espacio reservado para ella"},
    {Failure::InfoTagNotFrame, "la etiqueta Info no es una trama válida"},
    {Failure::FramesMissing, "faltan tramas al final del MP3"},
    {Failure::InfoTagIncomplete, "no se puede completar la etiqueta Info"},
    {Failure::InfoTagReplayGain, "no se puede escribir la ganancia ReplayGain en la etiqueta Info"},
    {Failure::InfoTagMismatch, "la etiqueta Info no describe el MP3 escrito"},
    {Failure::Id3TagRoom, "la etiqueta ID3v2 no cabe en el espacio reservado para ella"},
    {Failure::TooLargeForRiff, "el MP3 es demasiado grande para un archivo RIFF/WAVE"},
    {Failure::AsGiven, "{1}"},
};

// The table lists every reason once, in the enum's order, so a reason's words are found by its
// number.
constexpr bool inEnumOrder()
{
    std::size_t i = 0;
    for (const FailureText& entry : kFailureTexts) {
        if (static_cast<std::size_t>(entry.what) != i++ || entry.text == nullptr)
            return false;
    }
    return i == kFailureCount;
}
static_assert(inEnumOrder(), "one text for each Failure, in the enum's order");
} // namespace detail

// The reason's words, with the marks describe() fills in.
constexpr const char* failureText(Failure what)
{
    return detail::kFailureTexts[static_cast<std::size_t>(what)].text;
}

// Why something failed, and on what: a file the words name, the system's error where a call to
// it failed (0: none), and what else the words take ("{1}", "{2}"... in order).
struct Problem {
    Problem() = default;
    Problem(Failure reason, std::string fileNamed = {}, int systemErrorNumber = 0,
            std::vector<std::string> wordsTaken = {})
        : what(reason), file(std::move(fileNamed)), systemError(systemErrorNumber), details(std::move(wordsTaken))
    {
    }

    Failure what = Failure::AsGiven;
    std::string file;
    int systemError = 0;
    std::vector<std::string> details;
};

// The reason in the words the program prints after "Error: ". A file the words do not place is
// added at the end, after a colon, and the system's reason after that.
std::string describe(const Problem& problem);

// A value, or why there is none.
template <typename T>
class Result {
public:
    Result(const T& value) : state_(value) {}
    Result(T&& value) : state_(std::move(value)) {}
    Result(Problem problem) : state_(std::move(problem)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const Problem& problem() const { return std::get<1>(state_); }

private:
    std::variant<T, Problem> state_;
};

// Done, or why not.
class Outcome {
public:
    Outcome() = default;
    Outcome(Problem problem) : failed_(true), problem_(std::move(problem)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Problem& problem() const { return problem_; }

private:
    bool failed_ = false;
    Problem problem_;
};

// The reasons the segment pipeline gives where the input fails it, which the run completes with
// the input's name.
inline constexpr const char* kInputEndsEarly = failureText(Failure::InputEndsEarly);
inline constexpr const char* kInputUnreadable = failureText(Failure::InputUnreadable);

} // namespace nuxa::encoder
