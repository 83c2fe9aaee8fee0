// SPDX-License-Identifier: MIT
// The sysop's shell key on the real door: gorvex runs in a tmux pane (the
// sysop's terminal) with the caller on a pty. Alt-J hands the terminal to a
// shell; afterwards the sysop's screen, status line, cursor and colour are
// as before, and what the caller typed meanwhile never reaches the door.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_util.h"
#include "test_util.h"
#include "tmux_pane.h"

extern char** environ;

namespace {

using testutil::run;
using testutil::utf8_decode;
using testutil::utf8_encode;

namespace fs = std::filesystem;

bool have_tmux() {
    int status = -1;
    run({"tmux", "-V"}, &status);
    return status == 0;
}

// The door in a private 80x25 tmux pane.
class Pane : public testutil::TmuxPane {
public:
    Pane(const std::string& directory, const std::string& command) : TmuxPane("shell", directory, command) {}
};

using Caller = testutil::PtyCaller;

// A game directory with its settings and a node directory with a drop file.
struct Node {
    std::string game = testutil::make_temp_dir();
    std::string node = game + "/node1";
    Node() {
        fs::create_directory(node);
        fs::copy_file(testutil::fixture("dropfiles/enigma-node1/DOOR.SYS"), node + "/DOOR.SYS");
        fs::copy_file(std::string(SOURCE_DIR) + "/sample/GORVEX.CFG", game + "/GORVEX.CFG");
    }
    ~Node() { fs::remove_all(game); }
};

const char kPrompt[] = "Do You Need Instructions? (y/N)";

// The door up on its first question, in the pane, with the caller on the pty.
struct Door {
    Node files;
    Caller caller;
    std::unique_ptr<Pane> pane;

    explicit Door(const std::string& shell) {
        const std::string command = "env -u COMSPEC SHELL='" + shell + "' LINTEL_LINE='" + caller.device() +
                                    "' LINTEL_IGNORE_DCD=1 TERM=screen '" + GORVEX_BINARY + "' node1";
        pane = std::make_unique<Pane>(files.game, command);
    }
    // Why the door cannot be used for the test, or "" when it is ready.
    std::string start() {
        if (!pane->wait_for(kPrompt)) {
            // Start-up needs the drop-file reader: without it the caller has
            // no time left and the door ends at once with error level 3.
            return pane->dead() ? "the door ended with status " + pane->exit_status() +
                                      " before its first question (start-up or drop-file reader not in place?)"
                                : "the door never showed its first question: " + pane->capture();
        }
        if (!testutil::wait_until([&] { return caller.seen().find(kPrompt) != std::string::npos; }, 5000))
            return "the caller on the pty never saw the first question (the door ran in local mode?)";
        return "";
    }
};

// Rows 1-23 of the door window after ASCII `text` is written at the cursor
// (CR, LF, printable characters; the window scrolls), and the new cursor.
struct Simulated {
    std::vector<std::string> rows;
    int x, y;  // 0-based, as tmux reports them
};
Simulated write_into_window(const std::vector<std::string>& captured, int x, int y, const std::string& text) {
    std::vector<std::u32string> rows;
    for (int r = 0; r < 23; ++r) {
        rows.push_back(utf8_decode(captured[r]));
        rows.back().resize(80, U' ');
    }
    for (char c : text) {
        if (c == '\r') {
            x = 0;
        } else if (c == '\n') {
            if (y == 22) {
                rows.erase(rows.begin());
                rows.push_back(std::u32string(80, U' '));
            } else {
                ++y;
            }
        } else {
            rows[y][x++] = static_cast<char32_t>(c);
        }
    }
    Simulated out{{}, x, y};
    for (std::u32string& r : rows) {
        r.erase(r.find_last_not_of(U' ') + 1);
        out.rows.push_back(utf8_encode(r));
    }
    return out;
}

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

const char kBefore[] = "\n\rPlease wait a moment...\n\r";
const char kAfter[] = "\n\r...Thanks for waiting\n\r\n\r";

// Checks the door as the sysop and the caller see it after the shell.
void expect_restored(Door& door, const std::vector<std::string>& before, const std::vector<std::string>& before_colours,
                     const std::string& before_cursor) {
    ASSERT_TRUE(door.pane->wait_for("...Thanks for waiting")) << door.pane->capture();
    door.pane->settled();
    const std::vector<std::string> after = door.pane->lines();
    const std::vector<std::string> after_colours = door.pane->lines(true);

    // The status line exactly as before, colours included.
    EXPECT_EQ(after_colours[23], before_colours[23]);
    EXPECT_EQ(after_colours[24], before_colours[24]);

    // The door window: what was there, plus the two texts written at the cursor.
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(before_cursor.c_str(), "%d,%d", &x, &y), 2);
    const Simulated want = write_into_window(before, x, y, std::string(kBefore) + kAfter);
    for (int row = 0; row < 23; ++row) EXPECT_EQ(trimmed(after[row]), want.rows[row]) << "row " << row + 1;
    EXPECT_EQ(door.pane->cursor(), std::to_string(want.x) + "," + std::to_string(want.y) + "\n");

    // The after-text comes in the door's colour from before the shell (the
    // prompt's), not the 07h the program ran in.
    auto colour_before = [](const std::string& line, const std::string& text) {
        const size_t at = line.find(text);
        const size_t esc = line.rfind('\x1b', at);
        return at == std::string::npos || esc == std::string::npos ? std::string("?")
                                                                   : line.substr(esc, line.find('m', esc) - esc + 1);
    };
    std::string prompt_colour, after_colour;
    for (const std::string& l : before_colours)
        if (l.find("Do You Need") != std::string::npos) prompt_colour = colour_before(l, "Do You Need");
    for (const std::string& l : after_colours)
        if (l.find("...Thanks") != std::string::npos) after_colour = colour_before(l, "...Thanks");
    EXPECT_NE(prompt_colour, "?");
    EXPECT_EQ(after_colour, prompt_colour);

    // The caller got the two texts and nothing in between: no redraw, no colour.
    EXPECT_TRUE(
        testutil::wait_until([&] { return door.caller.seen().find("Thanks for waiting") != std::string::npos; }));
    const std::string seen = door.caller.seen();
    const size_t from = seen.rfind("Please wait a moment...");
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(seen.substr(from), std::string("Please wait a moment...\n\r") + kAfter);
}

// What the caller typed during the shell is gone: the door still waits at
// its question, and the next key decides it.
void expect_caller_keys_dropped(Door& door) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(door.pane->capture().find("An exciting door game"), std::string::npos) << door.pane->capture();
    EXPECT_NE(door.pane->capture().find(kPrompt), std::string::npos);
    door.caller.type("n");
    EXPECT_TRUE(door.pane->wait_for("Score:")) << door.pane->capture();
    EXPECT_EQ(door.pane->capture().find("An exciting door game"), std::string::npos);
}

class ShellE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    }
};

TEST_F(ShellE2E, ScriptChangesDirectoryAndPrints) {
    Node dummy;  // a directory for the script's marks
    const std::string marks = dummy.game;
    const std::string script = marks + "/shell.sh";
    testutil::write_file(script,
                         "#!/bin/sh\n"
                         "cd /\n"
                         "echo \"the sysop's program ran in $(pwd)\"\n"
                         ": > '" +
                             marks +
                             "/started'\n"
                             "i=0\n"
                             "while [ ! -e '" +
                             marks + "/go' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n");
    fs::permissions(script, fs::perms::owner_all);

    Door door(script);
    const std::string why = door.start();
    if (!why.empty()) GTEST_SKIP() << why;
    door.pane->settled();
    const std::vector<std::string> before = door.pane->lines();
    const std::vector<std::string> before_colours = door.pane->lines(true);
    const std::string before_cursor = door.pane->cursor();

    door.pane->keys({"M-j"});
    ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(marks + "/started"); }, 10000)) << door.pane->capture();
    ASSERT_TRUE(door.pane->wait_for("the sysop's program ran in /")) << door.pane->capture();
    // The program has the terminal to itself: the door's screen is gone.
    EXPECT_EQ(door.pane->capture().find(kPrompt), std::string::npos);
    // Would ask for the instructions. In the line's queue once written, and
    // the door reads nothing while the program runs: it comes before the end.
    door.caller.type("y");
    testutil::write_file(marks + "/go", "");

    expect_restored(door, before, before_colours, before_cursor);
    expect_caller_keys_dropped(door);
}

TEST_F(ShellE2E, InteractiveShell) {
    Door door("/bin/sh");
    const std::string why = door.start();
    if (!why.empty()) GTEST_SKIP() << why;
    door.pane->settled();
    const std::vector<std::string> before = door.pane->lines();
    const std::vector<std::string> before_colours = door.pane->lines(true);
    const std::string before_cursor = door.pane->cursor();

    door.pane->keys({"M-j"});
    ASSERT_TRUE(testutil::wait_until([&] { return door.pane->capture().find(kPrompt) == std::string::npos; }, 10000));
    door.pane->keys({"echo typed-in-the-shell-$((6*7))", "Enter"});
    ASSERT_TRUE(door.pane->wait_for("typed-in-the-shell-42")) << door.pane->capture();
    door.caller.type("y");
    door.pane->keys({"cd / && exit", "Enter"});

    expect_restored(door, before, before_colours, before_cursor);
    expect_caller_keys_dropped(door);
}

}  // namespace
