/*
 * Tests the batch helpers over real files in a temporary folder: what a folder or a list of paths
 * yields as encoder inputs, which output path each input gets, and how BatchQueue moves items
 * through its states. The queue tests follow one call order throughout: add or addAll, next to
 * pick an index, start it, then setDone for progress and finish with success or a reason. Progress
 * and summaries are read back through percent, secondsLeft, count, batchSummary and itemStateText.
 */
#include "batch/batch_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Creates a fresh folder under the system temp folder and deletes it, with all it holds, when it
// goes out of scope.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "lotes-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX of the pattern in place, so the string must be
        // writable and end in those six letters.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        root_ = pattern;
    }
    ~Folder() { fs::remove_all(root_); }
    // Creates any missing parent folders, writes one byte into the file, and returns its full
    // path.
    std::string file(const std::string& relative) const
    {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    // With no argument it returns the root folder itself.
    std::string path(const std::string& relative = {}) const { return relative.empty() ? root_.string() : (root_ / relative).string(); }

private:
    fs::path root_;
};

// Keeps only each input's relative name, so a whole result can be compared with a plain list.
std::vector<std::string> relatives(const std::vector<nuxa::BatchInput>& inputs)
{
    std::vector<std::string> names;
    for (const auto& input : inputs)
        names.push_back(input.relative);
    return names;
}

// Only input, output and weight are set; state and reason stay at the BatchItem defaults.
nuxa::BatchItem item(const char* input, const char* output, std::uint64_t weight)
{
    nuxa::BatchItem made;
    made.input = input;
    made.output = output;
    made.weight = weight;
    return made;
}

} // namespace

TEST(BatchInputs, FolderGivesItsAudioFilesWithSubFoldersInNameOrder)
{
    Folder f;
    f.file("b.wav");
    f.file("A.FLAC");
    f.file("notas.txt");
    f.file("tema.mp3");
    f.file("disco 2/c.ogg");
    f.file("disco 2/d.M4A");
    f.file("disco 1/z.aiff");
    f.file("disco 1/sub/y.opus");
    f.file("disco 1/sub/w.wv");
    f.file("vacía/leeme");
    // The expected list is in byte order of the relative path, so upper case comes before lower
    // case and a sub-folder's files sit where its name sorts. The text file, the MP3 and the
    // extensionless file are left out.
    const std::vector<std::string> expected{"A.FLAC",         "b.wav",         "disco 1/sub/w.wv", "disco 1/sub/y.opus",
                                            "disco 1/z.aiff", "disco 2/c.ogg", "disco 2/d.M4A"};
    EXPECT_EQ(relatives(nuxa::encoderInputsIn(f.path())), expected);
    // Index 3 is disco 1/sub/y.opus: the full path is the given folder joined with the relative
    // name.
    EXPECT_EQ(nuxa::encoderInputsIn(f.path()).at(3).path, f.path("disco 1/sub/y.opus"));
}

// A home folder dropped on the window does not encode every film in it: a folder gives audio
// files only (MP3s left out: they are what an encoded folder already holds), while a video or an
// MP3 given by itself is taken.
TEST(BatchInputs, FolderScanLeavesVideoFilesOut)
{
    Folder f;
    for (const char* video : {"película.mp4", "clip.MKV", "charla.webm", "viejo.avi", "móvil.mov", "tele.m4v"})
        f.file(std::string("vídeos/") + video);
    f.file("vídeos/banda sonora.m4a");
    f.file("vídeos/banda sonora.mp3");
    EXPECT_EQ(relatives(nuxa::encoderInputsIn(f.path())), std::vector<std::string>{"vídeos/banda sonora.m4a"});
    const std::string film = f.path("vídeos/película.mp4");
    const std::string mp3 = f.path("vídeos/banda sonora.mp3");
    const auto given = nuxa::batchInputs({film, mp3});
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0].path, film);
    EXPECT_EQ(given[1].path, mp3);
}

TEST(BatchInputs, LinkToAFolderAboveIsNotFollowed)
{
    Folder f;
    f.file("a.wav");
    fs::create_directories(f.path("sub"));
    // The link points back to the root, so following it would walk the same files again without
    // end; only the one real file is expected.
    fs::create_directory_symlink(f.path(), f.path("sub/arriba"));
    EXPECT_EQ(relatives(nuxa::encoderInputsIn(f.path())), std::vector<std::string>{"a.wav"});
}

TEST(BatchInputs, FilesStandAsGivenFoldersAreWalkedAndEachFileCountsOnce)
{
    Folder f;
    const std::string loose = f.file("suelto.mp3"); // given by itself: taken whatever its extension
    f.file("carpeta/uno.wav");
    f.file("carpeta/dos.txt");
    const std::string uno = f.path("carpeta/uno.wav");
    // The missing path is dropped, and uno.wav, given both inside the folder and by itself,
    // appears once. Its relative name is taken against the folder it came from, not the temporary
    // root.
    const auto inputs = nuxa::batchInputs({loose, f.path("carpeta"), uno, f.path("no-existe.wav")});
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].path, loose);
    EXPECT_EQ(inputs[0].relative, "suelto.mp3");
    EXPECT_EQ(inputs[1].path, uno);
    EXPECT_EQ(inputs[1].relative, "uno.wav");
}

TEST(BatchInputs, ExtensionsAreMatchedInAnyCaseAndOnlyAtTheEnd)
{
    EXPECT_TRUE(nuxa::isEncoderInput("/a/b.WaV"));
    EXPECT_TRUE(nuxa::isEncoderInput("b.rf64"));
    // Every extension of the one list the encoder and the chooser share, AU's among them.
    for (const char* name : {"b.au", "b.snd", "b.aifc", "b.oga", "b.opus", "b.caf", "b.w64", "b.flac", "b.m4a",
                             "b.wma", "b.ape", "b.wv", "b.tta", "b.mka", "b.aac", "b.mp2"})
        EXPECT_TRUE(nuxa::isEncoderInput(name)) << name;
    // Only the last path component's extension counts: a folder named a.wav gives nothing, and a
    // name that is just wav has no dot.
    EXPECT_FALSE(nuxa::isEncoderInput("/a.wav/b"));
    EXPECT_FALSE(nuxa::isEncoderInput("b.wav.txt"));
    for (const char* oneByOne : {"b.mp4", "b.mkv", "b.webm", "b.avi", "b.mov", "b.m4v", "b.mp3"})
        EXPECT_FALSE(nuxa::isEncoderInput(oneByOne)) << oneByOne;
    EXPECT_FALSE(nuxa::isEncoderInput("wav"));
}

// Each case gives the input path and relative name, the change-extension flag, the output folder
// (empty for beside the input) and the expected output path.
struct OutputCase {
    const char* path;
    const char* relative;
    bool changeExtension;
    const char* folder;
    const char* expected;
};

class BatchOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BatchOutputTest, FollowsTheInputButtonsRules)
{
    const OutputCase& c = GetParam();
    EXPECT_EQ(nuxa::batchOutput({c.path, c.relative}, c.changeExtension, c.folder), c.expected);
}

// Without the flag the extension becomes .mp3 and a name with none gains it. With the flag the
// output ends in .wav, and where that would be the input itself, _mp3 is added before it:
// /m/tema.wav gives /m/tema_mp3.wav. A folder puts the output under it at the input's relative
// path, with or without a trailing slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchOutputTest,
    ::testing::Values(OutputCase{"/m/tema.wav", "tema.wav", false, "", "/m/tema.mp3"},
                      OutputCase{"/m/tema.flac", "tema.flac", true, "", "/m/tema.wav"},
                      OutputCase{"/m/tema.wav", "tema.wav", true, "", "/m/tema_mp3.wav"},
                      OutputCase{"/m/sin", "sin", false, "", "/m/sin.mp3"},
                      OutputCase{"/m/d1/sub/a.ogg", "d1/sub/a.ogg", false, "/sal", "/sal/d1/sub/a.mp3"},
                      OutputCase{"/m/d1/a.wav", "d1/a.wav", false, "/sal/", "/sal/d1/a.mp3"},
                      OutputCase{"/m/a.wav", "a.wav", true, "/sal", "/sal/a.wav"},
                      // Into the input's own folder: the change-extension rule still keeps the input intact.
                      OutputCase{"/m/a.wav", "a.wav", true, "/m", "/m/a_mp3.wav"}));

TEST(BatchQueue, RunsOneAtATimeInOrderAndAFailureDoesNotStopIt)
{
    nuxa::BatchQueue q;
    q.add(item("a.wav", "a.mp3", 10));
    q.add(item("b.wav", "b.mp3", 10));
    q.add(item("c.wav", "c.mp3", 20));
    // next returns the index of the first waiting item only while nothing runs; start while one
    // runs throws std::logic_error.
    ASSERT_EQ(q.next(), 0u);
    q.start(0);
    EXPECT_EQ(q.next(), std::nullopt);
    EXPECT_THROW(q.start(1), std::logic_error);
    q.finish(0, true);
    ASSERT_EQ(q.next(), 1u);
    q.start(1);
    q.finish(1, false, "código 1");
    ASSERT_EQ(q.next(), 2u);
    q.start(2);
    q.setDone(2, 0.5);
    // Weights 10, 10 and 20 total 40; the done and the failed item count 10 each and half of the
    // last counts 10, so 30 of 40 is 75.
    EXPECT_DOUBLE_EQ(q.percent(), 75.0);
    q.finish(2, true);
    EXPECT_FALSE(q.busy());
    EXPECT_EQ(q.next(), std::nullopt);
    EXPECT_EQ(q.count(nuxa::ItemState::Done), 2u);
    EXPECT_EQ(q.count(nuxa::ItemState::Failed), 1u);
    EXPECT_EQ(q.at(1).reason, "código 1");
    EXPECT_DOUBLE_EQ(q.percent(), 100.0);
}

TEST(BatchQueue, TwoAtOnceInOrderNeverAThird)
{
    nuxa::BatchQueue q;
    for (const char* name : {"a", "b", "c"})
        q.add(item(name, (std::string(name) + ".mp3").c_str(), 1));
    // The argument to next is how many may run at once; with one running, a limit of one gives
    // nothing, a limit of two gives the next index.
    ASSERT_EQ(q.next(2), 0u);
    q.start(0, 2);
    EXPECT_EQ(q.next(1), std::nullopt);
    ASSERT_EQ(q.next(2), 1u);
    q.start(1, 2);
    EXPECT_EQ(q.next(2), std::nullopt);
    EXPECT_THROW(q.start(2, 2), std::logic_error);
    EXPECT_EQ(q.allRunning(), (std::vector<std::size_t>{0, 1}));
    q.finish(1, true);
    EXPECT_EQ(q.next(2), 2u);
}

TEST(BatchQueue, NeverTwoWritersOfOneOutput)
{
    nuxa::BatchQueue q;
    q.add(item("a.wav", "x.mp3", 1));
    q.start(0);
    // While the first writes x.mp3, and while it waits, nothing else may be queued onto it.
    EXPECT_EQ(q.at(q.add(item("a.flac", "x.mp3", 1))).state, nuxa::ItemState::Skipped);
    q.add(item("b.wav", "y.mp3", 1));
    EXPECT_EQ(q.at(q.add(item("b.flac", "y.mp3", 1))).state, nuxa::ItemState::Skipped);
    // An item whose output is its own input is Skipped too.
    EXPECT_EQ(q.at(q.add(item("c.mp3", "c.mp3", 1))).state, nuxa::ItemState::Skipped);
    // Once written, the same output may be written again by a later click.
    q.finish(0, true);
    EXPECT_EQ(q.at(q.add(item("a.wav", "x.mp3", 1))).state, nuxa::ItemState::Waiting);
    EXPECT_EQ(q.count(nuxa::ItemState::Skipped), 3u);
}

TEST(BatchQueue, CancelEndsTheRunningAndWaitingKeepsTheFinished)
{
    nuxa::BatchQueue q;
    q.add(item("a.wav", "a.mp3", 1));
    q.add(item("b.wav", "b.mp3", 1));
    q.add(item("c.wav", "c.mp3", 1));
    q.add(item("d.wav", "d.mp3", 1));
    q.start(0);
    q.finish(0, true);
    q.start(1);
    // cancel turns the running item into Cancelled and every waiting one into NotStarted; the
    // later finish does not change Cancelled back into Failed.
    q.cancel();
    q.finish(1, false, "tarde"); // the process's end comes after the cancel
    EXPECT_EQ(q.at(0).state, nuxa::ItemState::Done);
    EXPECT_EQ(q.at(1).state, nuxa::ItemState::Cancelled);
    EXPECT_EQ(q.at(2).state, nuxa::ItemState::NotStarted);
    EXPECT_EQ(q.at(3).state, nuxa::ItemState::NotStarted);
    EXPECT_FALSE(q.busy());
    EXPECT_EQ(q.next(), std::nullopt);
    // What the cancel left undone counts against the whole: the bar does not read full.
    EXPECT_DOUBLE_EQ(q.percent(), 25.0);
    EXPECT_EQ(nuxa::batchSummary(q), "1 archivo codificado, 1 cancelado, 2 sin empezar");
}

// The queue plans what it is given beside what waits or runs in it and what it is told runs
// outside it; the rules themselves are batch_plan_test's.
TEST(BatchQueue, AddedFilesArePlannedBesideWhatIsUnderWay)
{
    nuxa::BatchQueue q;
    // addAll returns the new indices in the order given; the second item would write the first's
    // input, so it is Skipped with a reason naming that file.
    const auto first = q.addAll({item("/m/a.wav", "/m/a.mp3", 1), item("/m/b.flac", "/m/a.wav", 1)});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(q.at(first[0]).state, nuxa::ItemState::Waiting);
    EXPECT_EQ(q.at(first[1]).state, nuxa::ItemState::Skipped);
    EXPECT_EQ(q.at(first[1]).reason, "la salida sería «a.wav», otra entrada de la lista");
    q.start(0);
    // A second click: onto the running file's input, and onto a single run's.
    nuxa::BatchItem single = item("/m/s.wav", "/m/s.mp3", 1);
    // The second list holds items running outside the queue; an output onto their inputs, or onto
    // the running a.wav, is Skipped as well.
    const auto second = q.addAll({item("/m/c.flac", "/m/a.wav", 1), item("/m/d.flac", "/m/s.wav", 1),
                                  item("/m/e.flac", "/m/e.mp3", 1)},
                                 {single});
    EXPECT_EQ(q.at(second[0]).reason, "la salida sería «a.wav», la entrada de otra codificación pendiente");
    EXPECT_EQ(q.at(second[1]).reason, "la salida sería «s.wav», la entrada de otra codificación pendiente");
    EXPECT_EQ(q.at(second[2]).state, nuxa::ItemState::Waiting);
    EXPECT_EQ(q.underWay().size(), 2u);
}

TEST(BatchQueue, PercentAndTimeLeftWeighByInputSizeAndLeaveSkippedOut)
{
    nuxa::BatchQueue q;
    EXPECT_EQ(q.secondsLeft(5), std::nullopt);
    q.add(item("a.wav", "a.mp3", 300));
    q.addSkipped(item("s.wav", "s.mp3", 5000), "existe");
    q.add(item("b.wav", "b.mp3", 100));
    // The skipped item's weight of 5000 is left out of the total, which stays at 300 + 100 = 400.
    EXPECT_DOUBLE_EQ(q.percent(), 0.0);
    EXPECT_EQ(q.secondsLeft(2), std::nullopt);
    q.start(0);
    q.setDone(0, 0.5);
    EXPECT_DOUBLE_EQ(q.percent(), 37.5);
    ASSERT_TRUE(q.secondsLeft(3));
    // Half of 300 is 150 of 400, so 37.5 %; after 3 seconds the remaining 62.5 % at that pace
    // takes 3 × 62.5 / 37.5 = 5 seconds.
    EXPECT_DOUBLE_EQ(*q.secondsLeft(3), 5.0);
    q.setDone(0, 7); // a share past the end counts as whole
    EXPECT_DOUBLE_EQ(q.percent(), 75.0);
    // Index 2 is b, since index 1 is the skipped item; its half adds 50, giving 350 of 400.
    q.start(2, 2);
    q.setDone(2, 0.5); // two at once: both shares count
    EXPECT_DOUBLE_EQ(q.percent(), 87.5);
    q.finish(0, true);
    q.setDone(0, 0.1); // a finished item's share is whole
    EXPECT_DOUBLE_EQ(q.percent(), 87.5);
}

struct SummaryCase {
    std::size_t done, failed, cancelled, notStarted;
    const char* expected;
};

// Lets gtest name a failing case by its expected text instead of printing raw bytes.
std::ostream& operator<<(std::ostream& out, const SummaryCase& c) { return out << c.expected; }

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, CountsEachEndInSpanishWithItsNumber)
{
    const SummaryCase& c = GetParam();
    // The done count is always said; cancelled and not-started appear only when above zero, failed
    // only in the cases where it is above zero, each in singular or plural by its number.
    EXPECT_EQ(nuxa::batchSummary(c.done, c.failed, c.cancelled, c.notStarted), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTest,
    ::testing::Values(SummaryCase{12, 1, 0, 0, "12 archivos codificados, 1 con error"},
                      SummaryCase{1, 0, 0, 0, "1 archivo codificado"},
                      SummaryCase{0, 2, 0, 0, "0 archivos codificados, 2 con error"},
                      SummaryCase{2, 0, 1, 3, "2 archivos codificados, 1 cancelado, 3 sin empezar"},
                      SummaryCase{1, 0, 2, 1, "1 archivo codificado, 2 cancelados, 1 sin empezar"},
                      SummaryCase{0, 1, 0, 4, "0 archivos codificados, 1 con error, 4 sin empezar"},
                      SummaryCase{3, 0, 1, 0, "3 archivos codificados, 1 cancelado"}));

struct RowCase {
    nuxa::ItemState state;
    double done;
    const char* reason;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const RowCase& c) { return out << c.expected; }

class RowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowTest, ReadsAsTheListShowsIt)
{
    const RowCase& c = GetParam();
    nuxa::BatchItem made = item("a.wav", "a.mp3", 1);
    made.state = c.state;
    made.done = c.done;
    made.reason = c.reason;
    // The size is given as 3,200,000 bytes and the time as 12 seconds, read back as 3,2 MB with a
    // decimal comma and as 0:12; a share of 0.374 reads as 37 %.
    EXPECT_EQ(nuxa::itemStateText(made, 3'200'000, 12), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowTest,
    ::testing::Values(RowCase{nuxa::ItemState::Waiting, 0, "", "En espera"},
                      RowCase{nuxa::ItemState::Running, 0.374, "", "Codificando 37 %"},
                      RowCase{nuxa::ItemState::Done, 1, "", "Hecho: 3,2 MB en 0:12"},
                      RowCase{nuxa::ItemState::Failed, 0, "código de salida 3", "Error: código de salida 3"},
                      RowCase{nuxa::ItemState::Skipped, 0, "la salida ya existe", "Omitido: la salida ya existe"},
                      RowCase{nuxa::ItemState::Cancelled, 0.5, "", "Cancelado"},
                      RowCase{nuxa::ItemState::NotStarted, 0, "", "Sin empezar"}));

TEST(BatchTexts, TheEncodersReasonLosesItsOwnErrorWord)
{
    // The word Error and its colon are dropped only at the very start, with or without a blank
    // after them; elsewhere the text is kept as it is.
    EXPECT_EQ(nuxa::failureReason("Error: no se puede leer \"a.wav\""), "no se puede leer \"a.wav\"");
    EXPECT_EQ(nuxa::failureReason("Error:sin espacio"), "sin espacio");
    EXPECT_EQ(nuxa::failureReason("Fallo general"), "Fallo general");
    EXPECT_EQ(nuxa::failureReason("Un Error: dentro"), "Un Error: dentro");
}

struct QuestionCase {
    std::vector<std::string> outputs;
    std::size_t shown;
    const char* expected;
};

// Prints only the number of outputs, as a short name for a failing case.
std::ostream& operator<<(std::ostream& out, const QuestionCase& c) { return out << c.outputs.size() << " outputs"; }

class QuestionTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionTest, NamesTheOutputsInTheRightNumber)
{
    EXPECT_EQ(nuxa::existingOutputsQuestion(GetParam().outputs, GetParam().shown), GetParam().expected);
}

// shown caps how many paths are listed; with three outputs and a cap of two, the rest reads as … y
// 1 más, and the question turns plural from two outputs on.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuestionTest,
    ::testing::Values(QuestionCase{{"/m/a.mp3"}, 15, "Ya existe 1 archivo de salida:\n/m/a.mp3\n\n¿Lo sobreescribo?"},
                      QuestionCase{{"/m/a.mp3", "/m/b.mp3"}, 15,
                                   "Ya existen 2 archivos de salida:\n/m/a.mp3\n/m/b.mp3\n\n¿Los sobreescribo?"},
                      QuestionCase{{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}, 2,
                                   "Ya existen 3 archivos de salida:\n/m/a.mp3\n/m/b.mp3\n… y 1 más\n\n¿Los sobreescribo?"}));
