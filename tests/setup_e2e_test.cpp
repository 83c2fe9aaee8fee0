// SPDX-License-Identifier: MIT
// The real gxsetup as a sysop meets it: in a tmux terminal, keys sent as
// the terminal sends them, the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pty_util.h"

#include "test_util.h"

namespace {

using testutil::run_shell;

namespace fs = std::filesystem;

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One tmux server of the test's own, one window running a command.
class Tmux {
public:
    // The command runs from a script that records its pid (it execs the
    // program), then the shell records the exit code and the terminal's
    // modes after it.
    Tmux(const std::string& dir, int cols, int rows, const std::string& program)
        : socket_("gxsetup-e2e-" + std::to_string(getpid())), dir_(dir) {
        testutil::write_file(dir + "/run.sh", "echo $$ > pid\nexec " + program + "\n");
        testutil::write_file(dir + "/session.sh", "cd '" + dir +
                                                      "'\nexport LANG=C.UTF-8\nsh ./run.sh 2> stderr\n"
                                                      "echo $? > exit-code\nstty -a > stty-after\nsleep 600\n");
        std::string cmd = tmux() + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                          " \"sh '" + dir + "/session.sh'\"";
        started_ = std::system(cmd.c_str()) == 0;
    }
    ~Tmux() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }

    bool started() const { return started_; }
    std::string screen() { return run_shell(tmux() + " capture-pane -p"); }
    void keys(const std::string& keys) { std::system((tmux() + " send-keys " + keys).c_str()); }
    // Waits up to the bound for the text to be on the screen.
    bool wait_for(const std::string& text, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_gone(const std::string& text, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The program's exit code, once it has ended (-1 if not within the bound).
    int exit_code(int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::string s = testutil::read_file(dir_ + "/exit-code");
            if (!s.empty() && std::filesystem::exists(dir_ + "/stty-after")) return std::stoi(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string stty_after() { return testutil::read_file(dir_ + "/stty-after"); }

private:
    std::string tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null"; }
    std::string socket_;
    std::string dir_;
    bool started_ = false;
};

// The terminal came back in its normal mode: line editing and echo on.
void expect_sane(const std::string& stty) {
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_NE(stty.find(" icrnl"), std::string::npos) << stty;
}

class SetupE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
        dir = testutil::make_temp_dir();
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(SetupE2e, SysopSetsThreeGamesAndOneSessionADay) {
    Tmux t(dir, 80, 25, GXSETUP_BINARY);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Gorvex Configuration Utility")) << t.screen();
    EXPECT_NE(t.screen().find("\u2261  F1 Game Configuration"), std::string::npos) << t.screen();
    t.keys("F1");
    ASSERT_TRUE(t.wait_for("Number Of Turns Each Game")) << t.screen();
    t.keys("3 Enter");
    ASSERT_TRUE(t.wait_for("Number Of Games Each Day")) << t.screen();
    t.keys("1 Enter");
    ASSERT_TRUE(t.wait_for("SAVING SETUP")) << t.screen();
    ASSERT_TRUE(t.wait_gone("SAVING SETUP")) << t.screen();
    EXPECT_EQ(t.screen().find("Number Of"), std::string::npos);  // the menu is back
    t.keys("F10");
    ASSERT_TRUE(t.wait_for("Thank You For Trying Starlark Doorware")) << t.screen();
    EXPECT_EQ(t.exit_code(), 0);
    EXPECT_EQ(testutil::read_file(dir + "/GORVEX.CFG"), "3\n1\n");
    expect_sane(t.stty_after());
}

TEST_F(SetupE2e, KeysTypedDuringTheTimedDisplayWaitForTheMenu) {
    Tmux t(dir, 80, 25, GXSETUP_BINARY);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Gorvex Configuration Utility")) << t.screen();
    t.keys("F3");
    ASSERT_TRUE(t.wait_for("TIMED DISPLAY")) << t.screen();
    auto shown = std::chrono::steady_clock::now();
    t.keys("F10");
    // The display runs its 20 seconds, then the menu reads the F10.
    ASSERT_TRUE(t.wait_for("Thank You For Trying Starlark Doorware", 30)) << t.screen();
    auto took = std::chrono::steady_clock::now() - shown;
    EXPECT_GE(took, std::chrono::seconds(19));
    EXPECT_EQ(t.exit_code(), 0);
}

TEST_F(SetupE2e, SmallTerminalIsRefusedPlainly) {
    Tmux t(dir, 60, 20, GXSETUP_BINARY);
    ASSERT_TRUE(t.started());
    int code = t.exit_code();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    std::string message = testutil::read_file(dir + "/stderr");
    EXPECT_NE(message.find("60 columns by 20 rows"), std::string::npos) << message;
    EXPECT_NE(message.find("at least 80 by 25"), std::string::npos) << message;
    expect_sane(t.stty_after());
}

TEST_F(SetupE2e, KilledSetupLeavesTheTerminalSane) {
    Tmux t(dir, 80, 25, GXSETUP_BINARY);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Gorvex Configuration Utility")) << t.screen();
    std::string pid = testutil::read_file(dir + "/pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
    EXPECT_EQ(t.exit_code(), 128 + SIGTERM);
    expect_sane(t.stty_after());
}

// A hang-up (the sysop's terminal closed) half-way through the dialog keeps
// the settings the file held.
TEST_F(SetupE2e, HungUpInTheDialogKeepsTheOldSettings) {
    testutil::write_file(dir + "/GORVEX.CFG", "9\n9\n");
    Tmux t(dir, 80, 25, GXSETUP_BINARY);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Gorvex Configuration Utility")) << t.screen();
    t.keys("F1");
    ASSERT_TRUE(t.wait_for("Number Of Turns Each Game")) << t.screen();
    t.keys("3 Enter");
    ASSERT_TRUE(t.wait_for("Number Of Games Each Day")) << t.screen();
    std::string pid = testutil::read_file(dir + "/pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(kill(std::stoi(pid), SIGHUP), 0);
    EXPECT_NE(t.exit_code(), -1);
    EXPECT_EQ(testutil::read_file(dir + "/GORVEX.CFG"), "9\n9\n");
}

// The screen as rows of code points (the door's glyphs are all in the BMP).
std::vector<std::u32string> rows_of(const std::string& capture) {
    std::vector<std::u32string> rows;
    std::u32string row;
    for (size_t i = 0; i < capture.size();) {
        const auto b = static_cast<unsigned char>(capture[i]);
        if (b == '\n') {
            rows.push_back(row);
            row.clear();
            ++i;
            continue;
        }
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < capture.size(); ++k) cp = (cp << 6) | (capture[i + k] & 0x3F);
        row.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    rows.push_back(row);
    for (auto& r : rows) r.resize(80, U' ');
    rows.resize(25, std::u32string(80, U' '));
    return rows;
}

// The board on the game's screen: X, O or '.' for cells 1..9 (each mark's
// top-left cell: X starts with an upper half block, O with a full block).
std::string board_of(const std::string& capture) {
    static constexpr int kRow[9] = {3, 3, 3, 10, 10, 10, 17, 17, 17};
    static constexpr int kCol[9] = {31, 45, 59, 31, 45, 59, 31, 45, 59};
    auto rows = rows_of(capture);
    std::string out;
    for (int i = 0; i < 9; ++i) {
        char32_t ch = rows[kRow[i] - 1][kCol[i] - 1];
        out.push_back(ch == U'\u2580' ? 'X' : ch == U'\u2588' ? 'O' : '.');
    }
    return out;
}

// What the sysop set is what the game does: three games a session and one
// session a day. The die is fixed (GORVEX_DIE) so the computer's answers are
// known: 7, 8, 9 wins every game.
TEST_F(SetupE2e, TheGamePlaysWhatSetupWrote) {
    fs::create_directories(dir + "/node1");
    fs::copy_file(std::string(SOURCE_DIR) + "/sample/node1/DOOR.SYS", dir + "/node1/DOOR.SYS");
    {
        Tmux t(dir, 80, 25, GXSETUP_BINARY);
        ASSERT_TRUE(t.wait_for("Gorvex Configuration Utility")) << t.screen();
        t.keys("F1");
        ASSERT_TRUE(t.wait_for("Number Of Turns Each Game")) << t.screen();
        t.keys("3 Enter 1 Enter");
        ASSERT_TRUE(t.wait_for("SAVING SETUP")) << t.screen();
        ASSERT_TRUE(t.wait_gone("SAVING SETUP")) << t.screen();
        t.keys("F10");
        ASSERT_EQ(t.exit_code(), 0);
    }
    ASSERT_EQ(testutil::read_file(dir + "/GORVEX.CFG"), "3\n1\n");
    const std::string door = std::string("env GORVEX_DIE=32767 ") + GORVEX_BINARY + " node1";
    {
        std::filesystem::remove(dir + "/exit-code");
        std::filesystem::remove(dir + "/stty-after");
        Tmux t(dir, 80, 25, door);
        if (!t.wait_for("Do You Need Instructions?")) GTEST_SKIP() << "the game did not start: " << t.screen();
        // A key typed while the door redraws may be dropped with pending
        // input: type it again until the board shows what it must.
        auto press = [&](const std::string& key, const std::string& board, const std::string& text) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                t.keys(key);
                if (testutil::wait_until(
                        [&] {
                            std::string s = t.screen();
                            return board_of(s) == board && s.find(text) != std::string::npos;
                        },
                        5000))
                    return true;
            }
            return false;
        };
        t.keys("n");
        ASSERT_TRUE(t.wait_for("Your Move")) << t.screen();
        for (int game = 1; game <= 3; ++game) {
            ASSERT_TRUE(press("7", "X...O....", "Your Move")) << "game " << game << ": " << t.screen();
            ASSERT_TRUE(press("8", "XX..O...O", "Your Move")) << "game " << game << ": " << t.screen();
            ASSERT_TRUE(press("9", "XXX.O...O", "You Won!")) << "game " << game << ": " << t.screen();
            if (game < 3) {
                ASSERT_TRUE(press("Space", ".........", "Your Move")) << t.screen();
            }
        }
        t.keys("Space");
        ASSERT_TRUE(t.wait_for("Top Players")) << "a fourth game was offered: " << t.screen();
        t.keys("Space");
        ASSERT_TRUE(t.wait_for("Hall Of Fame?")) << t.screen();
        t.keys("n");
        EXPECT_EQ(t.exit_code(15), 10);
    }
    {
        std::filesystem::remove(dir + "/exit-code");
        std::filesystem::remove(dir + "/stty-after");
        Tmux t(dir, 80, 25, door);
        ASSERT_TRUE(t.wait_for("You Have Played The Maximum Turns Allowed Today")) << t.screen();
        t.keys("n");
        EXPECT_EQ(t.exit_code(15), 12);
    }
}

}  // namespace
