/*
 * Checks the Spanish texts around a run: how an encoder run ended and whether that counts as
 * success, file sizes, the success line, why xdg-open could not show a folder or could not start,
 * the console title and the time left.
 */
#include "run/run_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

using nuxa::RunEnding;

// Each RunEnding is built as kind, code and whether a cancel was asked for. A cancel replaces any
// signal or exit code with "Cancelado.", unless the encoder exited with 0. A signal with no known
// name is given by its number alone.
TEST(RunTexts, EveryEndingSaysHowItEnded)
{
    using Kind = RunEnding::Kind;
    const struct {
        RunEnding ending;
        const char* text;
        bool succeeded;
    } cases[] = {
        {{Kind::Exited, 0, false}, "El codificador terminó correctamente.", true},
        {{Kind::Exited, 3, false}, "El codificador terminó con el código de salida 3.", false},
        {{Kind::Signalled, SIGKILL, false}, "El codificador fue detenido por la señal 9 (SIGKILL: matado).", false},
        // A cancel says only that: no signal, no exit code.
        {{Kind::Signalled, SIGTERM, true}, "Cancelado.", false},
        {{Kind::Signalled, SIGKILL, true}, "Cancelado.", false},
        {{Kind::Exited, 1, true}, "Cancelado.", false},
        {{Kind::Signalled, 64, false}, "El codificador fue detenido por la señal 64.", false},
        // The stop came too late: the encoder had already finished its work.
        {{Kind::Exited, 0, true}, "El codificador terminó correctamente.", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nuxa::describeEnding(c.ending), c.text);
        // Only a clean exit with code 0 succeeds, whether or not a cancel came too late.
        EXPECT_EQ(c.ending.succeeded(), c.succeeded) << c.text;
    }
}

// Units step by 1000, not 1024, and "byte" is singular only for 1. 999'499 gives "999 KB",
// 3'240'000 gives "3,2 MB", and 1'250'000'000 keeps two decimals: "1,25 GB".
TEST(RunTexts, SizesInDecimalUnits)
{
    EXPECT_EQ(nuxa::sizeText(0), "0 bytes");
    EXPECT_EQ(nuxa::sizeText(1), "1 byte");
    EXPECT_EQ(nuxa::sizeText(999), "999 bytes");
    EXPECT_EQ(nuxa::sizeText(1000), "1 KB");
    EXPECT_EQ(nuxa::sizeText(845'400), "845 KB");
    EXPECT_EQ(nuxa::sizeText(999'499), "999 KB");
    EXPECT_EQ(nuxa::sizeText(3'240'000), "3,2 MB");
    EXPECT_EQ(nuxa::sizeText(1'250'000'000), "1,25 GB");
}

TEST(RunTexts, WhatASuccessLeft)
{
    // 12.4 seconds appear as the clock text "0:12".
    EXPECT_EQ(nuxa::describeOutput("tema.mp3", 3'240'000, 12.4), "Se ha escrito «tema.mp3» (3,2 MB) en 0:12.");
}

TEST(RunTexts, FolderNotShownIsNamedOnALineOfItsOwn)
{
    // A non-empty reason goes in parentheses and an empty one drops them; the path always goes on
    // a line of its own after the newline.
    EXPECT_EQ(nuxa::describeFolderOpenFailure("/home/ana/Música", "la carpeta ya no existe"),
              "No se pudo abrir la carpeta (la carpeta ya no existe). Está en:\n/home/ana/Música");
    EXPECT_EQ(nuxa::describeFolderOpenFailure("/tmp", ""), "No se pudo abrir la carpeta. Está en:\n/tmp");
}

// Our own words for what xdg-open's exit code says; its own text only where none of ours fits,
// quoted as its words.
TEST(RunTexts, FolderOpenerSaysWhyInSpanish)
{
    using Kind = RunEnding::Kind;
    // This output is used both with exit code 3 and with a signal; in neither case does it reach
    // the reason.
    const std::string noBrowser = "/usr/bin/xdg-open: 882: x-www-browser: Permission denied\n"
                                  "/usr/bin/xdg-open: 882: firefox: not found\n"
                                  "xdg-open: no method available for opening '/home/ana/Música'\n";
    const struct {
        RunEnding ending;
        std::string said;
        std::string reason;
    } cases[] = {
        {{Kind::Exited, 3}, noBrowser, "no hay ningún programa que muestre carpetas en este escritorio"},
        {{Kind::Exited, 1}, "xdg-open: unexpected option '-x'\n", "la orden para abrirla no era válida"},
        {{Kind::Exited, 2}, "xdg-open: file '/x' does not exist\n", "la carpeta ya no existe"},
        {{Kind::Exited, 4}, "", "el gestor de archivos no pudo mostrarla"},
        {{Kind::Exited, 5}, "", "no hay permiso para leerla"},
        {{Kind::Exited, 7}, "primera\n  Error: la última  \n\n", "xdg-open terminó con el código 7 y dijo: «Error: la última»"},
        {{Kind::Exited, 7}, "xdg-open: algo raro", "xdg-open terminó con el código 7 y dijo: «algo raro»"},
        {{Kind::Exited, 7}, " \n", "xdg-open terminó con el código 7"},
        {{Kind::Exited, 7}, std::string(110, 'x') + "ñññññññññññ",
         "xdg-open terminó con el código 7 y dijo: «" + std::string(110, 'x') + "ññññññññññ…»"},
        {{Kind::Signalled, SIGKILL}, noBrowser, "xdg-open se detuvo por la señal 9 (SIGKILL: matado)"},
        {{Kind::Signalled, 63}, "", "xdg-open se detuvo por la señal 63"},
    };
    // Exit codes 1 to 5 get the program's own words, whatever xdg-open wrote. Any other code
    // quotes the last non-blank line, trimmed and without its "xdg-open: " prefix, or gives only
    // the code when nothing was written. A quote is cut by characters, not bytes: 110 x and 11 ñ
    // keep 120 characters and add "…".
    for (const auto& c : cases)
        EXPECT_EQ(nuxa::folderOpenerReason("xdg-open", c.ending, c.said), c.reason) << c.said;
}

// With the flag false the text says the program is not installed. With it true, EACCES says
// permission denied and 0 gives an unknown reason.
TEST(RunTexts, FolderOpenerThatDoesNotStart)
{
    EXPECT_EQ(nuxa::folderOpenerStartReason("xdg-open", false, 0), "no se pudo ejecutar xdg-open: no está instalado");
    EXPECT_EQ(nuxa::folderOpenerStartReason("xdg-open", true, EACCES), "no se pudo ejecutar xdg-open: permiso denegado");
    EXPECT_EQ(nuxa::folderOpenerStartReason("xdg-open", true, 0), "no se pudo ejecutar xdg-open: motivo desconocido");
}

// The "N % - " prefix appears only when a percentage is given, 0 included; an empty file name
// drops its " - " part.
TEST(RunTexts, TitleCarriesThePercentage)
{
    EXPECT_EQ(nuxa::consoleTitle("Nuxa.exe", "tema.wav", std::nullopt), "Nuxa.exe - tema.wav");
    EXPECT_EQ(nuxa::consoleTitle("Nuxa.exe", "tema.wav", 37), "37 % - Nuxa.exe - tema.wav");
    EXPECT_EQ(nuxa::consoleTitle("Nuxa.exe", "", 0), "0 % - Nuxa.exe");
}

TEST(RunTexts, TimeLeft)
{
    EXPECT_EQ(nuxa::timeLeftText(8.0), "Quedan 0:08");
    EXPECT_EQ(nuxa::timeLeftText(std::nullopt), "Calculando el tiempo restante…");
}

} // namespace
