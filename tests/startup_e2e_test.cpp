// The real gorvex binary starting up as a sysop meets it: a local DOOR.SYS
// call shows the door and its status line on a real terminal (tmux) and
// hands back a rewritten DOOR.SYS; an empty node directory and a remote call
// without a line end at once with their critical error and level 0, and on
// a terminal the message stays readable after the screen is given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
    // door.sys (its own spelling) comes back as it was after a short call.
    pane.keys("M-d");
    ASSERT_TRUE(pane.wait_dead()) << pane.capture();
    EXPECT_EQ(pane.exit_status(), "5\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(game.path + "/node1")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"door.sys"});
    EXPECT_EQ(testutil::read_file(game.node("door.sys")), samples::door_sys("COM0:", "38400", "90"));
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

}  // namespace
