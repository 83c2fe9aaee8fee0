// SPDX-License-Identifier: MIT
// The game's files in a directory other local users can write into, or that
// the door cannot write at all: planted symlinks are not followed, the
// permission copy carries no setuid bits, a damaged player count is
// repaired, files from DOS in lower case are used under their own names,
// and every write that fails is reported to the sysop (never the caller).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "report.h"
#include "store.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::GameDir;
using testutil::names_in;
using testutil::pending_left;
using testutil::read_file;
using testutil::Row;
using testutil::row_text;
using testutil::ScriptedCaller;
using testutil::table_image;
using testutil::table_rows;
using testutil::write_file;

namespace fs = std::filesystem;

// The system's log as this program sees it: what openlog and syslog were
// given, recorded in their place (the system's <syslog.h> is not included,
// so these are the only declarations here).
namespace {
struct Logged {
    std::string ident;
    int option = 0;
    int facility = 0;
    int priority = 0;
    std::string text;
};
std::vector<Logged> logged;
Logged opened;

void record(int priority, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    Logged entry = opened;
    entry.priority = priority;
    entry.text = text;
    logged.push_back(entry);
}
}  // namespace

extern "C" void openlog(const char* ident, int option, int facility) {
    opened = Logged{ident ? ident : "", option, facility, 0, ""};
}
extern "C" void closelog() { opened = Logged{}; }
extern "C" void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}
// The same call in a build with _FORTIFY_SOURCE.
extern "C" void __syslog_chk(int priority, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

namespace {

// Answers the instructions question, quits at the first move, leaves the
// top ten and declines the hall of fame.
constexpr const char* kQuickSession = "\rq\rn";

struct Planted {
    const char* name;
    bool month_change;  // HALLFAME.DAT is only written when a month begins
};

class PlantedSymlink : public ::testing::TestWithParam<Planted> {};

// Whatever name a link is planted under, its target is not touched, the
// link stays, the session ends normally, and a link under one of the
// game's own names is reported.
TEST_P(PlantedSymlink, TargetUnchangedAndReported) {
    const Planted& c = GetParam();
    GameDir dir;
    FakePlatform fp;
    fp.clock.wall = testutil::local_noon(2026, 3, 12);
    const std::string outside = testutil::make_temp_dir();
    const std::string target = outside + "/victim";
    write_file(target, "precious\n");
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 100}}));
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(c.month_change ? 28 : 12));
    write_file(dir.file("TOPUSER.DAT"), "      February                Ann                                  100   \n");
    fs::remove(dir.file(c.name));
    fs::create_symlink(target, dir.file(c.name));

    ScriptedCaller caller(fp, kQuickSession);
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    EXPECT_EQ(read_file(target), "precious\n") << c.name;
    EXPECT_TRUE(fs::is_symlink(dir.file(c.name))) << c.name;
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
    if (std::string(c.name).find(".TMP") == std::string::npos) {
        EXPECT_NE(std::string(lintel::last_problem()).find(c.name), std::string::npos) << lintel::last_problem();
        EXPECT_NE(std::string(lintel::last_problem()).find("symlink"), std::string::npos) << lintel::last_problem();
    }
    for (const std::string& name : names_in(dir.path()))
        if (name != c.name) {
            EXPECT_EQ(name.find(".TMP"), std::string::npos) << "left behind: " << name;
        }
    fs::remove_all(outside);
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedSymlink,
                         ::testing::Values(Planted{"GORVEX2.TMP", false}, Planted{"GORDATE2.TMP", false},
                                           Planted{"TOPUSER.TMP", false}, Planted{"GORVEX2.DAT", false},
                                           Planted{"GORUSERS.DAT", false}, Planted{"TOPUSER.DAT", false},
                                           Planted{"HALLFAME.DAT", true}));

// A hard link planted under an appended name (where the system lets a user
// link to another's file) is not appended to.
TEST(PlantedHardLink, AppendedFileWithAnotherLinkIsLeftAlone) {
    GameDir dir;
    FakePlatform fp;
    const std::string outside = testutil::make_temp_dir();
    write_file(outside + "/victim", "precious\n");
    fs::create_hard_link(outside + "/victim", dir.file("GORUSERS.DAT"));
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    ScriptedCaller caller(fp, kQuickSession);
    std::set<std::string> problems;
    caller.watch([&] { problems.insert(lintel::last_problem()); });
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    EXPECT_EQ(read_file(outside + "/victim"), "precious\n");
    EXPECT_TRUE(
        problems.count("GORUSERS.DAT: has another hard link: this session is not counted against the daily limit"))
        << ::testing::PrintToString(problems);
    fs::remove_all(outside);
}

// A GORVEX.LCK link to a path that does not exist: the path stays missing.
TEST(PlantedSymlinkLock, LinkToAMissingPathMakesNoFile) {
    GameDir dir;
    FakePlatform fp;
    const std::string outside = testutil::make_temp_dir();
    fs::create_symlink(outside + "/made-by-the-door", dir.file("GORVEX.LCK"));
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    ScriptedCaller caller(fp, kQuickSession);
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    EXPECT_FALSE(fs::exists(outside + "/made-by-the-door"));
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Test Caller"}}));
    fs::remove_all(outside);
}

// Another user's 6777 table: the new file gets the permission bits only.
TEST(Permissions, OnlyTheNineBitsCarryOver) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 100}}));
    ASSERT_EQ(::chmod(dir.file("GORVEX2.DAT").c_str(), 06777), 0);
    ScriptedCaller caller(fp, kQuickSession);
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("GORVEX2.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))).size(), 2u);
}

// A damaged count: the players stored are the leading named slots, so a
// newcomer gets in and nobody is dropped; the repair is reported.
class DamagedCount : public ::testing::TestWithParam<int> {};

TEST_P(DamagedCount, RepairedFromTheNamedSlots) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    std::string image = table_image({{"Ann", 300}, {"Bob", 200}, {"Cy", 100}});
    const auto count = static_cast<uint16_t>(GetParam());
    image[7200] = static_cast<char>(count & 0xFF);
    image[7201] = static_cast<char>(count >> 8);
    write_file(dir.file("GORVEX2.DAT"), image);
    ScriptedCaller caller(fp, kQuickSession);
    EXPECT_EQ(testutil::run_session(fp, {"Newcomer"}), 10);
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))),
              (std::vector<Row>{{"Ann", 300}, {"Bob", 200}, {"Cy", 100}, {"Newcomer"}}));
    const std::string problem = lintel::last_problem();
    EXPECT_NE(problem.find("GORVEX2.DAT"), std::string::npos) << problem;
    EXPECT_NE(problem.find(std::to_string(GetParam())), std::string::npos) << problem;
    EXPECT_NE(problem.find("3 players"), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(Counts, DamagedCount, ::testing::Values(201, 32767, -1));

// Files copied from a DOS installation in lower case are read and written
// back under their own names; no upper-case twin appears.
TEST(LowerCaseFiles, ReadAndUpdatedInPlace) {
    GameDir dir;
    FakePlatform fp;
    fp.clock.wall = testutil::local_noon(2026, 3, 12);
    write_file(dir.file("gorvex.cfg"), "1\r\n1\r\n");
    write_file(dir.file("gorvex2.dat"), table_image({{"Ann", 100}}));
    write_file(dir.file("gordate2.dat"), testutil::date_image(12));
    write_file(dir.file("gorusers.dat"), "Ann\r\n1\r\n");
    write_file(dir.file("topuser.dat"),
               "      March                   Ann                                  100   \r\n");
    ScriptedCaller caller(fp, kQuickSession);
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    EXPECT_EQ(gorvex::t, 1) << "the settings were read";
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"gordate2.dat", "gorusers.dat", "gorvex.cfg", "gorvex2.dat", "topuser.dat"}));
    EXPECT_EQ(table_rows(read_file(dir.file("gorvex2.dat"))), (std::vector<Row>{{"Ann", 100}, {"Test Caller"}}));
    EXPECT_EQ(read_file(dir.file("gorusers.dat")), "Ann\r\n1\r\nTest Caller\n1\n");
    EXPECT_EQ(read_file(dir.file("topuser.dat")),
              "      March             Ann                                  100   \n");
}

// No lock to be had at all: nothing shared is written, and the sysop is told.
TEST(NoLock, NothingWrittenAndReported) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    const std::string table = table_image({{"Ann", 100}});
    write_file(dir.file("GORVEX2.DAT"), table);
    gorvex::fail_locks_for_testing(true);
    std::set<std::string> problems;
    ScriptedCaller caller(fp, kQuickSession);
    caller.watch([&] { problems.insert(lintel::last_problem()); });
    const int level = testutil::run_session(fp, {});
    EXPECT_EQ(level, 10);
    {
        gorvex::fail_locks_for_testing(true);  // reported once a run: once more here
        gorvex::DirLock lock;
        EXPECT_FALSE(lock.held());
        EXPECT_STREQ(lintel::last_problem(),
                     "The game directory could not be locked (directory: Operation not permitted; "
                     "GORVEX.LCK: Operation not permitted): the shared files are not written");
    }
    gorvex::fail_locks_for_testing(false);
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")), table);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"GORVEX.CFG", "GORVEX2.DAT"}));
    EXPECT_TRUE(
        problems.count("GORUSERS.DAT not written, the game directory is not locked: this session is not "
                       "counted against the daily limit"))
        << ::testing::PrintToString(problems);
}

// Any local user who can read the game directory can hold a lock on it, or
// a read lock on a readable GORVEX.LCK, for as long as they like. The door
// waits a bounded time and goes on: the directory's lock held elsewhere
// means the session's result is kept for later in PENDING, and the next
// holder of the lock applies it; GORVEX.LCK held elsewhere leaves the
// directory's own lock, which is enough.
TEST(LockHeldElsewhere, TheDirectoryTheResultKeptAndAppliedLater) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    const std::string table = table_image({{"Ann", 100}});
    write_file(dir.file("GORVEX2.DAT"), table);
    // flock conflicts between open files, so one held here is held elsewhere.
    const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    gorvex::set_lock_wait_for_testing(100);
    logged.clear();
    ScriptedCaller caller(fp, kQuickSession);
    const int level = testutil::run_session(fp, {});
    EXPECT_EQ(level, 10);
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")), table);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"GORVEX.CFG", "GORVEX2.DAT", "PENDING"}));
    std::vector<std::string> problems;
    for (const Logged& entry : logged) problems.push_back(entry.text);
    ASSERT_EQ(problems.size(), 3u) << ::testing::PrintToString(problems);
    EXPECT_EQ(problems[0],
              "The game directory's lock has been held by another process for 1 s: what this session could not "
              "store is kept for later");
    const std::vector<std::string> kept = names_in(dir.file("PENDING"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(problems[1], "This session's daily count: held off by a lock: kept for later as PENDING/" + kept[0]);
    EXPECT_EQ(problems[2], "This session's row and points: held off by a lock: kept for later as PENDING/" + kept[1]);
    ::close(held);
    {
        gorvex::DirLock lock;  // let go: had again at once, and the results applied
        EXPECT_TRUE(lock.held());
    }
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Ann", 100}, {"Test Caller", 0}}));
    EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), "Test Caller\n1\n");
    EXPECT_TRUE(pending_left(dir.file("PENDING")).empty());
    gorvex::set_lock_wait_for_testing(20000);
}

TEST(LockHeldElsewhere, TheOldLockFileTheDirectoryLockIsEnough) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX.LCK"), "");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // fcntl locks do not conflict within a process: another one holds it.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(dir.file("GORVEX.LCK").c_str(), O_RDONLY);
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) _exit(1);
        ::pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    gorvex::set_lock_wait_for_testing(100);
    {
        gorvex::DirLock lock;
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(gorvex::write_whole_file("GORVEX2.DAT", "x", 1, false));
    }
    EXPECT_STREQ(lintel::last_problem(),
                 "GORVEX.LCK has been held by another process for 1 s: the game directory's own lock is used alone");
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")), "x");
    gorvex::set_lock_wait_for_testing(20000);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A report reaches syslog as the sysop sees it: facility LOG_USER, level
// err, the program's name as ident with its process id.
TEST(Reports, ReachSyslogWithTheProgramsName) {
    GameDir dir;
    FakePlatform fp;
    logged.clear();
    gorvex::fail_locks_for_testing(true);
    { gorvex::DirLock lock; }
    gorvex::fail_locks_for_testing(false);
    ASSERT_EQ(logged.size(), 1u);
    const Logged& entry = logged[0];
    EXPECT_EQ(entry.ident, program_invocation_short_name);
    EXPECT_EQ(entry.option, 0x01);      // LOG_PID
    EXPECT_EQ(entry.facility, 1 << 3);  // LOG_USER
    EXPECT_EQ(entry.priority, 3);       // LOG_ERR
    EXPECT_EQ(entry.text, lintel::last_problem());
    EXPECT_NE(entry.text.find("could not be locked"), std::string::npos) << entry.text;
}

// A game directory the door's user cannot write (as an ordinary user: root
// writes anywhere). The session still ends normally, every refused write is
// reported with its file and error, the sysop's status area shows it, and
// the caller sees none of it.
TEST(ReadOnlyDirectory, EveryLostWriteReported) {
    GameDir dir;
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    const std::string table = table_image({{"Ann", 100}});
    write_file(dir.file("GORVEX2.DAT"), table);
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(12));
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);

    // In a child, as nobody when the tests run as root.
    int status = 0;
    const std::string out = testutil::in_child(
        [] {
            if (::geteuid() == 0) {
                const passwd* nobody = ::getpwnam("nobody");
                if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                    ::setuid(nobody->pw_uid) != 0)
                    ::_exit(99);
            }
            FakePlatform fp;
            fp.clock.wall = testutil::local_noon(2026, 3, 12);
            std::set<std::string> problems;
            std::string status_row;
            ScriptedCaller caller(fp, kQuickSession, true);
            // Row 24 as the sysop sees it after the pass that took a new report.
            bool new_report = false;
            caller.watch([&] {
                const std::string now = lintel::last_problem();
                if (!now.empty() && problems.insert(now).second) {
                    new_report = true;
                } else if (new_report) {
                    status_row = row_text(24);
                    new_report = false;
                }
            });
            const int level = testutil::run_session(fp, {"Test Caller", true});
            problems.insert(lintel::last_problem());
            std::string out = std::to_string(level) + "\n" + status_row + "\n<caller>" + fp.serial.sent + "</caller>\n";
            for (const std::string& p : problems) out += "problem:" + p + "\n";
            return out;
        },
        status);
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "no unprivileged user to run as";

    EXPECT_EQ(out.substr(0, 3), "10\n") << out;
    for (const char* expected :
         {"problem:GORUSERS.DAT could not be opened (Permission denied): this session is not counted",
          "problem:TOPUSER.DAT could not get a temporary file (Permission denied): the month's leader is not updated",
          "problem:GORDATE2.DAT could not get a temporary file (Permission denied): the day of this session is not "
          "stored"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    const std::string status_row = out.substr(3, out.find('\n', 3) - 3);
    // The sysop's row 24 (the console here has no row below the screen).
    EXPECT_EQ(status_row, "TOPUSER.DAT could not get a temporary file (Permission denied): the month's lead") << out;
    const std::size_t from = out.find("<caller>");
    const std::string sent = out.substr(from, out.find("</caller>") - from);
    EXPECT_EQ(sent.find("Permission denied"), std::string::npos) << "the caller sees no report";
    EXPECT_NE(sent.find("Thanks For Playing Gorvex"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")), table);
}

}  // namespace
