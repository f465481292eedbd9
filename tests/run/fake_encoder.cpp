// A stand-in for the encoder, for tests and benchmarks. Its arguments are never read as options,
// so the caller's argument list reaches the record untouched; everything it does is chosen through
// the environment:
//   NUXA_FAKE_RECORD       file to write first: the working directory, then each argument after
//                          argv[0], every one followed by a NUL byte, byte for byte
//   NUXA_FAKE_WAIT_FOR     after the first progress line, wait until this file exists (at most 2 min)
//   NUXA_FAKE_SLEEP_MS     then sleep this long
//   NUXA_FAKE_IGNORE_TERM  "1": ignore SIGTERM for the whole run
//   NUXA_FAKE_EXIT_STAMP   file to write just before the end: CLOCK_MONOTONIC in nanoseconds
//   NUXA_FAKE_SIGNAL       end by raising this signal
//   NUXA_FAKE_EXIT_CODE    else end with this exit code (0 when unset)
//   NUXA_FAKE_QUIET        "1": print nothing
//   NUXA_FAKE_WRITE_LAST   "1": write "codificado\n" into the file its last argument names, as an
//                          encoder writes its output (the output is the last name it is given);
//                          "inplace": the same written into the file as it stands, opened and
//                          cut short, links followed, as an encoder without a temporary file
//                          does: whatever file that name leads to is overwritten
//   NUXA_FAKE_PROGRESS     "nuxa": the progress in our encoder's status line (see below)
//   NUXA_FAKE_STDOUT       text to write to stdout just before the end, even when quiet
//   NUXA_FAKE_STDERR       then text to write to stderr, even when quiet
// What it prints: "Codificador de prueba" on stdout; on stderr a progress line redrawn with "\r":
// by default a foreign encoder's, "Progreso:   0%", then "Progreso:  50%" after the wait and
// "Progreso: 100%" after the sleep; with NUXA_FAKE_PROGRESS=nuxa our encoder's, written out here
// by hand as the window must read it: "Tramas 0/200  0,0 %  quedan --:--", then
// "Tramas 74/200  37,0 %  1,5x  quedan 0:08" before the wait, "Tramas 200/200  100,0 %  1,5x
// quedan 0:00" after the sleep; with NUXA_FAKE_PROGRESS=nuxa-sin-total the same without a total, as
// for an input whose length cannot be told: "Tramas 0", "Tramas 74  1,5x", "Tramas 200  1,5x". Then "Listo." on stdout, or "Error: código de salida N" on stderr
// for a non-zero exit code.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "fake_encoder_settings.h"

#include <unistd.h>

namespace fake = nuxa::fake_encoder;

namespace {

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

long number(const char* name, long fallback)
{
    const char* value = variable(name);
    if (!value)
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0') {
        std::fprintf(stderr, "fake_encoder: %s no es un número: %s\n", name, value);
        std::exit(90);
    }
    return parsed;
}

[[noreturn]] void fail(const char* what, const char* path)
{
    std::fprintf(stderr, "fake_encoder: %s %s: %s\n", what, path, std::strerror(errno));
    std::exit(91);
}

void writeFile(const char* path, const std::string& content)
{
    // Written aside and renamed, so a reader never sees half a record.
    const std::string temporary = std::string(path) + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        fail("no se puede crear", temporary.c_str());
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (std::fclose(file) != 0 || !written)
        fail("no se puede escribir", temporary.c_str());
    if (std::rename(temporary.c_str(), path) != 0)
        fail("no se puede renombrar", temporary.c_str());
}

void writeInPlace(const char* path, const std::string& content)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        fail("no se puede crear", path);
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (std::fclose(file) != 0 || !written)
        fail("no se puede escribir", path);
}

void sleepFor(long milliseconds)
{
    timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool quiet = false;

void print(std::FILE* stream, const char* text)
{
    if (quiet)
        return;
    // Flushed at once: the pipe would otherwise hold stdout back until the end.
    if (std::fputs(text, stream) == EOF || std::fflush(stream) != 0)
        std::exit(92);
}

} // namespace

int main(int argc, char** argv)
{
    quiet = variable(fake::kQuiet) && std::strcmp(variable(fake::kQuiet), "1") == 0;
    if (const char* ignore = variable(fake::kIgnoreTerm); ignore && std::strcmp(ignore, "1") == 0)
        std::signal(SIGTERM, SIG_IGN);

    if (const char* record = variable(fake::kRecord)) {
        std::string content;
        std::string directory(4096, '\0');
        if (!getcwd(directory.data(), directory.size()))
            fail("no se puede leer la carpeta de trabajo", "");
        content += directory.c_str();
        content += '\0';
        for (int i = 1; i < argc; ++i) {
            content += argv[i];
            content += '\0';
        }
        writeFile(record, content);
    }

    if (const char* folder = variable(fake::kRecordThreads)) {
        const char* threads = variable("NUXA_THREADS");
        writeFile((std::string(folder) + "/" + std::to_string(getpid())).c_str(), threads ? threads : "-");
    }

    const char* form = variable(fake::kProgress);
    const bool noTotal = form && std::strcmp(form, "nuxa-sin-total") == 0;
    const bool ours = noTotal || (form && std::strcmp(form, "nuxa") == 0);
    print(stdout, "Codificador de prueba\n");
    if (noTotal) {
        print(stderr, "Tramas 0");
        print(stderr, "\rTramas 74  1,5x");
    } else {
        print(stderr, ours ? "Tramas 0/200  0,0 %  quedan --:--" : "Progreso:   0%");
        if (ours)
            print(stderr, "\rTramas 74/200  37,0 %  1,5x  quedan 0:08");
    }

    if (const char* awaited = variable(fake::kWaitFor)) {
        for (int step = 0; step < 12000 && access(awaited, F_OK) != 0; ++step)
            sleepFor(10);
    }
    if (!ours)
        print(stderr, "\rProgreso:  50%");
    sleepFor(number(fake::kSleepMs, 0));
    if (noTotal)
        print(stderr, "\rTramas 200  1,5x\n");
    else
        print(stderr, ours ? "\rTramas 200/200  100,0 %  1,5x  quedan 0:00\n" : "\rProgreso: 100%\n");

    if (const char* write = variable(fake::kWriteLast); write && argc > 1) {
        if (std::strcmp(write, "1") == 0)
            writeFile(argv[argc - 1], "codificado\n");
        else if (std::strcmp(write, "inplace") == 0)
            writeInPlace(argv[argc - 1], "codificado\n");
    }

    const long exitCode = number(fake::kExitCode, 0);
    const long signalNumber = number(fake::kSignal, 0);
    if (signalNumber == 0) {
        if (exitCode == 0) {
            print(stdout, "Listo.\n");
        } else {
            const std::string message = "Error: código de salida " + std::to_string(exitCode) + "\n";
            print(stderr, message.c_str());
        }
    }

    for (const auto& [name, stream] : {std::pair{fake::kStdout, stdout}, std::pair{fake::kStderr, stderr}}) {
        if (const char* text = variable(name)) {
            if (std::fputs(text, stream) == EOF || std::fflush(stream) != 0)
                std::exit(92);
        }
    }

    if (const char* stamp = variable(fake::kExitStamp)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        writeFile(stamp, std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec));
    }

    if (signalNumber != 0) {
        std::signal(static_cast<int>(signalNumber), SIG_DFL);
        std::raise(static_cast<int>(signalNumber));
        // Only a signal that does not end a process gets here.
        return 93;
    }
    return static_cast<int>(exitCode);
}
