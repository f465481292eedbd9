// The plan of a list: no file runs that would write what it, another file of the list or a run
// under way reads, or what another one writes; whatever the names, links and letter case.
#include "batch/batch_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::vector<nuxa::BatchItem> itemsOf(const Pairs& pairs)
{
    std::vector<nuxa::BatchItem> items;
    for (const auto& [input, output] : pairs) {
        nuxa::BatchItem item;
        item.input = input;
        item.output = output;
        items.push_back(std::move(item));
    }
    return items;
}

// The reason each file is refused with, empty for a file that runs.
std::vector<std::string> reasons(const std::vector<nuxa::BatchItem>& planned)
{
    std::vector<std::string> found;
    for (const nuxa::BatchItem& item : planned)
        found.push_back(item.state == nuxa::ItemState::Skipped ? item.reason : std::string());
    return found;
}

// A file system of the test's own: each name and the file it leads to (one number, one file, as
// a device and inode are). Names not listed do not exist.
nuxa::FileLookup fakeDisk(std::map<std::string, int> files)
{
    return [files = std::move(files)](const std::string& path) -> std::optional<nuxa::platform::FileStamp> {
        const auto found = files.find(path);
        if (found == files.end())
            return std::nullopt;
        nuxa::platform::FileStamp stamp;
        stamp.device = 7;
        stamp.inode = std::uint64_t(found->second);
        return stamp;
    };
}

struct PlanCase {
    const char* name;
    Pairs list;
    Pairs underWay;
    std::map<std::string, int> disk;
    std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& out, const PlanCase& c) { return out << c.name; }

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, RefusesEveryFileThatWouldWriteAnInputOrAnotherOutput)
{
    const PlanCase& c = GetParam();
    const std::vector<nuxa::BatchItem> planned = nuxa::planBatch(itemsOf(c.list), itemsOf(c.underWay), fakeDisk(c.disk));
    EXPECT_EQ(reasons(planned), c.expected);
    // The names stay as they were: a refused file is shown, not renamed.
    for (std::size_t i = 0; i < planned.size(); ++i)
        EXPECT_EQ(planned[i].output, c.list[i].second);
}

const std::map<std::string, int> kFolderM{{"/m", 1}};

std::map<std::string, int> withM(std::map<std::string, int> files)
{
    files.insert(kFolderM.begin(), kFolderM.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTest,
    ::testing::Values(
        PlanCase{"nothing_in_common",
                 {{"/m/a.wav", "/m/a.mp3"}, {"/m/b.flac", "/m/b.mp3"}}, {},
                 withM({{"/m/a.wav", 10}, {"/m/b.flac", 11}}), {"", ""}},
        // "Salida en formato RIFF/WAVE" with "Cambiar extensión": a.flac becomes a.wav, an input.
        PlanCase{"wave_option_onto_another_input",
                 {{"/m/a.flac", "/m/a.wav"}, {"/m/a.wav", "/m/a_mp3.wav"}}, {},
                 withM({{"/m/a.flac", 10}, {"/m/a.wav", 11}}),
                 {"la salida sería «a.wav», otra entrada de la lista", ""}},
        PlanCase{"wave_option_onto_another_input_listed_after",
                 {{"/m/a.wav", "/m/a_mp3.wav"}, {"/m/a.flac", "/m/a.wav"}}, {},
                 withM({{"/m/a.flac", 10}, {"/m/a.wav", 11}}),
                 {"", "la salida sería «a.wav», otra entrada de la lista"}},
        PlanCase{"two_inputs_one_output",
                 {{"/m/a.flac", "/m/a.mp3"}, {"/m/a.wav", "/m/a.mp3"}}, {},
                 withM({{"/m/a.flac", 10}, {"/m/a.wav", 11}}),
                 {"", "otro archivo de la lista («a.flac») escribe esta salida"}},
        PlanCase{"own_input_by_name",
                 {{"/m/a.mp3", "/m/a.mp3"}}, {}, withM({{"/m/a.mp3", 10}}), {"la salida sería la propia entrada"}},
        PlanCase{"own_input_through_dot_dot",
                 {{"/m/a.wav", "/m/sub/../a.wav"}}, {}, withM({{"/m/a.wav", 10}}),
                 {"la salida sería la propia entrada"}},
        PlanCase{"own_input_not_yet_there",
                 {{"/m/nuevo.wav", "/m/./nuevo.wav"}}, {}, kFolderM, {"la salida sería la propia entrada"}},
        // Letter case counts in names: A.wav is another file than a.wav, unless the disk says
        // they are one (a file system that folds case).
        PlanCase{"letter_case_two_files",
                 {{"/m/a.flac", "/m/a.wav"}, {"/m/A.wav", "/m/A_mp3.wav"}}, {},
                 withM({{"/m/a.flac", 10}, {"/m/A.wav", 11}}), {"", ""}},
        PlanCase{"letter_case_one_file",
                 {{"/m/a.flac", "/m/a.wav"}, {"/m/A.wav", "/m/A_mp3.wav"}}, {},
                 withM({{"/m/a.flac", 10}, {"/m/A.wav", 11}, {"/m/a.wav", 11}}),
                 {"la salida sería «A.wav», otra entrada de la lista", ""}},
        // b.mp3 leads to a.wav, as a symbolic link or a second hard link does.
        PlanCase{"output_is_a_link_to_another_input",
                 {{"/m/a.wav", "/m/a.mp3"}, {"/m/b.flac", "/m/b.mp3"}}, {},
                 withM({{"/m/a.wav", 10}, {"/m/b.flac", 11}, {"/m/b.mp3", 10}}),
                 {"", "la salida sería «a.wav», otra entrada de la lista"}},
        PlanCase{"output_is_a_link_to_its_own_input",
                 {{"/m/a.wav", "/n/copia.mp3"}}, {}, withM({{"/n", 2}, {"/m/a.wav", 10}, {"/n/copia.mp3", 10}}),
                 {"la salida sería la propia entrada"}},
        // Salida names /sal, a link to the inputs' own folder.
        PlanCase{"output_folder_is_a_link_to_the_inputs_folder",
                 {{"/m/a.flac", "/sal/a.wav"}, {"/m/a.wav", "/sal/a_mp3.wav"}, {"/m/c.wav", "/sal/c.wav"}}, {},
                 withM({{"/sal", 1}, {"/m/a.flac", 10}, {"/m/a.wav", 11}, {"/sal/a.wav", 11}, {"/m/c.wav", 12},
                        {"/sal/c.wav", 12}}),
                 {"la salida sería «a.wav», otra entrada de la lista", "", "la salida sería la propia entrada"}},
        // Neither output exists yet: the same name in one folder reached by two names.
        PlanCase{"two_new_outputs_in_one_folder_by_two_names",
                 {{"/m/x.wav", "/m/x.mp3"}, {"/n/x.flac", "/sal/x.mp3"}}, {},
                 withM({{"/n", 2}, {"/sal", 1}, {"/m/x.wav", 10}, {"/n/x.flac", 11}}),
                 {"", "otro archivo de la lista («x.wav») escribe esta salida"}},
        // c.mp3 may not be read (a run under way writes it), so y.ogg may write x.wav.
        PlanCase{"a_refused_file_claims_no_output",
                 {{"/m/c.mp3", "/m/x.wav"}, {"/m/y.ogg", "/m/x.wav"}}, {{"/m/c.wav", "/m/c.mp3"}},
                 withM({{"/m/c.wav", 10}, {"/m/c.mp3", 11}, {"/m/y.ogg", 12}}),
                 {"la entrada es la salida de otra codificación pendiente, aún sin terminar", ""}},
        // Added while a queue (or a single run) reads c.wav and writes c.mp3.
        PlanCase{"onto_the_input_of_a_file_under_way",
                 {{"/m/d.flac", "/m/c.wav"}}, {{"/m/c.wav", "/m/c.mp3"}},
                 withM({{"/m/c.wav", 10}, {"/m/d.flac", 11}}),
                 {"la salida sería «c.wav», la entrada de otra codificación pendiente"}},
        PlanCase{"onto_a_link_to_the_input_of_a_file_under_way",
                 {{"/m/d.flac", "/n/enlace.wav"}}, {{"/m/c.wav", "/m/c.mp3"}},
                 withM({{"/n", 2}, {"/m/c.wav", 10}, {"/m/d.flac", 11}, {"/n/enlace.wav", 10}}),
                 {"la salida sería «c.wav», la entrada de otra codificación pendiente"}},
        PlanCase{"onto_the_output_of_a_file_under_way",
                 {{"/m/e.wav", "/m/c.mp3"}}, {{"/m/c.wav", "/m/c.mp3"}},
                 withM({{"/m/c.wav", 10}, {"/m/e.wav", 11}}), {"otra codificación pendiente escribe esta salida"}},
        PlanCase{"reading_what_a_file_under_way_writes",
                 {{"/m/c.mp3", "/m/c_2.wav"}}, {{"/m/c.wav", "/m/c.mp3"}},
                 withM({{"/m/c.wav", 10}, {"/m/c.mp3", 11}}),
                 {"la entrada es la salida de otra codificación pendiente, aún sin terminar"}},
        PlanCase{"beside_a_file_under_way",
                 {{"/m/e.wav", "/m/e.mp3"}}, {{"/m/c.wav", "/m/c.mp3"}},
                 withM({{"/m/c.wav", 10}, {"/m/e.wav", 11}}), {""}}),
    [](const ::testing::TestParamInfo<PlanCase>& row) { return std::string(row.param.name); });

TEST(Plan, AFileSkippedAlreadyKeepsItsReasonAndItsInputStaysProtected)
{
    std::vector<nuxa::BatchItem> items = itemsOf({{"/m/a.wav", "/m/a.mp3"}, {"/m/b.flac", "/m/a.wav"}});
    items[0].state = nuxa::ItemState::Skipped;
    items[0].reason = "la salida ya existe";
    const auto planned = nuxa::planBatch(items, {}, fakeDisk(withM({{"/m/a.wav", 10}, {"/m/b.flac", 11}})));
    EXPECT_EQ(reasons(planned),
              (std::vector<std::string>{"la salida ya existe", "la salida sería «a.wav», otra entrada de la lista"}));
}

// The same rules on the real file system, through the system's own look-up.
class RealFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "plan-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string file(const std::string& name) const
    {
        std::ofstream(root_ / name) << "x";
        return path(name);
    }
    std::string path(const std::string& name) const { return (root_ / name).string(); }

    fs::path root_;
};

TEST_F(RealFolder, LinksAndLetterCaseAreToldByWhatTheFileIs)
{
    const std::string a = file("a.wav");
    const std::string upper = file("A.flac");
    const std::string b = file("b.flac");
    const std::string c = file("c.ogg");
    fs::create_symlink(a, path("b.mp3"));
    fs::create_hard_link(a, path("c.mp3"));
    fs::create_directory(path("sub"));
    fs::create_directory_symlink(path("sub"), path("enlace"));
    const std::vector<nuxa::BatchItem> planned = nuxa::planBatch(
        itemsOf({{a, path("a.mp3")},
                 {b, path("b.mp3")},
                 {c, path("c.mp3")},
                 {upper, path("a.flac")}, // another file than A.flac on Linux
                 {path("sub/../a.wav"), path("sub/d.mp3")},
                 {upper, path("enlace/d.mp3")}}),
        {});
    EXPECT_EQ(reasons(planned), (std::vector<std::string>{"",
                                                           "la salida sería «a.wav», otra entrada de la lista",
                                                           "la salida sería «a.wav», otra entrada de la lista",
                                                           "",
                                                           "",
                                                           "otro archivo de la lista («a.wav») escribe esta salida"}));
}

TEST_F(RealFolder, AnOutputCountsAsWrittenOnlyWhenANewFileIsThere)
{
    const std::string out = path("out.mp3");
    const auto look = [](const std::string& name) { return nuxa::platform::fileStamp(name); };
    EXPECT_FALSE(nuxa::outputWritten(look(out), look(out))); // never there
    const auto none = look(out);
    file("out.mp3");
    EXPECT_TRUE(nuxa::outputWritten(none, look(out)));
    const auto old = look(out);
    EXPECT_FALSE(nuxa::outputWritten(old, look(out))); // there before, untouched
    // Replaced by a renamed file, as our encoder does.
    file("nuevo.tmp");
    fs::rename(path("nuevo.tmp"), out);
    EXPECT_TRUE(nuxa::outputWritten(old, look(out)));
    // Written again in place, as another encoder may: a size of its own.
    const auto renamed = look(out);
    std::ofstream(out, std::ios::app) << "más";
    EXPECT_TRUE(nuxa::outputWritten(renamed, look(out)));
    fs::remove(out);
    EXPECT_FALSE(nuxa::outputWritten(renamed, look(out)));
}

struct StampCase {
    const char* name;
    std::optional<nuxa::platform::FileStamp> before;
    std::optional<nuxa::platform::FileStamp> after;
    bool written;
};

std::ostream& operator<<(std::ostream& out, const StampCase& c) { return out << c.name; }

class WrittenTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(WrittenTest, TellsANewOutputFromAnOldOne)
{
    EXPECT_EQ(nuxa::outputWritten(GetParam().before, GetParam().after), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenTest,
    ::testing::Values(StampCase{"missing_after", nuxa::platform::FileStamp{1, 2, 3, 4}, std::nullopt, false},
                      StampCase{"new", std::nullopt, nuxa::platform::FileStamp{1, 2, 3, 4}, true},
                      StampCase{"unchanged", nuxa::platform::FileStamp{1, 2, 3, 4}, nuxa::platform::FileStamp{1, 2, 3, 4}, false},
                      StampCase{"other_inode", nuxa::platform::FileStamp{1, 2, 3, 4}, nuxa::platform::FileStamp{1, 5, 3, 4}, true},
                      StampCase{"changed_time", nuxa::platform::FileStamp{1, 2, 3, 4}, nuxa::platform::FileStamp{1, 2, 9, 4}, true},
                      StampCase{"changed_size", nuxa::platform::FileStamp{1, 2, 3, 4}, nuxa::platform::FileStamp{1, 2, 3, 8}, true}),
    [](const ::testing::TestParamInfo<StampCase>& row) { return std::string(row.param.name); });

} // namespace
