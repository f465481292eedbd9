#include "run/run_texts.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using nuxa::RunEnding;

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
        EXPECT_EQ(c.ending.succeeded(), c.succeeded) << c.text;
    }
}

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
    EXPECT_EQ(nuxa::describeOutput("tema.mp3", 3'240'000, 12.4), "Se ha escrito «tema.mp3» (3,2 MB) en 0:12.");
}

TEST(RunTexts, FolderNotShownIsNamedOnALineOfItsOwn)
{
    EXPECT_EQ(nuxa::describeFolderOpenFailure("/home/ana/Música", "xdg-open: no method available"),
              "No se pudo abrir la carpeta (xdg-open: no method available). Está en:\n/home/ana/Música");
    EXPECT_EQ(nuxa::describeFolderOpenFailure("/tmp", ""), "No se pudo abrir la carpeta. Está en:\n/tmp");
}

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
