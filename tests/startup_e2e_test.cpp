// The real gorvex binary starting up as a sysop meets it: a local DOOR.SYS
// call shows the door and its status line on a real terminal (tmux) and
// hands back a rewritten DOOR.SYS; an empty node directory and a remote call
// without a line end at once with their critical error and level 0, and on
// a terminal the message stays readable after the screen is given back.
// The node directory as BBSes give it: a path longer than the record holds,
// the drop file's own path, DORINFOn.DEF of other nodes, and each door's
// node in the sysop monitor's list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dropfile_samples.h"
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
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
        waitpid(pid, &r.status, 0);
    }
    close(out[0]);
    return r;
}

bool have_tmux() { return run({"tmux", "-V"}).status == 0; }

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
    testutil::TmuxPane pane("startup", game.path,
                            "env LINTEL_LINE=/dev/nonexistent%d TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    ASSERT_TRUE(pane.wait_dead()) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "0\n");
    EXPECT_TRUE(pane.wait_for("Critical Error [Lintel]: Fossil driver not installed.", 3000)) << pane.capture();
}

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
    // door.sys (its own spelling) comes back for a local call.
    pane.keys("M-d");
    ASSERT_TRUE(pane.wait_dead()) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "5\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(game.path + "/node1")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"door.sys"});
    const std::string after = testutil::read_file(game.node("door.sys"));
    EXPECT_EQ(after.rfind("COM0:\r\n38400\r\n8\r\n1\r\n0\r\n", 0), 0u) << after.substr(0, 40);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 29);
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
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 29) << c.arg << ": written back";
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

}  // namespace
