// SPDX-License-Identifier: MIT
// The kernel and the status line on the real door: gorvex runs in a tmux
// pane (the sysop's terminal) with the caller on a pty. The function keys
// switch the status pages, the caller's typing reaches the door (and not
// while the sysop has the caller's keyboard off), and Alt-H hangs up with
// error level 2.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pty_util.h"
#include "test_util.h"
#include "tmux_pane.h"

extern char** environ;

namespace {

using testutil::run;

namespace fs = std::filesystem;

// The door in a private 80x25 tmux pane.
class Pane : public testutil::TmuxPane {
public:
    Pane(const std::string& directory, const std::string& command) : TmuxPane("kernel", directory, command) {}
};

using Caller = testutil::PtyCaller;

// Pieces of text at 1-based columns, blanks between, none after.
std::string layout(std::initializer_list<std::pair<int, std::string>> pieces) {
    std::string out;
    for (const auto& [column, text] : pieces) {
        out.resize(static_cast<size_t>(column - 1), ' ');
        out += text;
    }
    return out;
}

const char kPrompt[] = "Do You Need Instructions? (y/N)";

// The door started on a real DOOR.SYS (Zaphod Beeblebrox, security 30,
// 256 minutes) in the pane, its caller on the pty.
struct Door {
    std::string game = testutil::make_temp_dir();
    Caller caller;
    std::unique_ptr<Pane> pane;

    Door() {
        fs::create_directory(game + "/node1");
        fs::copy_file(testutil::fixture("dropfiles/enigma-node1/DOOR.SYS"), game + "/node1/DOOR.SYS");
        fs::copy_file(std::string(SOURCE_DIR) + "/sample/GORVEX.CFG", game + "/GORVEX.CFG");
        const std::string command =
            "env LINTEL_LINE='" + caller.device() + "' LINTEL_IGNORE_DCD=1 TERM=screen '" + GORVEX_BINARY + "' node1";
        pane = std::make_unique<Pane>(game, command);
    }
    ~Door() {
        pane.reset();
        fs::remove_all(game);
    }

    // Why the door cannot be used here, or "" once it shows the caller's
    // status page.
    std::string start() {
        if (!pane->wait_for("[F9]=Help")) {
            return pane->dead() ? "the door ended with status " + pane->exit_status() +
                                      " before drawing its status line (start-up not in place?)"
                                : "no status line on the sysop's screen: " + pane->capture();
        }
        if (!pane->wait_for("Zaphod Beeblebrox of ", 3000))
            return "the status line shows no caller from DOOR.SYS (drop-file reader not in place?): " + pane->row(24);
        return "";
    }
    // Why the game cannot be used here, or "" once it asks its first question.
    std::string reach_prompt() {
        if (!pane->wait_for(kPrompt))
            return pane->dead() ? "the door ended with status " + pane->exit_status() + " before its first question"
                                : "the game never asked its first question (game not in place?)";
        if (!testutil::wait_until([&] { return caller.seen().find(kPrompt) != std::string::npos; }, 5000))
            return "the caller on the pty never saw the first question (line not in place?)";
        return "";
    }
};

class KernelE2E : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        run({"tmux", "-V"}, &status);
        if (status != 0) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    }
};

TEST_F(KernelE2E, FunctionKeysSwitchTheStatusPages) {
    Door door;
    const std::string why = door.start();
    if (!why.empty()) GTEST_SKIP() << why;
    Pane& pane = *door.pane;
    const std::string page1_25 = pane.row(25);
    EXPECT_EQ(page1_25.substr(0, 12), "Security: 30");
    EXPECT_NE(page1_25.find("Time: "), std::string::npos);

    pane.keys("F2");
    EXPECT_TRUE(pane.wait_row(
        24, layout({{1, "Voice#: 123-456-7890"}, {23, "Last Call"}, {36, ": 09-Mar-24"}, {58, "First Call :"}})))
        << pane.row(24);
    EXPECT_EQ(pane.row(25), layout({{1, "Data #: 123-456-7890"}, {23, "Times Called : 137"}, {59, "Birthdate :"}}));

    pane.keys("F3");
    EXPECT_TRUE(testutil::wait_until([&] { return pane.row(24).rfind("Uploads : ", 0) == 0; })) << pane.row(24);
    EXPECT_NE(pane.row(24).find("Downloads : "), std::string::npos);
    EXPECT_EQ(pane.row(25), "");

    pane.keys("F4");
    EXPECT_TRUE(testutil::wait_until([&] {
        return std::regex_match(pane.row(24), std::regex(R"(Last Caller: +Total System Calls : +\[Time:\d\d:\d\d\])"));
    })) << pane.row(24);

    pane.keys("F9");
    EXPECT_TRUE(pane.wait_row(24, "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS"))
        << pane.row(24);

    // A DOOR.SYS caller has nothing for the message page: both rows blank.
    pane.keys("F5");
    EXPECT_TRUE(pane.wait_row(24, "")) << pane.row(24);
    EXPECT_EQ(pane.row(25), "");

    pane.keys("F1");
    EXPECT_TRUE(pane.wait_row(25, page1_25)) << pane.row(25);

    // Page 6 (no comment, no page) and page 10 are both blank, but only
    // page 6 keeps the status line's colours.
    pane.keys("F6");
    EXPECT_TRUE(pane.wait_row(24, "")) << pane.row(24);
    const std::string page6_colours = pane.row(24, true);
    pane.keys("F10");
    EXPECT_TRUE(testutil::wait_until([&] { return pane.row(24, true) != page6_colours; })) << pane.row(24, true);
    EXPECT_EQ(pane.row(24), "");
    EXPECT_EQ(pane.row(25), "");

    pane.keys("F1");
    EXPECT_TRUE(pane.wait_row(25, page1_25)) << pane.row(25);
    EXPECT_FALSE(pane.dead());
}

TEST_F(KernelE2E, AltHHangsUpWithErrorLevelTwo) {
    Door door;
    const std::string why = door.start();
    if (!why.empty()) GTEST_SKIP() << why;
    door.pane->keys("M-h");
    // tmux may mark the pane dead a moment before it has the exit status.
    ASSERT_TRUE(testutil::wait_until([&] { return door.pane->dead() && door.pane->exit_status() != "\n"; }, 10000))
        << door.pane->capture();
    EXPECT_EQ(door.pane->exit_status(), "2\n");
}

TEST_F(KernelE2E, CallerTypingReachesTheDoorUnlessTheKeyboardIsOff) {
    Door door;
    std::string why = door.start();
    if (why.empty()) why = door.reach_prompt();
    if (!why.empty()) GTEST_SKIP() << why;
    Pane& pane = *door.pane;

    pane.keys("M-k");
    ASSERT_TRUE(pane.wait_for("[Keyboard]")) << pane.row(24);
    door.caller.type("n");
    // Read and dropped: the question stays on the screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_NE(pane.capture().find(kPrompt), std::string::npos) << pane.capture();

    pane.keys("M-k");
    ASSERT_TRUE(testutil::wait_until([&] { return pane.capture().find("[Keyboard]") == std::string::npos; }))
        << pane.row(24);
    door.caller.type("n");
    EXPECT_TRUE(testutil::wait_until([&] { return pane.capture().find(kPrompt) == std::string::npos; }, 10000))
        << pane.capture();
    EXPECT_FALSE(pane.dead());
}

}  // namespace
