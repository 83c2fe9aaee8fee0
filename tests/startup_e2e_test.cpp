// SPDX-License-Identifier: MIT
// The real gorvex binary starting up as a sysop meets it: a local DOOR.SYS
// call shows the door and its status line on a real terminal (tmux) and
// hands back a rewritten DOOR.SYS; an empty node directory and a remote call
// without a line end at once with their critical error and level 0, and on
// a terminal the message stays readable after the screen is given back.
// The node directory as BBSes give it: a path longer than the record holds,
// the drop file's own path, DORINFOn.DEF of other nodes, and each door's
// node in the sysop monitor's list. A game directory with planted symlinks
// and a damaged table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dropfile_samples.h"
#include "game_helpers.h"
#include "pty_util.h"
#include "test_util.h"
#include "tmux_pane.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    std::string out;
    int status = -1;
};

// Runs a program in a directory with no standard input; its standard
// output and wait status.
Result run(const std::vector<std::string>& argv, const std::string& directory = ".") {
    Result r;
    r.out = testutil::run(argv, &r.status, directory);
    return r;
}

bool have_tmux() { return run({"tmux", "-V"}).status == 0; }

// A short call through the real binary: no instructions, quit at the first
// move, past the top ten, no hall of fame. Each screen is waited for up to
// `ms`.
void quit_at_first_move(testutil::TmuxPane& pane, int ms = 10000) {
    ASSERT_TRUE(pane.wait_for("Do You Need Instructions?", ms)) << pane.capture();
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("Your Move", ms)) << pane.capture();
    pane.keys("q");
    ASSERT_TRUE(pane.wait_for("Press Any Key To Continue", ms)) << pane.capture();
    pane.keys("Space");
    ASSERT_TRUE(pane.wait_for("Hall Of Fame? (Y/n)", ms)) << pane.capture();
    pane.keys("n");
}

// A game directory with the sample settings and an empty node1.
struct GameDir {
    std::string path = testutil::make_temp_dir();
    GameDir() {
        fs::create_directory(path + "/node1");
        fs::copy_file(std::string(SOURCE_DIR) + "/sample/GORVEX.CFG", path + "/GORVEX.CFG");
    }
    ~GameDir() { fs::remove_all(path); }
    std::string node(const std::string& name) const { return path + "/node1/" + name; }
};

const std::string kMissing = "Critical Error [Lintel]: Door information file missing.\n\n";
const std::string kNoLine = "Critical Error [Lintel]: Fossil driver not installed.\n\n";

TEST(StartupE2E, EmptyNodeDirectoryEndsWithTheMissingFileError) {
    GameDir game;
    const Result r = run({GORVEX_BINARY, "node1"}, game.path);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.out, kMissing);
}

// What standard error tells the sysop: a node directory that is not there
// is named as missing (not its parent as the directory searched), an empty
// one as the directory with no drop file.
TEST(StartupE2E, AMissingNodeDirectoryIsNamedAsMissing) {
    GameDir game;
    struct Case {
        std::string path;
        std::string said;
    } cases[] = {
        {game.path + "/node7", "\"" + game.path + "/node7\" does not exist (no such node directory or drop file)"},
        {game.path + "/gone/node1", "\"" + game.path + "/gone/node1\" does not exist"},
        {game.path + "/node1/DOOR.SYS", "\"" + game.path + "/node1/DOOR.SYS\" does not exist"},
        {game.path + "/node1", "no drop file in the directory \"" + game.path + "/node1\""},
    };
    for (const Case& c : cases) {
        const Result r = run({"sh", "-c", "exec \"$0\" \"$1\" 2>&1", GORVEX_BINARY, c.path}, game.path);
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.path;
        EXPECT_EQ(r.out.rfind(kMissing, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Door information file missing. (" + c.said), std::string::npos) << r.out;
    }
}

// Junk where the drop file should be (16 KB of NULs read as a DOOR.SYS
// naming nobody): the critical error at level 0, the file left as it was,
// and no nameless player in the table.
TEST(StartupE2E, NulOnlyDropFileIsRefused) {
    GameDir game;
    const std::string junk(16384, '\0');
    testutil::write_file(game.node("DOOR.SYS"), junk);
    const Result r = run({GORVEX_BINARY, "node1"}, game.path);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.out, "Critical Error [Lintel]: Invalid door caller information file\n\n");
    EXPECT_EQ(testutil::read_file(game.node("DOOR.SYS")), junk);
    EXPECT_FALSE(fs::exists(game.path + "/GORVEX2.DAT"));
}

TEST(StartupE2E, RemoteCallWithoutALineEndsWithTheDriverError) {
    GameDir game;
    const std::string door_sys = samples::door_sys("COM1:", "38400");
    testutil::write_file(game.node("DOOR.SYS"), door_sys);
    const Result r = run({"env", "LINTEL_LINE=/dev/nonexistent%d", GORVEX_BINARY, "node1"}, game.path);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_NE(r.out.find(kNoLine), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), kNoLine.size())), kNoLine) << "the last thing said";
    EXPECT_EQ(testutil::read_file(game.node("DOOR.SYS")), door_sys) << "not written back";

    // On the sysop's terminal the screen was set up first: the message must
    // still be there once the terminal is given back.
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    testutil::TmuxPane pane(
        "startup", game.path,
        "env LINTEL_LINE=/dev/nonexistent%d TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    ASSERT_TRUE(pane.wait_dead()) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "0\n");
    EXPECT_TRUE(pane.wait_for("Critical Error [Lintel]: Fossil driver not installed.", 3000)) << pane.capture();
}

struct DoorRun {
    std::string out, err;
    int level = -1;  // -1: still running after the bound (then killed)
};

// The door in `directory` with standard input closed (`stdin_path` empty)
// or opened on a path, its output and errors collected, `keep` inherited
// at descriptor `keep_at`; waited for 10 s at most.
DoorRun run_door(const std::vector<std::string>& argv, const std::string& directory, const std::string& stdin_path,
                 int keep = -1, int keep_at = -1) {
    DoorRun r;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_path.empty()) posix_spawn_file_actions_addclose(&actions, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (keep >= 0) posix_spawn_file_actions_adddup2(&actions, keep, keep_at);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (rc == 0) {
        int status = 0;
        const bool ended = testutil::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (WIFEXITED(status)) {
            r.level = WEXITSTATUS(status);
        }
        r.out = testutil::read_bytes(out[0], 1 << 16, 1000);
        r.err = testutil::read_bytes(err[0], 1 << 16, 1000);
    }
    close(out[0]);
    close(err[0]);
    return r;
}

// A remote call with no caller's line: standard input closed (nothing the
// door opens may take its place), or /dev/null as a BBS leaves it when it
// hands the caller's socket over only on the command line (DOOR32.SYS of
// comm type 0, the socket's number as an argument, as WWIV's socket mode
// does). Each is refused at once: the critical error, its reason on
// standard error, level 0, nothing written back, nothing to the caller.
TEST(StartupE2E, ARemoteCallWithNoCallerOnItsLineIsRefusedAtOnce) {
    struct Case {
        const char* label;
        const char* stdin_path;  // "" closed
        bool door32;
        const char* why;
    };
    const Case cases[] = {
        {"standard input closed", "", false, "standard input was closed when the door started"},
        {"standard input /dev/null", "/dev/null", false, "standard input is /dev/null"},
        {"DOOR32.SYS of comm type 0, the socket on the command line", "/dev/null", true, "standard input is /dev/null"},
    };
    for (const Case& c : cases) {
        GameDir game;
        const std::string door_sys = samples::door_sys("COM1:", "38400");
        const std::string door32 = samples::door32_sys(0, 5);
        if (c.door32) testutil::write_file(game.node("DOOR32.SYS"), door32);
        else testutil::write_file(game.node("DOOR.SYS"), door_sys);
        int sv[2] = {-1, -1};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        const DoorRun r =
            c.door32
                ? run_door({"env", "-u", "LINTEL_LINE", GORVEX_BINARY, "node1", "5"}, game.path, c.stdin_path, sv[1], 5)
                : run_door({"env", "-u", "LINTEL_LINE", GORVEX_BINARY, "node1"}, game.path, c.stdin_path);
        close(sv[1]);
        EXPECT_EQ(r.level, 0) << c.label << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, kNoLine) << c.label;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.label << ": " << r.err;
        EXPECT_NE(r.err.find("no caller is there"), std::string::npos) << c.label << ": " << r.err;
        if (c.door32) {
            EXPECT_EQ(testutil::read_file(game.node("DOOR32.SYS")), door32);
            EXPECT_EQ(testutil::read_bytes(sv[0], 4096, 200), "") << "the caller's socket got something";
        } else {
            EXPECT_EQ(testutil::read_file(game.node("DOOR.SYS")), door_sys) << c.label << ": not written back";
        }
        close(sv[0]);
    }
}

// A hang-up or termination signal that is already there when the door
// starts (pending, as the BBS's own hang-up handling left it blocked) ends
// the door with error level 1, not by the signal, and writes nothing: no
// drop file back, no date test.
class EarlySignal : public ::testing::TestWithParam<int> {};

TEST_P(EarlySignal, EndsWithLevelOneWritingNothing) {
    GameDir game;
    const std::string door_sys = samples::door_sys("COM1:", "38400");
    testutil::write_file(game.node("DOOR.SYS"), door_sys);
    const std::string binary = GORVEX_BINARY;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, GetParam());
        sigprocmask(SIG_BLOCK, &set, nullptr);
        raise(GetParam());
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(game.path.c_str()) != 0) _exit(99);
        execl(binary.c_str(), binary.c_str(), "node1", static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    const bool ended = testutil::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the door went on as if no signal had come";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testutil::read_file(game.node("DOOR.SYS")), door_sys) << "nothing written back";
    EXPECT_FALSE(fs::exists(game.path + "/GORDATE2.DAT"));
    EXPECT_FALSE(fs::exists(game.path + "/GORVEX2.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EarlySignal, ::testing::Values(SIGHUP, SIGTERM));

TEST(StartupE2E, LocalDoorSysShowsTheDoorAndIsWrittenBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir game;
    testutil::write_file(game.node("door.sys"), samples::door_sys("COM0:", "38400", "90"));
    testutil::TmuxPane pane("startup", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    ASSERT_TRUE(pane.wait_for("[F9]=Help")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("Zaphod Beeblebrox of Betelgeuse at 0 BPS", 3000)) << pane.capture();
    EXPECT_TRUE(pane.wait_for("Security: 30", 3000)) << pane.capture();
    EXPECT_FALSE(pane.dead()) << "the door is running";

    // The sysop sends the caller back to the BBS: level 5, and the BBS's
    // door.sys (its own spelling) comes back as it was after a short call.
    pane.keys("M-d");
    ASSERT_TRUE(pane.wait_dead()) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "5\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(game.path + "/node1")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"door.sys"});
    EXPECT_EQ(testutil::read_file(game.node("door.sys")), samples::door_sys("COM0:", "38400", "90"));
}

// The 29-line long form (the transfers end it), with and without a final
// line end: the door plays, a short call gives the file back byte for byte,
// and two minutes from the sysop come back on line 19 with line 18's
// seconds, still 29 lines.
TEST(StartupE2E, ATwentyNineLineDoorSysPlaysAndComesBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    const std::vector<std::string> text = samples::door_sys_29("COM0:", "0");
    ASSERT_EQ(text.size(), 29u);
    auto file_of = [](const std::vector<std::string>& lines, bool final_end) {
        std::string out;
        for (const std::string& l : lines) out += l + "\r\n";
        if (!final_end) out.resize(out.size() - 2);
        return out;
    };
    for (const bool final_end : {true, false}) {
        const std::string label = final_end ? "with a final line end" : "without a final line end";
        GameDir game;
        const std::string file = file_of(text, final_end);
        testutil::write_file(game.node("DOOR.SYS"), file);
        {
            testutil::TmuxPane pane("startup", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
            ASSERT_TRUE(pane.wait_for("Zaphod Beeblebrox of Betelgeuse at 0 BPS")) << label << "\n" << pane.capture();
            ASSERT_TRUE(pane.wait_for("45 mins", 3000)) << pane.capture();
            pane.keys("M-d");
            ASSERT_TRUE(pane.wait_dead()) << pane.capture();
            EXPECT_EQ(pane.exit_status(), "5\n") << label;
            EXPECT_EQ(testutil::read_file(game.node("DOOR.SYS")), file) << label << ": a short call";
        }
        testutil::TmuxPane pane("startup", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
        ASSERT_TRUE(pane.wait_for("45 mins")) << label << "\n" << pane.capture();
        pane.keys({"Up", "Up"});
        ASSERT_TRUE(pane.wait_for("47 mins", 5000)) << pane.capture();
        pane.keys("M-d");
        ASSERT_TRUE(pane.wait_dead()) << pane.capture();
        EXPECT_EQ(pane.exit_status(), "5\n") << label;
        std::vector<std::string> expected = text;
        expected[17] = "2820";
        expected[18] = "47";
        EXPECT_EQ(testutil::read_file(game.node("DOOR.SYS")), file_of(expected, final_end)) << label;
    }
}

// A symbolic link planted under the drop file's name while the door runs
// is not followed when the call ends: its target stays as it was.
TEST(StartupE2E, APlantedSymlinkIsNotFollowedAtTheEnd) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir game;
    testutil::write_file(game.node("DOOR.SYS"), samples::door_sys("COM0:", "38400", "90"));
    const std::string target = game.path + "/precious";
    testutil::write_file(target, "the sysop's file\n");
    testutil::TmuxPane pane("startup", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    ASSERT_TRUE(pane.wait_for("[F9]=Help")) << pane.capture();
    fs::remove(game.node("DOOR.SYS"));
    fs::create_symlink(target, game.node("DOOR.SYS"));
    pane.keys("M-d");
    ASSERT_TRUE(pane.wait_dead()) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "5\n");
    EXPECT_EQ(testutil::read_file(target), "the sysop's file\n");
    EXPECT_TRUE(fs::is_symlink(game.node("DOOR.SYS")));
}

// A local long-form DOOR.SYS for the caller on the node.
std::string local_door_sys(const std::string& first_name, const std::string& node = "1") {
    std::string text = samples::door_sys("COM0:", "38400", "90");
    text.replace(text.find("Zaphod"), 6, first_name);
    text.replace(text.find("\r\n1\r\n"), 5, "\r\n" + node + "\r\n");  // line 4, the node
    return text;
}

void make_older(const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
}

// The door started locally in a tmux pane with these arguments: it must show
// `caller` on its status line (and `node` at column 70), then the sysop drops
// the caller to the BBS (level 5).
void play_local(const GameDir& game, const std::string& args, const std::string& caller, const std::string& node) {
    testutil::TmuxPane pane("startup", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' " + args);
    ASSERT_TRUE(pane.wait_for(caller + " of Betelgeuse at 0 BPS", 5000)) << args << "\n" << pane.capture();
    const std::string row = pane.row(24);
    EXPECT_EQ(row.size() >= 69 ? row.substr(69) : row, node) << args << ": " << row;
    pane.keys("M-d");
    ASSERT_TRUE(pane.wait_dead()) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "5\n") << args;
}

TEST(StartupE2E, APathLongerThanTheRecordOrADropFilesPathPlaysThatCallerAndWritesItBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    // 59 characters name the decoy; the whole 70 name the real node.
    const std::string decoy(59, 'n');
    const std::string real = decoy + std::string(11, 'x');
    struct Case {
        std::string arg;
        std::string read;    // the file that must be read and written back
        std::string beside;  // a file that a cut path or a directory would read
    };
    const Case cases[] = {
        {real, real + "/DOOR.SYS", decoy + "/DOOR.SYS"},
        {real + "/door.sys", real + "/DOOR.SYS", decoy + "/DOOR.SYS"},
        {"node1/DOOR.SYS", "node1/door.sys", "node1/CHAIN.TXT"},
    };
    for (const Case& c : cases) {
        GameDir game;
        fs::create_directory(game.path + "/" + decoy);
        fs::create_directory(game.path + "/" + real);
        const std::string ford = local_door_sys("Ford");
        testutil::write_file(game.path + "/" + c.read, ford);
        make_older(game.path + "/" + c.read);
        const std::string other = c.beside.ends_with("CHAIN.TXT") ? samples::chain_txt() : local_door_sys("Zaphod");
        testutil::write_file(game.path + "/" + c.beside, other);

        play_local(game, "'" + c.arg + "'", "Ford Beeblebrox", "[Node: 1]");
        const std::string after = testutil::read_file(game.path + "/" + c.read);
        // Written back (whole, as read): the stamp make_older put back is gone.
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(ford.begin(), ford.end(), '\n')) << c.arg;
        EXPECT_GT(fs::last_write_time(game.path + "/" + c.read),
                  fs::file_time_type::clock::now() - std::chrono::minutes(1))
            << c.arg << ": written back";
        EXPECT_NE(after.find("Ford Beeblebrox"), std::string::npos) << c.arg;
        EXPECT_EQ(testutil::read_file(game.path + "/" + c.beside), other) << c.arg << ": " << c.beside << " untouched";
    }
}

TEST(StartupE2E, DorinfoOfNodeTwoByTheOptionOrAloneInItsDirectory) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    const std::string arthur = samples::dorinfo("ARTHUR", "COM0", "0 BAUD,N,8,1");
    const std::string ford = samples::dorinfo("FORD", "COM0", "0 BAUD,N,8,1");
    for (const std::string args : {"--node 2 node1", "-n 2 node1", "node1"}) {
        GameDir game;
        if (args != "node1") testutil::write_file(game.node("DORINFO1.DEF"), arthur);
        testutil::write_file(game.node("DORINFO2.DEF"), ford);
        play_local(game, args, "Ford Beeblebrox", "[Node: 2]");
    }
}

TEST(StartupE2E, TheMonitorListsEachDoorOnItsOwnNode) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir game;
    // No number in the directories' names: the drop files say the node.
    std::vector<std::unique_ptr<testutil::TmuxPane>> doors;
    for (const std::string node : {"1", "2"}) {
        const std::string dir = game.path + "/line-" + (node == "1" ? "a" : "b");
        fs::create_directory(dir);
        testutil::write_file(dir + "/DOOR.SYS", local_door_sys(node == "1" ? "Arthur" : "Ford", node));
        doors.push_back(std::make_unique<testutil::TmuxPane>(
            "startup", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' '" + dir + "'"));
        ASSERT_TRUE(doors.back()->wait_for("[Node: " + node + "]", 5000)) << doors.back()->capture();
    }
    const std::string monitor = (fs::path(GXSETUP_BINARY).parent_path() / "lintel-monitor").string();
    std::string list;
    ASSERT_TRUE(testutil::wait_until(
        [&] {
            list = testutil::run({monitor, "--list", game.path + "/line-a", game.path + "/line-b"});
            return list.find("Ford") != std::string::npos && list.find("Arthur") != std::string::npos;
        },
        5000))
        << list;
    EXPECT_NE(list.find("\n   1  Arthur Beeblebrox"), std::string::npos) << list;
    EXPECT_NE(list.find("\n   2  Ford Beeblebrox"), std::string::npos) << list;
    for (auto& door : doors) {
        door->keys("M-d");
        EXPECT_TRUE(door->wait_dead()) << door->capture();
    }
}

// A game directory the door's user cannot write: the sysop sees why on the
// door's screen, on the row below the 25 when the terminal has one, else
// across the status line's row 24. As nobody when the tests run as root.
class ReadOnlyGameDir : public ::testing::TestWithParam<int> {};

TEST_P(ReadOnlyGameDir, SysopSeesTheReport) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    const int rows = GetParam();
    GameDir game;
    testutil::write_file(game.node("DOOR.SYS"), samples::door_sys("COM0:", "38400", "90"));
    fs::permissions(game.path + "/node1", fs::perms::all);
    fs::permissions(game.node("DOOR.SYS"), fs::perms::all);
    fs::permissions(game.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // As root the door runs as nobody, from a copy in a directory of its
    // own: the build's folder may be closed to other users.
    const bool as_nobody = geteuid() == 0;
    if (as_nobody && !testutil::others_can_reach(fs::path(game.path).parent_path()))
        GTEST_SKIP() << "the temporary directory is closed to other users, and the door runs as nobody here";
    testutil::OpenDir open;
    const std::string door = as_nobody ? open.program(GORVEX_BINARY) : std::string(GORVEX_BINARY);
    const std::string as = as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
    testutil::TmuxPane pane("readonly", game.path, "TERM=screen " + as + "'" + door + "' node1", 80, rows);
    // The last refusal before the first question: the new table.
    const std::string report = "GORVEX2.DAT could not get a temporary file (Permission denied)";
    pane.wait_for("Do You Need Instructions?");
    const int row = rows == 25 ? 24 : 26;
    const bool shown = testutil::wait_until([&] { return pane.row(row).rfind(report, 0) == 0; }, 5000);
    const std::string screen = pane.capture();
    pane.keys("M-d");
    pane.wait_dead();
    fs::permissions(game.path, fs::perms::owner_all);
    ASSERT_TRUE(shown) << screen;
    if (rows > 25) {
        EXPECT_NE(screen.find("Zaphod Beeblebrox of Betelgeuse"), std::string::npos) << "row 24 is the page's\n"
                                                                                     << screen;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadOnlyGameDir, ::testing::Values(25, 26));

// GORVEX.CFG as the old gxsetup left it after Esc, Enter, Enter: the sysop
// is told on the door's screen, with the file's path and the line, rather
// than left with a door that plays no games.
TEST(StartupE2E, ADamagedSettingsFileIsReportedOnTheSysopsScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir game;
    testutil::write_file(game.node("DOOR.SYS"), samples::door_sys("COM0:", "38400", "90"));
    testutil::write_file(game.path + "/GORVEX.CFG", "\x1b\n\n");
    testutil::TmuxPane pane("badcfg", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' node1", 80, 26);
    // As much of it as the row's 80 columns show.
    const std::string report =
        (fs::canonical(game.path).string() + "/GORVEX.CFG line 2 \"\" is not a number (sessions per day): read as 0")
            .substr(0, 80);
    const bool shown = testutil::wait_until([&] { return pane.row(26).rfind(report, 0) == 0; }, 10000);
    const std::string screen = pane.capture();
    pane.keys("M-d");
    pane.wait_dead();
    ASSERT_TRUE(shown) << screen;
}

// Files from a DOS installation in lower case: the table from an earlier
// session is read (the caller keeps a slot and points) and updated in
// place, and no upper-case file is made beside it.
TEST(GameFilesE2E, LowerCaseTableReadAndUpdatedInPlace) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir game;
    fs::rename(game.path + "/GORVEX.CFG", game.path + "/gorvex.cfg");
    testutil::write_file(game.path + "/gorvex2.dat",
                         testutil::table_image({{"Ann", 500, 5, 0, 0}, {"Zaphod Beeblebrox", 300, 3, 0, 0}}));
    testutil::write_file(game.node("DOOR.SYS"), samples::door_sys("COM0:", "38400", "90"));
    testutil::TmuxPane pane("lower", game.path,
                            "TERM=screen GORVEX_DIE=32767 '" + std::string(GORVEX_BINARY) + "' node1");
    ASSERT_TRUE(pane.wait_for("Do You Need Instructions?")) << pane.capture();
    EXPECT_EQ(pane.capture().find("GORVEX.CFG file is missing"), std::string::npos);
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("Your Move")) << pane.capture();
    for (const char* key : {"7", "8", "9"}) {
        pane.literal(key);
        pane.settled(1000);
    }
    ASSERT_TRUE(pane.wait_for("Any Key")) << pane.capture();
    pane.keys("Space");
    ASSERT_TRUE(pane.wait_for("Game:   2")) << pane.capture();
    pane.settled(1000);
    pane.keys("q");
    ASSERT_TRUE(pane.wait_for("Press Any Key To Continue")) << pane.capture();
    pane.keys("Space");
    ASSERT_TRUE(pane.wait_for("Hall Of Fame? (Y/n)")) << pane.capture();
    pane.keys("n");
    ASSERT_TRUE(pane.wait_dead(15000)) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "10\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(game.path))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"GORDATE2.DAT", "GORUSERS.DAT", "TOPUSER.DAT", "gorvex.cfg", "gorvex2.dat"}));
    EXPECT_EQ(testutil::table_rows(testutil::read_file(game.path + "/gorvex2.dat")),
              (std::vector<testutil::Row>{{"Ann", 500, 5, 0, 0}, {"Zaphod Beeblebrox", 400, 4, 0, 0}}));
}

// A game directory another local user has been at: symlinks planted under
// a file the door appends to and one it replaces, and a player count of
// 32767. The targets stay as they were, the links stay links, and the
// newcomer gets the fourth slot with the count mended.
TEST(GameFilesE2E, PlantedSymlinksAndADamagedCount) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir game;
    const std::string victim = game.path + "/node1/victim";
    testutil::write_file(victim, "precious\n");
    for (const char* name : {"GORUSERS.DAT", "TOPUSER.DAT"}) fs::create_symlink(victim, game.path + "/" + name);
    std::string table = testutil::table_image({{"Ann", 300}, {"Bob", 200}, {"Cy", 100}});
    table[7200] = '\xFF';
    table[7201] = '\x7F';
    testutil::write_file(game.path + "/GORVEX2.DAT", table);
    testutil::write_file(game.node("DOOR.SYS"), samples::door_sys("COM0:", "38400", "90"));
    testutil::TmuxPane pane("planted", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    quit_at_first_move(pane);
    ASSERT_TRUE(pane.wait_dead(15000)) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "10\n");
    EXPECT_EQ(testutil::read_file(victim), "precious\n");
    for (const char* name : {"GORUSERS.DAT", "TOPUSER.DAT"})
        EXPECT_TRUE(fs::is_symlink(game.path + "/" + name)) << name;
    const std::string stored = testutil::read_file(game.path + "/GORVEX2.DAT");
    ASSERT_EQ(stored.size(), table.size());
    EXPECT_EQ(stored.substr(7200, 2), std::string("\x04\x00", 2)) << "the count mended";
    EXPECT_EQ(testutil::table_rows(stored),
              (std::vector<testutil::Row>{{"Ann", 300}, {"Bob", 200}, {"Cy", 100}, {"Zaphod Beeblebrox"}}));
}

// Another local user keeps the game directory's lock. The door waits for it
// a bounded time, never for ever: the whole session is played, nothing
// shared is written, and the call ends as any other.
TEST(GameFilesE2E, ALockHeldElsewhereHangsNothing) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir game;
    const std::string table = testutil::table_image({{"Ann", 300}});
    testutil::write_file(game.path + "/GORVEX2.DAT", table);
    testutil::write_file(game.node("DOOR.SYS"), samples::door_sys("COM0:", "38400", "90"));
    const int held = ::open(game.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    testutil::TmuxPane pane("lockheld", game.path, "TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    quit_at_first_move(pane, 30000);
    const bool ended = pane.wait_dead(30000);
    ::close(held);
    ASSERT_TRUE(ended) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "10\n");
    EXPECT_EQ(testutil::read_file(game.path + "/GORVEX2.DAT"), table);
    EXPECT_FALSE(fs::exists(game.path + "/GORUSERS.DAT"));
}

}  // namespace
