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
        : socket_("gxsetup-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++servers_)), dir_(dir) {
        testutil::write_file(dir + "/run.sh", "echo $$ > pid\nexec " + program + "\n");
        testutil::write_file(dir + "/session.sh", "cd '" + dir +
                                                      "'\nexport LANG=C.UTF-8\nsh ./run.sh 2> stderr\n"
                                                      "echo $? > exit-code\nstty -a > stty-after.part\n"
                                                      "mv stty-after.part stty-after\nsleep 600\n");
        std::string cmd = tmux() + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                          " \"sh '" + dir + "/session.sh'\"";
        started_ = std::system(cmd.c_str()) == 0;
    }
    ~Tmux() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }

    bool started() const { return started_; }
    std::string screen() { return run_shell(tmux() + " capture-pane -p"); }
    void keys(const std::string& keys) { std::system((tmux() + " send-keys " + keys).c_str()); }
    // Waits up to the bound for the text to be on the screen. The bounds
    // are generous: a busy machine is slow, never wrong.
    bool wait_for(const std::string& text, int seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_gone(const std::string& text, int seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The program's exit code, once it has ended (-1 if not within the bound).
    int exit_code(int seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::string s = testutil::read_file(dir_ + "/exit-code");
            if (!s.empty() && std::filesystem::exists(dir_ + "/stty-after")) return std::stoi(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string stty_after() { return testutil::read_file(dir_ + "/stty-after"); }
    // The program's pid (run.sh execs it), 0 before it has started.
    int pid() {
        int found = 0;
        testutil::wait_until(
            [&] {
                const std::string text = testutil::read_file(dir_ + "/pid");
                if (text.empty() || text.back() != '\n') return false;
                found = std::stoi(text);
                return true;
            },
            30000);
        return found;
    }
    // Waits until the program waits for a key (its keys are read in poll),
    // then sends the key: none is lost to a flush of pending input.
    void key_when_waiting(const std::string& key) {
        testutil::asleep_in_poll(pid());
        keys(key);
    }

private:
    std::string tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null"; }
    // A server of its own for each terminal: a new one on the socket of one
    // still shutting down could join the old server.
    static inline int servers_ = 0;
    std::string socket_;
    std::string dir_;
    bool started_ = false;
};

// Waits (bounded) for a file to hold the bytes: what a program wrote is
// there for good, where a message it shows for two seconds can be missed
// by a slow look at the screen.
bool wait_for_file(const std::string& path, const std::string& bytes) {
    return testutil::wait_until([&] { return testutil::read_file(path) == bytes; }, 30000);
}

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
    ASSERT_TRUE(t.wait_for("Games Per Session (1-99) : 5")) << t.screen();
    ASSERT_TRUE(t.wait_for("Esc: leave, nothing saved")) << t.screen();
    t.keys("3 Enter");
    t.keys("1 Enter");
    ASSERT_TRUE(wait_for_file(dir + "/GORVEX.CFG", "3\n1\n")) << t.screen();
    ASSERT_TRUE(t.wait_gone("Games Per Session")) << t.screen();  // the menu is back
    // Reopened, the dialog shows what was saved; Esc leaves it unchanged.
    t.keys("F1");
    ASSERT_TRUE(t.wait_for("Games Per Session (1-99) : 3")) << t.screen();
    ASSERT_TRUE(t.wait_for("Sessions Per Day (1-99) : 1")) << t.screen();
    t.keys("7 Escape");
    ASSERT_TRUE(t.wait_gone("Games Per Session")) << t.screen();
    EXPECT_EQ(testutil::read_file(dir + "/GORVEX.CFG"), "3\n1\n");
    t.keys("F10");
    ASSERT_TRUE(t.wait_for("Thank You For Trying Starlark Doorware")) << t.screen();
    EXPECT_EQ(t.exit_code(), 0);
    EXPECT_EQ(testutil::read_file(dir + "/GORVEX.CFG"), "3\n1\n");
    expect_sane(t.stty_after());
}

// What broke the door before: Esc typed into a field, letters, Enter on
// nothing. Esc leaves at once and writes nothing; letters are not taken.
TEST_F(SetupE2e, EscAndLettersCannotBreakTheSettings) {
    testutil::write_file(dir + "/GORVEX.CFG", "5\n2\n");
    Tmux t(dir, 80, 25, GXSETUP_BINARY);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Gorvex Configuration Utility")) << t.screen();
    t.keys("F1");
    ASSERT_TRUE(t.wait_for("Games Per Session (1-99) : 5")) << t.screen();
    // Esc, then Enter twice as a sysop types them (an Esc with a key right
    // behind it is that key with Alt, as terminals send Alt).
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("Games Per Session")) << t.screen();
    t.keys("Enter Enter");
    EXPECT_EQ(testutil::read_file(dir + "/GORVEX.CFG"), "5\n2\n");
    t.keys("F1");
    ASSERT_TRUE(t.wait_for("Games Per Session (1-99) : 5")) << t.screen();
    t.keys("B a c k s p a c e");  // letters, one key each
    t.keys("BSpace x Enter 4 Enter 3 Enter");
    ASSERT_TRUE(wait_for_file(dir + "/GORVEX.CFG", "4\n3\n")) << t.screen();
    ASSERT_TRUE(t.wait_gone("Games Per Session")) << t.screen();
    t.keys("F10");
    EXPECT_EQ(t.exit_code(), 0);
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
    ASSERT_TRUE(t.wait_for("Thank You For Trying Starlark Doorware", 90)) << t.screen();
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
    ASSERT_TRUE(t.wait_for("Games Per Session (1-99) : 9")) << t.screen();
    t.keys("3 Enter");
    ASSERT_TRUE(t.wait_for("Games Per Session (1-99) : 3")) << t.screen();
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
        ASSERT_TRUE(t.wait_for("Games Per Session")) << t.screen();
        t.keys("3 Enter 1 Enter");
        ASSERT_TRUE(wait_for_file(dir + "/GORVEX.CFG", "3\n1\n")) << t.screen();
        ASSERT_TRUE(t.wait_gone("Games Per Session")) << t.screen();
        t.keys("F10");
        ASSERT_EQ(t.exit_code(), 0);
    }
    ASSERT_EQ(testutil::read_file(dir + "/GORVEX.CFG"), "3\n1\n");
    const std::string door = std::string("env GORVEX_DIE=32767 ") + GORVEX_BINARY + " node1";
    {
        for (const char* left : {"exit-code", "stty-after", "pid"}) std::filesystem::remove(dir + "/" + left);
        Tmux t(dir, 80, 25, door);
        ASSERT_TRUE(t.wait_for("Do You Need Instructions?")) << "the game did not start: " << t.screen();
        // Each key once, when the door waits for it (the door drops pending
        // input after drawing a prompt), then the board it must lead to.
        auto press = [&](const std::string& key, const std::string& board, const std::string& text) {
            t.key_when_waiting(key);
            return testutil::wait_until(
                [&] {
                    std::string s = t.screen();
                    return board_of(s) == board && s.find(text) != std::string::npos;
                },
                30000);
        };
        t.key_when_waiting("n");
        ASSERT_TRUE(t.wait_for("Your Move")) << t.screen();
        for (int game = 1; game <= 3; ++game) {
            ASSERT_TRUE(press("7", "X...O....", "Your Move")) << "game " << game << ": " << t.screen();
            ASSERT_TRUE(press("8", "XX..O...O", "Your Move")) << "game " << game << ": " << t.screen();
            ASSERT_TRUE(press("9", "XXX.O...O", "You Won!")) << "game " << game << ": " << t.screen();
            if (game < 3) {
                ASSERT_TRUE(press("Space", ".........", "Your Move")) << t.screen();
            }
        }
        t.key_when_waiting("Space");
        ASSERT_TRUE(t.wait_for("Top Players")) << "a fourth game was offered: " << t.screen();
        t.key_when_waiting("Space");
        ASSERT_TRUE(t.wait_for("Hall Of Fame?")) << t.screen();
        t.key_when_waiting("n");
        EXPECT_EQ(t.exit_code(60), 10);
    }
    {
        for (const char* left : {"exit-code", "stty-after", "pid"}) std::filesystem::remove(dir + "/" + left);
        Tmux t(dir, 80, 25, door);
        ASSERT_TRUE(t.wait_for("You Have Played The Maximum Turns Allowed Today")) << t.screen();
        t.key_when_waiting("n");
        EXPECT_EQ(t.exit_code(60), 12);
    }
}

}  // namespace
