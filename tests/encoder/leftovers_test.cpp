// What a run killed outright leaves beside its output, and what a later run may remove: only a
// file it can show is such a leftover of that output, and nothing a live writer holds, in this
// process namespace or another, nor anything of another user's or that merely looks alike.
#include "encoder_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace nuxa::encoder::testing;
namespace fs = std::filesystem;

const std::string kEncoder = NUXA_ENCODER_EXE;
constexpr int kRate = 44100;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Old enough for a leftover, and young enough for a file that may still be written.
constexpr double kOld = 7 * 3600;
constexpr double kRecent = 3600;

// Files of our temporary shape in `folder`.
std::vector<std::string> tempNames(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".nuxa-") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// Sets a file's data back `seconds` in time, as if nothing had written it since.
void age(const std::string& path, double seconds)
{
    timespec times[2];
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = time(nullptr) - static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A process id that no process holds: a child that has ended and been waited for.
long goneProcessId()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// A process of a pid namespace of its own holds the writers' lock on `path`, as an encode running
// in a container or a sandbox over a shared folder does; released when dropped.
class LockedElsewhere {
public:
    LockedElsewhere(const std::string& path, const std::string& scratch)
        : ready_(scratch + ".ready"),
          holder_({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/usr/bin/flock", path, "/bin/sh", "-c",
                   ": > '" + ready_ + "'; exec sleep 300"},
                  scratch + ".err")
    {
        EXPECT_TRUE(waitUntil([this] { return exists(ready_); })) << readFile(scratch + ".err");
    }

private:
    std::string ready_;
    Background holder_;
};

// ---------------------------------------------------------------- what a run removes

enum class Kind { File, HardLinked, Link, Folder, Pipe, LockedElsewhere };

struct Plant {
    const char* why;
    std::string name;
    Kind kind = Kind::File;
    double ageSeconds = kOld;
    bool nobodys = false;
    bool removed = false;
};

TEST(Leftovers, OnlyAnAbandonedFileOfThatOutputsOwnNameIsRemoved)
{
    NUXA_SKIP_UNLESS_ROOT("leftovers of other owners are made with lchown");
    TempDir dir;
    TempDir scratch;
    fs::create_directory(dir.file("otra"));
    writeToneWav(dir.file("in.wav"), ToneWav{});
    const std::string gone = std::to_string(goneProcessId());
    const std::string alive = std::to_string(getpid());
    const std::vector<Plant> plants = {
        {"a leftover of ours", ".out.mp3.nuxa-" + gone + ".a1B2c3", Kind::File, kOld, false, true},
        {"written an hour ago", ".out.mp3.nuxa-" + gone + ".b1B2c3", Kind::File, kRecent},
        {"another user's", ".out.mp3.nuxa-" + gone + ".c1B2c3", Kind::File, kOld, true},
        {"a second name elsewhere", ".out.mp3.nuxa-" + gone + ".d1B2c3", Kind::HardLinked},
        {"held by a writer in another pid namespace", ".out.mp3.nuxa-" + gone + ".e1B2c3", Kind::LockedElsewhere},
        {"its process still runs", ".out.mp3.nuxa-" + alive + ".f1B2c3"},
        {"a symbolic link", ".out.mp3.nuxa-" + gone + ".g1B2c3", Kind::Link},
        {"a folder", ".out.mp3.nuxa-" + gone + ".h1B2c3", Kind::Folder},
        {"a pipe", ".out.mp3.nuxa-" + gone + ".i1B2c3", Kind::Pipe},
        {"another output's", ".otro.wav.nuxa-" + gone + ".qqqqqq"},
        {"the short form where the long one fits", ".nuxa-" + gone + ".Zz9900"},
        {"a user's backup", ".nuxa-2024.backup"},
        {"a user's notes", ".notas.txt.nuxa-31999.abcdef"},
        {"a user's settings", ".nuxa-99999.config"},
        {"not hidden", "out.mp3.nuxa-" + gone + ".a1B2c3"},
        {"something after", ".out.mp3.nuxa-" + gone + ".a1B2c3.bak"},
        {"the random part alone", ".out.mp3.a1B2c3"},
    };
    std::vector<std::unique_ptr<LockedElsewhere>> locks;
    for (const Plant& p : plants) {
        const std::string path = dir.file(p.name);
        switch (p.kind) {
        case Kind::Link:
            fs::create_symlink("in.wav", path);
            break;
        case Kind::Folder:
            fs::create_directory(path);
            break;
        case Kind::Pipe:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        default:
            writeFile(path, "datos de otro");
        }
        if (p.kind == Kind::HardLinked) {
            ASSERT_EQ(link(path.c_str(), dir.file("otra/copia").c_str()), 0);
        }
        if (p.kind == Kind::LockedElsewhere)
            locks.push_back(std::make_unique<LockedElsewhere>(path, scratch.file(p.name)));
        if (p.nobodys) {
            ASSERT_EQ(lchown(path.c_str(), kNobody, kNogroup), 0);
        }
        age(path, p.ageSeconds);
    }
    // The same name in another folder is another output's.
    writeFile(dir.file("otra/.out.mp3.nuxa-" + gone + ".a1B2c3"), "x");
    age(dir.file("otra/.out.mp3.nuxa-" + gone + ".a1B2c3"), kOld);

    const RunResult r = runEncoder({dir.file("in.wav"), dir.file("out.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Plant& p : plants) {
        std::error_code ignored;
        EXPECT_EQ(fs::symlink_status(dir.file(p.name), ignored).type() == fs::file_type::not_found, p.removed)
            << p.why << ": " << p.name;
    }
    EXPECT_EQ(readFile(dir.file(".out.mp3.nuxa-" + gone + ".b1B2c3")), "datos de otro");
    EXPECT_TRUE(exists(dir.file("otra/.out.mp3.nuxa-" + gone + ".a1B2c3")));
}

TEST(Leftovers, ARunKilledOutrightIsCleanedUpOnceItHasLainUntouchedForHours)
{
    TempDir dir;
    writeMusicWav(dir.file("in.wav"), 2, kRate, 120.0);
    const RunResult killed = run(
        {kEncoder, "--threads", "1", dir.file("in.wav"), dir.file("out.mp3")},
        [&](const std::string&) { return !tempNames(dir.path()).empty(); }, SIGKILL);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    const std::vector<std::string> temps = tempNames(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].rfind(".out.mp3.nuxa-", 0), 0u) << temps[0];

    // Right after, its writer could as well be running where we cannot see it.
    writeToneWav(dir.file("corto.wav"), ToneWav{});
    const RunResult soon = runEncoder({dir.file("corto.wav"), dir.file("out.mp3")});
    ASSERT_EQ(soon.exitCode, 0) << soon.err;
    EXPECT_EQ(tempNames(dir.path()), temps);

    age(dir.file(temps[0]), kOld);
    const RunResult later = runEncoder({dir.file("corto.wav"), dir.file("out.mp3")});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"corto.wav", "in.wav", "out.mp3"}));
}

// An output name too long for the long form takes the short one, which names the output by its
// digest: a user's own file of the short shape (no digest, or another output's) stays, however
// old and whoever's it looks like, while our own leftover still goes.
TEST(Leftovers, AnOutputTooLongForTheLongFormLeavesAUsersLookalikeAlone)
{
    TempDir dir;
    const std::string output = std::string(236, 'l') + ".mp3";
    writeMusicWav(dir.file("in.wav"), 2, kRate, 120.0);
    const RunResult killed = run(
        {kEncoder, "--threads", "1", dir.file("in.wav"), dir.file(output)},
        [&](const std::string&) { return !tempNames(dir.path()).empty(); }, SIGKILL);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    const std::vector<std::string> temps = tempNames(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].rfind(".nuxa-", 0), 0u) << "the short form: " << temps[0];
    age(dir.file(temps[0]), kOld);

    const std::string gone = std::to_string(goneProcessId());
    const std::vector<std::string> users = {
        ".nuxa-" + gone + ".a1B2c3",                         // the short shape, without a digest
        ".nuxa-" + gone + ".0123456789abcdef.a1B2c3",        // a digest, another output's
        temps[0].substr(0, temps[0].size() - 6) + "-copia",  // ours but for its ending
    };
    for (const std::string& name : users) {
        writeFile(dir.file(name), "mío");
        age(dir.file(name), kOld);
    }
    writeToneWav(dir.file("corto.wav"), ToneWav{});
    const RunResult later = runEncoder({dir.file("corto.wav"), dir.file(output)});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_FALSE(exists(dir.file(temps[0]))) << "our own leftover goes";
    for (const std::string& name : users)
        EXPECT_EQ(readFile(dir.file(name)), "mío") << name;
    EXPECT_TRUE(exists(dir.file(output)));
}

// The outer process id of the process that its own pid namespace knows as `innerPid`.
long outerPidOf(long innerPid)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("NSpid:", 0) != 0)
                continue;
            std::istringstream ids(line.substr(6));
            std::vector<long> pids;
            for (long id = 0; ids >> id;)
                pids.push_back(id);
            if (pids.size() > 1 && pids.back() == innerPid)
                return pids.front();
        }
    }
    return -1;
}

// A pid no process of this namespace holds, for the next process of a new namespace to take.
long pidFreeHere()
{
    std::ifstream maxFile("/proc/sys/kernel/pid_max");
    long max = 32768;
    maxFile >> max;
    for (long pid = max - 1000; pid > 300; pid -= 997) {
        if (!fs::exists("/proc/" + std::to_string(pid)))
            return pid;
    }
    return -1;
}

TEST(Leftovers, ALiveEncodeInAnotherPidNamespaceKeepsItsFileAndFinishes)
{
    NUXA_SKIP_UNLESS_ROOT("the other encode runs in a pid namespace of its own (unshare)");
    // A container or a sandbox writing into a shared folder: its process ids mean nothing here,
    // and the one its temporary file carries may be free on this side.
    TempDir dir;
    writeMusicWav(dir.file("largo.wav"), 2, kRate, 60.0);
    writeToneWav(dir.file("corto.wav"), ToneWav{});
    const long innerPid = pidFreeHere();
    ASSERT_GT(innerPid, 0);
    const std::string inside = "echo " + std::to_string(innerPid - 1) + " > /proc/sys/kernel/ns_last_pid && '" +
                               kEncoder + "' --threads 1 '" + dir.file("largo.wav") + "' '" + dir.file("out.mp3") + "'";
    Background elsewhere({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", inside},
                         dir.file("elsewhere.err"));
    ASSERT_TRUE(waitUntil([&] { return !tempNames(dir.path()).empty(); })) << readFile(dir.file("elsewhere.err"));
    const std::string temp = tempNames(dir.path()).at(0);
    ASSERT_EQ(temp.rfind(".out.mp3.nuxa-" + std::to_string(innerPid) + ".", 0), 0u) << temp;
    ASSERT_FALSE(fs::exists("/proc/" + std::to_string(innerPid))) << "that id must mean nothing here";
    // Held still and made to look old: only its lock tells that its writer lives.
    const long outer = outerPidOf(innerPid);
    ASSERT_GT(outer, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(outer), SIGSTOP), 0);
    age(dir.file(temp), kOld);

    const RunResult here = runEncoder({"--threads", "1", dir.file("corto.wav"), dir.file("out.mp3")});
    EXPECT_EQ(here.exitCode, 0) << here.err;
    EXPECT_TRUE(exists(dir.file(temp)));

    ASSERT_EQ(kill(static_cast<pid_t>(outer), SIGCONT), 0);
    const RunResult finished = elsewhere.wait();
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_TRUE(tempNames(dir.path()).empty());
    const Decoded decoded = decodeWithMpg123(dir.file("out.mp3"), dir.file("dec.wav"));
    EXPECT_EQ(decoded.frames(), std::size_t(60 * kRate)) << "the longer encode renamed last";
}

TEST(Leftovers, AsAnotherUserOnlyThatUsersOwnLeftoverGoes)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody among files of other owners (setpriv, chown)");
    // In a folder anyone may write, as the unprivileged nobody: root's file is not nobody's to
    // remove, and a process of root's answers nobody's probe with "no permission", not "gone".
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    writeToneWav(dir.file("in.wav"), ToneWav{});
    const std::string gone = std::to_string(goneProcessId());
    const std::string rootsLive = "1"; // init: a process nobody may not signal
    struct Row {
        const char* why;
        std::string name;
        uid_t owner;
        bool removed;
    };
    const Row rows[] = {
        {"nobody's own leftover", ".out.mp3.nuxa-" + gone + ".a1B2c3", kNobody, true},
        {"root's leftover", ".out.mp3.nuxa-" + gone + ".b1B2c3", 0, false},
        {"root's file of a live process", ".out.mp3.nuxa-" + rootsLive + ".c1B2c3", 0, false},
        {"nobody's file named for a process of root's", ".out.mp3.nuxa-" + rootsLive + ".d1B2c3", kNobody, false},
    };
    for (const Row& row : rows) {
        writeFile(dir.file(row.name), "x");
        ASSERT_EQ(chown(dir.file(row.name).c_str(), row.owner, row.owner), 0);
        age(dir.file(row.name), kOld);
    }
    const RunResult r = run(asNobody({kEncoder, dir.file("in.wav"), dir.file("out.mp3")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Row& row : rows)
        EXPECT_EQ(!exists(dir.file(row.name)), row.removed) << row.why;
}

// ---------------------------------------------------------------- a folder renamed meanwhile

TEST(RenamedFolder, ACancelledEncodeLeavesNothingInTheFolderUnderItsNewName)
{
    TempDir dir;
    fs::create_directory(dir.file("antes"));
    writeMusicWav(dir.file("in.wav"), 2, kRate, 120.0);
    for (int threads : {1, 2}) {
        Background encode({kEncoder, "--threads", std::to_string(threads), dir.file("in.wav"),
                           dir.file("antes/out.mp3")},
                          dir.file("err"));
        ASSERT_TRUE(waitUntil([&] { return !tempNames(dir.file("antes")).empty(); }));
        ASSERT_EQ(kill(encode.pid(), SIGSTOP), 0);
        fs::rename(dir.file("antes"), dir.file("despues"));
        ASSERT_EQ(kill(encode.pid(), SIGTERM), 0);
        ASSERT_EQ(kill(encode.pid(), SIGCONT), 0);
        const RunResult r = encode.wait();
        EXPECT_EQ(r.signal, SIGTERM) << r.err;
        EXPECT_TRUE(fs::is_empty(dir.file("despues"))) << threads << " threads: " << tempNames(dir.file("despues")).size();
        fs::rename(dir.file("despues"), dir.file("antes"));
    }
}

TEST(RenamedFolder, AFinishedEncodeLandsBesideItsTemporaryFile)
{
    TempDir dir;
    fs::create_directory(dir.file("antes"));
    writeMusicWav(dir.file("in.wav"), 2, kRate, 120.0);
    Background encode({kEncoder, "--threads", "1", dir.file("in.wav"), dir.file("antes/out.mp3")}, dir.file("err"));
    ASSERT_TRUE(waitUntil([&] { return !tempNames(dir.file("antes")).empty(); }));
    // Held still, so the rename surely comes while it writes.
    ASSERT_EQ(kill(encode.pid(), SIGSTOP), 0);
    fs::rename(dir.file("antes"), dir.file("despues"));
    ASSERT_EQ(kill(encode.pid(), SIGCONT), 0);
    const RunResult r = encode.wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::exists(dir.file("antes")), false);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.file("despues")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.mp3"});
}

} // namespace
