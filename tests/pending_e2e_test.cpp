// SPDX-License-Identifier: MIT
// The real gorvex against the faults that used to lose a call: a door
// stopped inside its save while eight others finish, gorvex --maintain
// killed at random moments of its apply, file-size and descriptor limits,
// a root run followed by another user's door on a new day, a drop file the
// BBS replaced mid-call, and hang-up signals in the first milliseconds.
// Each remote caller is on a pty of its own (LINTEL_LINE), the sysop's
// screen headless.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dropfile_samples.h"
#include "game_helpers.h"
#include "pending.h"
#include "pty_util.h"
#include "test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testutil::names_in;
using testutil::pending_left;
using testutil::read_file;
using testutil::Row;
using testutil::write_file;

// A game directory with the sample settings and node directories.
struct Game {
    std::string path = testutil::make_temp_dir();
    Game() { fs::copy_file(std::string(SOURCE_DIR) + "/sample/GORVEX.CFG", path + "/GORVEX.CFG"); }
    ~Game() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // node<n>/DOOR.SYS for the remote caller "Caller<n>".
    std::string node(int n) const {
        const std::string dir = path + "/node" + std::to_string(n);
        fs::create_directories(dir);
        std::string text = samples::door_sys("COM1:", "38400");
        text.replace(text.find("Zaphod Beeblebrox"), 17, caller(n));
        write_file(dir + "/DOOR.SYS", text);
        return dir;
    }
    static std::string caller(int n) { return "Caller" + std::to_string(n); }
};

struct Limits {
    std::optional<rlimit> fsize, nofile;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::string errors = "/dev/null";  // where the door's standard error goes
};

std::vector<std::string> door_env(const std::string& line) {
    std::vector<std::string> env = {"LINTEL_LINE=" + line, "LINTEL_IGNORE_DCD=1", "LINTEL_MONITOR=off",
                                    "GORVEX_DIE=32767"};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("LINTEL_", 0) != 0 && v.rfind("GORVEX_", 0) != 0) env.push_back(v);
    }
    return env;
}

// Starts gorvex in the game directory for a node, the caller on `line`.
pid_t start_door(const Game& game, const std::string& node_dir, const std::string& line, const Limits& limits = {}) {
    std::vector<std::string> env = door_env(line);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string binary = GORVEX_BINARY;
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int in = ::open("/dev/null", O_RDWR);
    const int err = ::open(limits.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(in, 1);
    ::dup2(err, 2);
    if (in > 2) ::close(in);
    if (err > 2) ::close(err);
    if (::chdir(game.path.c_str()) != 0) ::_exit(97);
    if (limits.fsize) ::setrlimit(RLIMIT_FSIZE, &*limits.fsize);
    if (limits.nofile) ::setrlimit(RLIMIT_NOFILE, &*limits.nofile);
    if (limits.uid != static_cast<uid_t>(-1) &&
        (::setgroups(0, nullptr) != 0 || ::setgid(limits.gid) != 0 || ::setuid(limits.uid) != 0))
        ::_exit(96);
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(node_dir.c_str()), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(98);
}

int wait_exit(pid_t pid, int ms) {
    int status = -1;
    if (!testutil::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

// One game won, then a quit: 100 points and a win. Each key goes when the
// screen it answers has come; step() does one of them when it can.
struct Script {
    testutil::PtyCaller& caller;
    std::size_t seen_to = 0;
    std::size_t next = 0;
    struct Step {
        const char* until;
        const char* key;
    };
    static constexpr Step kSteps[] = {{"Do You Need Instructions?", "\r"},
                                      {"Your Move", "7"},
                                      {"Your Move", "8"},
                                      {"Your Move", "9"},
                                      {"Any Key", " "},
                                      {"Your Move", "q"},
                                      {"Press Any Key To Continue", " "},
                                      {"Hall Of Fame? (Y/n)", "n"}};
    bool done() const { return next == std::size(kSteps); }
    bool step() {
        if (done()) return false;
        const std::string seen = caller.seen();
        const std::size_t at = seen.find(kSteps[next].until, seen_to);
        if (at == std::string::npos) return false;
        seen_to = at + std::strlen(kSteps[next].until);
        caller.type(kSteps[next].key);
        ++next;
        return true;
    }
    bool run(int ms = 20000) {
        return testutil::wait_until(
            [&] {
                while (step()) {
                }
                return done();
            },
            ms);
    }
};

std::vector<Row> rows_of(const Game& game) {
    std::vector<Row> rows = testutil::table_rows(read_file(game.file("GORVEX2.DAT")));
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return rows;
}

int run_maintain(const Game& game) {
    pid_t pid = 0;
    const std::string binary = GORVEX_BINARY;
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--maintain"),
                    const_cast<char*>(game.path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    return wait_exit(pid, 60000);
}

// A door stopped (SIGSTOP) while it holds the game directory's lock in its
// last save; eight other callers finish meanwhile, each held off 20 s and
// keeping its result for later. When the stopped door goes on and the lock
// is next taken, every session is in the table exactly once.
TEST(HeldOff, EightDoorsFinishWhileOneIsStoppedInsideItsSave) {
    Game game;
    testutil::PtyCaller first;
    const pid_t stopped = start_door(game, game.node(1), first.device());
    Script script{first};
    ASSERT_TRUE(script.run()) << first.seen();
    // The farewell, then the save: caught holding the lock.
    const int dir = ::open(game.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    bool caught = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!caught && std::chrono::steady_clock::now() < until) {
        if (::flock(dir, LOCK_EX | LOCK_NB) == 0) {
            ::flock(dir, LOCK_UN);
            continue;
        }
        ::kill(stopped, SIGSTOP);
        int status = 0;
        ::waitpid(stopped, &status, WUNTRACED);
        if (::flock(dir, LOCK_EX | LOCK_NB) != 0) caught = true;  // stopped inside it
        else ::flock(dir, LOCK_UN), ::kill(stopped, SIGCONT);
    }
    ASSERT_TRUE(caught) << "the door never held the lock long enough to be stopped in it";

    std::vector<std::unique_ptr<testutil::PtyCaller>> callers;
    std::vector<Script> scripts;
    std::vector<pid_t> doors;
    for (int n = 2; n <= 9; ++n) callers.push_back(std::make_unique<testutil::PtyCaller>());
    for (int n = 2; n <= 9; ++n) {
        doors.push_back(start_door(game, game.node(n), callers[n - 2]->device()));
        scripts.push_back(Script{*callers[n - 2]});
    }
    EXPECT_TRUE(testutil::wait_until(
        [&] {
            bool all = true;
            for (Script& s : scripts) {
                while (s.step()) {
                }
                all = all && s.done();
            }
            return all;
        },
        60000));
    for (pid_t door : doors) {
        const int status = wait_exit(door, 60000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << "status " << status;
    }
    EXPECT_EQ(pending_left(game.file("PENDING")).size(), 16u) << "a daily count and a row each";
    ::kill(stopped, SIGCONT);
    const int status = wait_exit(stopped, 30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << "status " << status;
    ::close(dir);

    ASSERT_EQ(run_maintain(game), 0);
    std::vector<Row> expected;
    std::string counted;
    for (int n = 1; n <= 9; ++n) expected.push_back({Game::caller(n), 100, 1});
    EXPECT_EQ(rows_of(game), expected);
    const std::string users = read_file(game.file("GORUSERS.DAT"));
    for (int n = 1; n <= 9; ++n) EXPECT_NE(users.find(Game::caller(n) + "\n1\n"), std::string::npos) << users;
    EXPECT_EQ(std::count(users.begin(), users.end(), '\n'), 18) << users;
    EXPECT_TRUE(pending_left(game.file("PENDING")).empty());
}

// 1,000 results waiting; gorvex --maintain killed (SIGKILL) at a random
// moment of its apply, then run again to the end: no result lost, none
// counted twice.
TEST(HeldOff, MaintainKilledAtRandomMomentsLosesAndDoublesNothing) {
    Game templ;
    constexpr int kResults = 1000, kNames = 40;
    {
        testutil::GameDir in;  // keep_for_later writes into the current directory
        write_file(in.file("GORDATE2.DAT"), testutil::date_image(12));
        for (int i = 0; i < kResults; ++i) {
            gorvex::PendingResult r;
            r.month = 5;
            r.day = 12;
            r.base_day = 12;
            r.count = r.slot = true;
            r.score = 100;
            r.wins = 1;
            std::snprintf(r.name, sizeof r.name, "P%02d", i % kNames);
            ASSERT_TRUE(gorvex::keep_for_later(r, "A test's result"));
        }
        fs::copy(in.path(), templ.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::mt19937 random(24);
    int mid_apply = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Game game;
        fs::copy(templ.path, game.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (int kill = 0; kill < 3; ++kill) {
            pid_t pid = 0;
            const std::string binary = GORVEX_BINARY;
            char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--maintain"),
                            const_cast<char*>(game.path.c_str()), nullptr};
            ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (WIFSIGNALED(status) && fs::exists(game.file("PENDING/JOURNAL.DAT"))) ++mid_apply;
        }
        ASSERT_EQ(run_maintain(game), 0);
        const std::vector<Row> rows = rows_of(game);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kNames));
        for (const Row& row : rows) EXPECT_EQ(row, (Row{row.name, 100 * kResults / kNames, kResults / kNames}));
        const std::string users = read_file(game.file("GORUSERS.DAT"));
        EXPECT_EQ(std::count(users.begin(), users.end(), '\n'), 2 * kResults);
        EXPECT_NE(users.find("P00\n25\n"), std::string::npos);
        EXPECT_EQ(users.find("P00\n26\n"), std::string::npos);
        EXPECT_TRUE(pending_left(game.file("PENDING")).empty());
    }
    std::printf("kills that left a journal to finish: %d of 36\n", mid_apply);
}

// Under a file-size limit smaller than the table the door is not killed by
// SIGXFSZ: the call ends normally, the old table whole, no temporary file.
TEST(Limits, AFileSizeLimitFailsTheWriteNotTheCall) {
    Game game;
    const std::string table = testutil::table_image({{"Ann", 100}});
    write_file(game.file("GORVEX2.DAT"), table);
    testutil::PtyCaller caller;
    Limits limits;
    limits.fsize = rlimit{4096, 4096};
    const pid_t pid = start_door(game, game.node(1), caller.device(), limits);
    Script script{caller};
    EXPECT_TRUE(script.run()) << caller.seen();
    const int status = wait_exit(pid, 30000);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 10);
    EXPECT_EQ(read_file(game.file("GORVEX2.DAT")), table);
    for (const std::string& name : names_in(game.path)) EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
    EXPECT_EQ(read_file(game.file("GORUSERS.DAT")), "Caller1\n1\n") << "the small files still written";
}

// Too few descriptors: raised where the hard limit allows, else the call
// is refused at once, with the reason on standard error, nothing written.
TEST(Limits, TooFewDescriptorsRaisedOrRefusedAtOnce) {
    Game game;
    const std::string node = game.node(1);
    const std::string door_sys = read_file(node + "/DOOR.SYS");
    testutil::PtyCaller caller;
    Limits refused;
    refused.nofile = rlimit{8, 8};
    refused.errors = game.file("errors.txt");
    int status = wait_exit(start_door(game, node, caller.device(), refused), 10000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string errors = read_file(game.file("errors.txt"));
    EXPECT_NE(errors.find("gorvex: too few file descriptors for a call:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("RLIMIT_NOFILE 8, hard limit 8"), std::string::npos) << errors;
    EXPECT_EQ(read_file(node + "/DOOR.SYS"), door_sys);
    EXPECT_EQ(names_in(game.path), (std::vector<std::string>{"GORVEX.CFG", "errors.txt", "node1"}));

    for (rlim_t soft : {5, 8, 12}) {
        SCOPED_TRACE("soft limit " + std::to_string(soft));
        testutil::PtyCaller raised_caller;
        Limits raised;
        raised.nofile = rlimit{soft, 4096};
        fs::remove(game.file("GORUSERS.DAT"));
        const pid_t pid = start_door(game, node, raised_caller.device(), raised);
        Script script{raised_caller};
        EXPECT_TRUE(script.run()) << raised_caller.seen();
        status = wait_exit(pid, 30000);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 10);
        EXPECT_EQ(read_file(game.file("GORUSERS.DAT")), "Caller1\n1\n");
    }
}

// The machine's doors run as the BBS's user; the sysop runs one as root on
// a new day. GORUSERS.DAT, deleted by the day test and made afresh by root,
// stays the BBS user's, whose door then counts its session.
TEST(Ownership, ARootDoorThenTheBbsUsersDoorOnANewDay) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test plays root, then another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody to play the BBS's user";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    {
        const pid_t probe = ::fork();
        if (probe == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
            ::_exit(::access(GORVEX_BINARY, X_OK) == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(probe, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            GTEST_SKIP() << "user nobody cannot run " << GORVEX_BINARY << " (a directory above it is closed)";
    }
    Game game;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Yesterday's day, or on the 1st a day that starts a new month: either
    // way GORUSERS.DAT goes.
    write_file(game.file("GORDATE2.DAT"),
               testutil::date_image(static_cast<int16_t>(local.tm_mday > 1 ? local.tm_mday - 1 : 28)));
    write_file(game.file("GORUSERS.DAT"), "Old Caller\n1\n");
    for (int n = 1; n <= 2; ++n) game.node(n);
    for (const auto& e : fs::recursive_directory_iterator(game.path)) ASSERT_EQ(::chown(e.path().c_str(), uid, gid), 0);
    ASSERT_EQ(::chown(game.path.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(game.path.c_str(), 0775), 0);
    ASSERT_EQ(::chmod(game.file("GORUSERS.DAT").c_str(), 0664), 0);

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n == 1 ? "root" : "nobody");
        testutil::PtyCaller caller;
        ASSERT_EQ(::chown(caller.device().c_str(), uid, gid), 0);
        Limits as;
        if (n == 2) {
            as.uid = uid;
            as.gid = gid;
        }
        const pid_t pid = start_door(game, game.path + "/node" + std::to_string(n), caller.device(), as);
        Script script{caller};
        EXPECT_TRUE(script.run()) << caller.seen();
        const int status = wait_exit(pid, 30000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 10);
    }
    EXPECT_EQ(read_file(game.file("GORUSERS.DAT")), "Caller1\n1\nCaller2\n1\n");
    for (const char* name : {"GORUSERS.DAT", "GORVEX2.DAT", "GORDATE2.DAT", "TOPUSER.DAT"}) {
        struct stat st {};
        ASSERT_EQ(::stat(game.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, uid) << name;
    }
    EXPECT_EQ(rows_of(game), (std::vector<Row>{{"Caller1", 100, 1}, {"Caller2", 100, 1}}));
}

// The BBS replaces the drop file while the call runs: its file stays as
// the BBS left it.
TEST(DropFile, ReplacedByTheBbsMidCallIsKept) {
    Game game;
    const std::string node = game.node(1);
    testutil::PtyCaller caller;
    const pid_t pid = start_door(game, node, caller.device());
    ASSERT_TRUE(testutil::wait_until(
        [&] { return caller.seen().find("Do You Need Instructions?") != std::string::npos; }, 10000));
    const std::string newer = samples::door_sys("COM1:", "38400", "55");
    write_file(node + "/new", newer);
    fs::rename(node + "/new", node + "/DOOR.SYS");
    Script script{caller};
    EXPECT_TRUE(script.run()) << caller.seen();
    const int status = wait_exit(pid, 30000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10);
    EXPECT_EQ(read_file(node + "/DOOR.SYS"), newer);
    EXPECT_EQ(rows_of(game), (std::vector<Row>{{"Caller1", 100, 1}})) << "the game's own files as ever";
}

// SIGHUP or SIGTERM from 0 to 3 ms after exec, 20 times each: what ends
// the door by the signal's default action is only the time before its
// first instruction runs, while the kernel and the dynamic loader load it
// (printed here; bench/startup_signal_bench measures it); every door that
// runs ends with level 1, and never with the day written but the drop
// file not.
TEST(EarlySignals, LevelOneAndAllOrNothingWritten) {
    const std::string binary = GORVEX_BINARY;
    std::map<int, int> deaths;
    int half = 0, levels_other = 0;
    for (int delay_us : {0, 250, 500, 1000, 1500, 2000, 3000}) {
        for (int sig : {SIGHUP, SIGTERM}) {
            for (int trial = 0; trial < 20; ++trial) {
                Game game;
                const std::string node = game.node(1);
                // The BBS's file an hour old: a write-back makes it new.
                const auto old = fs::last_write_time(node + "/DOOR.SYS") - std::chrono::hours(1);
                fs::last_write_time(node + "/DOOR.SYS", old);
                testutil::PtyCaller caller;
                std::vector<std::string> env = door_env(caller.device());
                std::vector<char*> envp;
                for (std::string& e : env) envp.push_back(e.data());
                envp.push_back(nullptr);
                char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("node1"), nullptr};
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addchdir_np(&actions, game.path.c_str());
                pid_t pid = 0;
                // Returns once the child has exec'd.
                ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()), 0);
                posix_spawn_file_actions_destroy(&actions);
                if (delay_us) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
                ::kill(pid, sig);
                const int status = wait_exit(pid, 20000);
                ASSERT_NE(status, -1) << "the door went on after the signal";
                if (WIFSIGNALED(status)) {
                    ++deaths[delay_us];
                    continue;
                }
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) ++levels_other;
                const bool day_written = fs::exists(game.file("GORDATE2.DAT"));
                const bool written_back = fs::last_write_time(node + "/DOOR.SYS") != old;
                if (day_written && !written_back) ++half;
            }
        }
    }
    for (const auto& [delay, n] : deaths) std::printf("signal deaths %d us after exec: %d of 40\n", delay, n);
    EXPECT_EQ(half, 0) << "the day written, the drop file not";
    EXPECT_EQ(levels_other, 0);
    // How soon the handlers are in is a measurement (bench/startup_signal_bench),
    // not a condition: a busy or sanitised build may still be starting at 3 ms.
    // A signal once the door is up is the hang-up tests' to check.
}

}  // namespace
