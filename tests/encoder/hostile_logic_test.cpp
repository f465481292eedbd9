// The encoder's logic under what a hostile or broken input, or a crashed run, hands it.
#include "guarded_heap.h"

#include "logic/error_text.h"
#include "logic/info_tag.h"
#include "logic/sample_guard.h"
#include "logic/stream_join.h"
#include "logic/temp_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

namespace {

using namespace nuxa::encoder;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SampleGuard, PutsEverySampleWhereTheLibraryCanTakeIt)
{
    struct Case {
        float in;
        float out;
        int nonFinite;
        int clipped;
    };
    const Case cases[] = {
        {kNaN, 0.0f, 1, 0},
        {-kNaN, 0.0f, 1, 0},
        {kInf, 0.0f, 1, 0},
        {-kInf, 0.0f, 1, 0},
        {1e10f, 1.0f, 0, 1},
        {-1e10f, -1.0f, 0, 1},
        {std::numeric_limits<float>::max(), 1.0f, 0, 1},
        {std::nextafter(1.0f, 2.0f), 1.0f, 0, 1},
        {1.0f, 1.0f, 0, 0},
        {-1.0f, -1.0f, 0, 0},
        {0.5f, 0.5f, 0, 0},
        {-0.0f, -0.0f, 0, 0},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min(), 0, 0},
    };
    for (const Case& c : cases) {
        float sample = c.in;
        const SampleRepairs r = guardSamples(&sample, 1);
        EXPECT_EQ(sample, c.out) << c.in;
        EXPECT_EQ(r.nonFinite, static_cast<std::uint64_t>(c.nonFinite)) << c.in;
        EXPECT_EQ(r.clipped, static_cast<std::uint64_t>(c.clipped)) << c.in;
    }
}

// 100 stereo frames: frame f's left sample is NaN when f % 7 == 0, its right is 3.0 when f % 10 == 0.
std::vector<float> brokenFrames()
{
    std::vector<float> frames(200, 0.25f);
    for (std::size_t f = 0; f < 100; ++f) {
        if (f % 7 == 0)
            frames[2 * f] = kNaN;
        if (f % 10 == 0)
            frames[2 * f + 1] = 3.0f;
    }
    return frames;
}

void expectClean(const float* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_TRUE(std::isfinite(samples[i]) && std::fabs(samples[i]) <= 1.0f) << i;
}

TEST(SampleGuard, CountsEachFrameOnceHoweverOftenItIsRead)
{
    // Blocks as readers take them: the chunks of a parallel encode overlap where one chunk's
    // warm-up rereads the previous chunk's end, and a chunk may be encoded again.
    const std::vector<std::vector<std::pair<std::size_t, std::size_t>>> readings = {
        {{0, 100}},
        {{0, 60}, {40, 100}},
        {{20, 50}, {0, 30}, {45, 100}, {0, 100}},
        {{90, 100}, {0, 10}, {5, 95}},
    };
    const std::vector<float> broken = brokenFrames();
    for (const auto& blocks : readings) {
        RepairTally tally;
        for (const auto& [first, end] : blocks) {
            std::vector<float> block(broken.begin() + 2 * first, broken.begin() + 2 * end);
            tally.guard(first, block.data(), end - first, 2);
            expectClean(block.data(), block.size());
        }
        EXPECT_EQ(tally.total().nonFinite, 15u) << blocks.size() << " blocks";
        EXPECT_EQ(tally.total().clipped, 10u) << blocks.size() << " blocks";
    }
}

TEST(SampleGuard, ReadersOnSeveralThreadsCountTheSameFramesOnce)
{
    const std::vector<float> broken = brokenFrames();
    RepairTally tally;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (std::size_t first = 0; first < 100; first += 10) {
                std::vector<float> block(broken.begin() + 2 * first, broken.begin() + 2 * (first + 10));
                tally.guard(first, block.data(), 10, 2);
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(tally.total().nonFinite, 15u);
    EXPECT_EQ(tally.total().clipped, 10u);
}

TEST(SampleGuard, OneWarningLineSaysWhatWasChanged)
{
    EXPECT_EQ(repairWarning({}, "a.wav"), "");
    EXPECT_EQ(repairWarning({88200, 0}, "nan.wav"),
              "Aviso: \"nan.wav\" tiene muestras que no se pueden codificar: 88200 no numéricas o infinitas, "
              "puestas a 0.\n");
    EXPECT_EQ(repairWarning({0, 3}, "alto.wav"),
              "Aviso: \"alto.wav\" tiene muestras que no se pueden codificar: 3 fuera de escala, recortadas al "
              "máximo.\n");
    EXPECT_EQ(repairWarning({2, 5}, "x.wav"),
              "Aviso: \"x.wav\" tiene muestras que no se pueden codificar: 2 no numéricas o infinitas, puestas a "
              "0, y 5 fuera de escala, recortadas al máximo.\n");
}

TEST(ErrorText, FailuresAUserMeetsInSpanishTheRestAsTheSystemSaysThem)
{
    const std::pair<int, const char*> ours[] = {
        {ENOSPC, "no queda espacio en el disco"},
        {EACCES, "permiso denegado"},
        {EPERM, "permiso denegado"},
        {EROFS, "el sistema de archivos es de solo lectura"},
        {EFBIG, "el archivo supera el tamaño máximo permitido"},
        {ENAMETOOLONG, "el nombre es demasiado largo"},
        {ENOENT, "no existe el archivo o la carpeta"},
        {ENOTDIR, "una parte de la ruta no es una carpeta"},
        {ELOOP, "hay demasiados enlaces simbólicos en la ruta"},
        {EISDIR, "es una carpeta"},
        {EIO, "error de lectura o escritura en el disco"},
        {EMFILE, "hay demasiados archivos abiertos"},
        {EDQUOT, "se ha agotado la cuota de disco"},
        {EBUSY, "el archivo o la carpeta está en uso"},
        {ENOMEM, "no hay memoria suficiente"},
    };
    for (const auto& [error, text] : ours)
        EXPECT_EQ(systemErrorText(error), text) << error;
    // Errors no user of an encoder meets keep the system's words.
    for (int error : {EPROTO, EBADMSG})
        EXPECT_EQ(systemErrorText(error), std::strerror(error)) << error;
}

TEST(TempName, CarriesTheWritersIdAndStaysWithinTheNameLimit)
{
    EXPECT_EQ(tempNamePattern("salida.mp3", 4321, 255), ".salida.mp3.nuxa-4321.XXXXXX");
    // ".", the name, ".nuxa-4321." and six X's: 18 bytes beside the name.
    const std::size_t room = 255 - 18;
    EXPECT_EQ(tempNamePattern(std::string(room, 'a'), 4321, 255), "." + std::string(room, 'a') + ".nuxa-4321.XXXXXX");
    // Past that, the short form, with the output name's digest in place of the name: the same
    // for the same name, another for another.
    EXPECT_EQ(tempNamePattern(std::string(250, 'a'), 4321, 255), ".nuxa-4321.924785600b73a84f.XXXXXX");
    std::set<std::string> made;
    for (std::size_t length : {room + 1, std::size_t(248), std::size_t(255)}) {
        const std::string name = tempNamePattern(std::string(length, 'a'), 4321, 255);
        EXPECT_EQ(name.size(), std::string(".nuxa-4321.").size() + 16 + 7) << length;
        EXPECT_EQ(name.rfind(".nuxa-4321.", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 11), 27u) << name;
        EXPECT_EQ(name.substr(27), ".XXXXXX") << name;
        EXPECT_EQ(tempNamePattern(std::string(length, 'a'), 4321, 255), name) << "the same name, the same digest";
        made.insert(name);
    }
    EXPECT_EQ(made.size(), 3u) << "each output its own digest";
}

TEST(TempName, RecognisesOnlyWhatItWouldMakeForThatOutput)
{
    struct Case {
        const char* name;
        const char* output;
        long pid; // 0: not ours
    };
    const std::string longOutput(241, 'l'); // too long for the long form with any id
    const Case cases[] = {
        {".salida.mp3.nuxa-4321.a1B2c3", "salida.mp3", 4321},
        {".x.nuxa-2147483647.000000", "x", 2147483647},
        {".salida.mp3.nuxa-4321.XXXXXX", "salida.mp3", 4321},
        {".con.puntos.nuxa-5.nuxa-12.abcdef", "con.puntos.nuxa-5", 12},
        // Another output's temporary file in the same folder, and user files that only look alike.
        {".otra.mp3.nuxa-4321.a1B2c3", "salida.mp3", 0},
        {".notas.txt.nuxa-31999.abcdef", "salida.mp3", 0},
        {".nuxa-2024.backup", "salida.mp3", 0},
        {".nuxa-99999.config", "salida.mp3", 0},
        // The short form is made only where the long one does not fit.
        {".nuxa-7.ZZZZZZ", "salida.mp3", 0},
        {".con.puntos.nuxa-5.nuxa-12.abcdef", "con.puntos", 0},
        {"salida.mp3.nuxa-4321.a1B2c3", "salida.mp3", 0},   // not hidden
        {".salida.mp3.a1B2c3", "salida.mp3", 0},            // mkstemp's name without ours
        {".salida.mp3.nuxa-4321.a1B2c", "salida.mp3", 0},   // five random characters
        {".salida.mp3.nuxa-4321.a1B2c3d", "salida.mp3", 0}, // seven
        {".salida.mp3.nuxa-4321.a1-2c3", "salida.mp3", 0},  // not a letter or digit
        {".salida.mp3.nuxa-.a1B2c3", "salida.mp3", 0},      // no id
        {".salida.mp3.nuxa-0.a1B2c3", "salida.mp3", 0},     // id 0
        {".salida.mp3.nuxa-012.a1B2c3", "salida.mp3", 0},   // leading zero
        {".x.nuxa-2147483648.a1B2c3", "x", 0},              // past an int
        {".x.nuxa-99999999999.a1B2c3", "x", 0},             // eleven digits
        {".salida.mp3nuxa-12.a1B2c3", "salida.mp3", 0},     // no dot before the mark
        {".salida.mp3.Nuxa-12.a1B2c3", "salida.mp3", 0},    // another mark
        {".salida.mp3.nuxa-12-a1B2c3", "salida.mp3", 0},    // no dot after the id
        {".nuxa-12.a1B2c3.mp3", "salida.mp3", 0},           // something after
        {"", "salida.mp3", 0},
        {".", "salida.mp3", 0},
        {".salida.mp3.nuxa-4321.a1B2c3", "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<long> expected = c.pid ? std::optional<long>(c.pid) : std::nullopt;
        EXPECT_EQ(tempNameWriter(c.name, c.output, 255), expected) << c.name << " for " << c.output;
    }
    // An output too long for the long form: only its own short form, with its digest.
    const std::string ours = tempNamePattern(longOutput, 7, 255);
    EXPECT_EQ(tempNameWriter(ours.substr(0, ours.size() - 6) + "ZZZZZZ", longOutput, 255), 7);
    EXPECT_EQ(tempNameWriter("." + longOutput + ".nuxa-7.ZZZZZZ", longOutput, 255), std::nullopt);
    // A name any user may give a file, in the short form of old without a digest: nothing tells it
    // is ours, and a file of someone else's is never taken for a leftover.
    for (const char* mine : {".nuxa-7.ZZZZZZ", ".nuxa-31999.abcdef", ".nuxa-7.0000000000000000.ZZZZZZ"})
        EXPECT_EQ(tempNameWriter(mine, longOutput, 255), std::nullopt) << mine;
    const std::string another = tempNamePattern(longOutput + "m", 7, 255);
    EXPECT_EQ(tempNameWriter(another.substr(0, another.size() - 6) + "ZZZZZZ", longOutput, 255), std::nullopt)
        << "another long output's";
}

TEST(TempName, WhatItMakesItRecognisesForThatOutputAlone)
{
    for (long pid : {1L, 42L, 4194304L, 2147483647L}) {
        // Around the length where the long form stops fitting, for short and long ids alike.
        for (std::size_t length : {std::size_t(1), std::size_t(200), std::size_t(227), std::size_t(228),
                                   std::size_t(236), std::size_t(237), std::size_t(238), std::size_t(255)}) {
            const std::string output(length, 'n');
            std::string name = tempNamePattern(output, pid, 255);
            EXPECT_LE(name.size(), 255u);
            name.replace(name.size() - 6, 6, "q7R2s9");
            EXPECT_EQ(tempNameWriter(name, output, 255), pid) << name;
            // The long form names its output, the short form its digest: neither is another's.
            EXPECT_EQ(tempNameWriter(name, output + "m", 255), std::nullopt) << name;
        }
    }
}

TEST(TempName, OnlyAFileThatPassesEveryTestIsTakenForAbandoned)
{
    TempFileFacts leftover;
    leftover.regular = true;
    leftover.ownedByUs = true;
    leftover.links = 1;
    leftover.secondsUnchanged = kAbandonedAfterSeconds;
    leftover.writerHoldsIt = false;
    leftover.writerProcessGone = true;
    EXPECT_TRUE(isAbandonedTemp(leftover));

    struct Row {
        const char* why;
        void (*spoil)(TempFileFacts&);
    };
    const Row rows[] = {
        {"not a regular file", [](TempFileFacts& f) { f.regular = false; }},
        {"another user's", [](TempFileFacts& f) { f.ownedByUs = false; }},
        {"a second name", [](TempFileFacts& f) { f.links = 2; }},
        {"no name left", [](TempFileFacts& f) { f.links = 0; }},
        {"changed lately", [](TempFileFacts& f) { f.secondsUnchanged = kAbandonedAfterSeconds - 1; }},
        {"its writer holds it", [](TempFileFacts& f) { f.writerHoldsIt = true; }},
        {"its process may run", [](TempFileFacts& f) { f.writerProcessGone = false; }},
    };
    for (const Row& row : rows) {
        TempFileFacts facts = leftover;
        row.spoil(facts);
        EXPECT_FALSE(isAbandonedTemp(facts)) << row.why;
    }
    EXPECT_FALSE(isAbandonedTemp(TempFileFacts{}));
    EXPECT_GE(kAbandonedAfterSeconds, 60.0 * 60.0) << "hours, not seconds";
}

TEST(SeekTable, StaysLinearPastAnIntOfKilobits)
{
    // 7 million frames at 320 kbps: the running sum passes 2^31 after about 6.7 million.
    const SeekTable table = seekTableFromBitrates(std::vector<int>(7'000'000, 320));
    for (int i = 1; i < 100; ++i)
        EXPECT_NEAR(table[static_cast<std::size_t>(i)], i * 256 / 100, 3) << i;
}

// MPEG-1 frames of 417 bytes, each with main_data_begin 0 and its own fill byte.
std::vector<std::uint8_t> plainFrames(std::size_t count, std::uint8_t fill)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(417, static_cast<std::uint8_t>(fill + i));
        const std::uint8_t header[6] = {0xFF, 0xFB, 0x90, 0x64, 0, 0};
        std::copy(header, header + 6, frame.begin());
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

TEST(StreamJoin, ARangeStartingBeforeTheSecondStreamReadsNothingBeforeIt)
{
    const std::vector<std::uint8_t> aBytes = plainFrames(30, 0x10);
    const std::vector<std::uint8_t> bBytes = plainFrames(20, 0x80);
    NumberedFrames a;
    a.bytes = aBytes.data();
    a.frames = splitFrames(aBytes.data(), aBytes.size());
    a.firstFrame = 0;
    NumberedFrames b;
    b.bytes = bBytes.data();
    b.firstFrame = 10;
    {
        // b's frame list right after an unreadable page: a look before frame 10 would crash.
        nuxa::encoder::testing::GuardedHeap guard;
        b.frames = splitFrames(bBytes.data(), bBytes.size());
    }
    ASSERT_EQ(b.frames.size(), 20u);
    for (long long from : {0LL, 5LL, 6LL, 9LL, 10LL}) {
        // Nothing alike, nothing short: the latest frame both hold wins.
        EXPECT_EQ(chooseJoin(a, b, from, 12), 12) << from;
        EXPECT_EQ(chooseJoin(a, b, from, 9), std::nullopt) << from;
    }
}

} // namespace
