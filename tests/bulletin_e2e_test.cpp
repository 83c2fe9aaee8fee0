// SPDX-License-Identifier: MIT
// The bulletins as a sysop meets them: the real gorvex plays a local
// session in tmux with GORVEX_BULLETINS set, the files appear in the
// directory after it, the scheduler's `gorvex --bulletin ans -` gives the
// same screen, and the ANSI bulletin shown on a real terminal (as a BBS
// sends it) reads as the door's own top-ten screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game_helpers.h"
#include "test_util.h"
#include "tmux_pane.h"

namespace fs = std::filesystem;

namespace {

class BulletinE2E : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        testutil::run({"tmux", "-V"}, &status);
        if (status != 0) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
        fs::create_directory(dir + "/node1");
        fs::create_directory(dir + "/bulletins");
        testutil::write_file(dir + "/node1/DOOR.SYS",
                             testutil::read_file(std::string(SOURCE_DIR) + "/sample/node1/DOOR.SYS"));
        testutil::write_file(dir + "/GORVEX.CFG", "5\n9\n");
        testutil::write_file(dir + "/GORVEX2.DAT",
                             testutil::table_image({{"Ann <b>", 300, 3, 0, 0}, {"Bob & Co", -100, 0, 1, 0}}));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir = testutil::make_temp_dir();
};

TEST_F(BulletinE2E, ASessionRewritesTheBulletinsThatATerminalShowsAsTheDoorsScreen) {
    testutil::TmuxPane door("bulletin", dir,
                            "env GORVEX_BULLETINS=bulletins TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    ASSERT_TRUE(door.wait_for("Do You Need Instructions? (y/N)")) << door.capture();
    door.keys("Enter");
    ASSERT_TRUE(door.wait_for("Your Move (1-9)")) << door.capture();
    door.literal("q");
    ASSERT_TRUE(door.wait_for("Press Any Key To Continue")) << door.capture();
    std::vector<std::string> top_ten;
    for (int row = 1; row <= 17; ++row) top_ten.push_back(door.row(row));
    ASSERT_EQ(top_ten[7].substr(0, 16), "      1. Ann <b>");
    door.literal(" ");
    ASSERT_TRUE(door.wait_for("Would You Like To See The Hall Of Fame? (Y/n)")) << door.capture();
    door.literal("n");
    ASSERT_TRUE(door.wait_dead()) << door.capture();
    EXPECT_EQ(door.exit_status(), "10\n");

    for (const char* name : {"GORVEX.ANS", "GORVEX.ASC", "gorvex.html"})
        EXPECT_TRUE(fs::exists(dir + "/bulletins/" + name)) << name;
    const std::string ans = testutil::read_file(dir + "/bulletins/GORVEX.ANS");
    EXPECT_EQ(testutil::run_shell("cd '" + dir + "' && '" + GORVEX_BINARY + "' --bulletin ans -"), ans)
        << "the scheduler's bulletin and the session's are the same";

    // A BBS sends the file's bytes to the caller's terminal (CP437 made
    // UTF-8 for this one); the screen then reads as the door's top ten.
    testutil::TmuxPane shown("shown", dir, "iconv -f CP437 -t UTF-8 bulletins/GORVEX.ANS; read x", 80, 24);
    ASSERT_TRUE(shown.wait_for("Hall Of Fame Players Of Gorvex")) << shown.capture();
    const std::string seen = shown.settled();
    for (int row = 1; row <= 17; ++row) EXPECT_EQ(shown.row(row), top_ten[row - 1]) << "row " << row << "\n" << seen;
    EXPECT_EQ(shown.row(21), "                No Hall Of Fame Players Yet!");
    EXPECT_EQ(shown.cursor(), "0,23\n") << "24 rows: nothing scrolled off the top";
}

}  // namespace
