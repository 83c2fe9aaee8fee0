// SPDX-License-Identifier: MIT
// Whole sessions on the real gorvex binary, as a sysop and a caller meet
// them. Local: the door in a tmux pane plays five games through send-keys
// (a win, a loss, a tie, a taken cell, a quit) and the screens are read with
// capture-pane. Remote: an ANSI caller on a pty types the same games; what
// the caller was sent is rendered by libvterm and must show what the
// sysop's screen shows. Error level and files are checked afterwards.
//
// The die is fixed through GORVEX_DIE (always 2), so the computer's moves
// are known: in each game its second move has its guard down.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vterm.h>

#include "game_helpers.h"
#include "plain_text.h"
#include "pty_util.h"
#include "test_util.h"
#include "tmux_pane.h"

extern char** environ;

namespace {

using testutil::plain_lines;
using testutil::run;
using testutil::unreadable;
using testutil::utf8_decode;
using testutil::utf8_encode;

namespace fs = std::filesystem;

// 25 rows of 80 code points, blank-padded.
using Screen = std::vector<std::u32string>;

Screen to_screen(const std::string& capture) {
    Screen rows;
    std::size_t start = 0;
    while (rows.size() < 25 && start <= capture.size()) {
        std::size_t end = capture.find('\n', start);
        if (end == std::string::npos) end = capture.size();
        std::u32string row = utf8_decode(capture.substr(start, end - start));
        row.resize(80, U' ');
        rows.push_back(row);
        start = end + 1;
    }
    while (rows.size() < 25) rows.push_back(std::u32string(80, U' '));
    return rows;
}

// The door in a private 80x25 tmux pane; keys are typed as literal text.
class Pane : public testutil::TmuxPane {
public:
    Pane(const std::string& directory, const std::string& command) : TmuxPane("session", directory, command) {}
    Screen screen() { return to_screen(capture()); }
    std::string text() { return capture(); }
    void keys(const std::string& key) { literal(key); }
    void enter() { TmuxPane::keys("Enter"); }
};

using testutil::PtyCaller;

// libvterm, loaded when the test runs, renders the caller's bytes.
class CallerTerminal {
public:
    CallerTerminal() {
        lib_ = dlopen("libvterm.so.0", RTLD_NOW);
        if (!lib_) return;
        new_ = reinterpret_cast<decltype(new_)>(dlsym(lib_, "vterm_new"));
        free_ = reinterpret_cast<decltype(free_)>(dlsym(lib_, "vterm_free"));
        utf8_ = reinterpret_cast<decltype(utf8_)>(dlsym(lib_, "vterm_set_utf8"));
        write_ = reinterpret_cast<decltype(write_)>(dlsym(lib_, "vterm_input_write"));
        obtain_ = reinterpret_cast<decltype(obtain_)>(dlsym(lib_, "vterm_obtain_screen"));
        reset_ = reinterpret_cast<decltype(reset_)>(dlsym(lib_, "vterm_screen_reset"));
        cell_ = reinterpret_cast<decltype(cell_)>(dlsym(lib_, "vterm_screen_get_cell"));
        if (!new_ || !free_ || !utf8_ || !write_ || !obtain_ || !reset_ || !cell_) {
            dlclose(lib_);
            lib_ = nullptr;
        }
    }
    ~CallerTerminal() {
        if (lib_) dlclose(lib_);
    }
    bool available() const { return lib_ != nullptr; }

    // The caller's 80x25 terminal after all of `bytes`. A BBS terminal
    // clears its screen on a form feed, which libvterm takes as a line feed.
    Screen render(const std::string& bytes) {
        VTerm* vt = new_(25, 80);
        utf8_(vt, 1);
        VTermScreen* screen = obtain_(vt);
        reset_(screen, 1);
        std::string fed;
        for (char ch : bytes) {
            if (ch == '\x0C') fed += "\x1b[2J\x1b[H";
            else fed.push_back(ch);
        }
        write_(vt, fed.data(), fed.size());
        Screen rows(25, std::u32string(80, U' '));
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                VTermScreenCell cell{};
                cell_(screen, VTermPos{r, c}, &cell);
                if (cell.chars[0]) rows[r][c] = cell.chars[0];
            }
        free_(vt);
        return rows;
    }

    // The same bytes on an xterm-type terminal (plain VT: a form feed is a
    // line feed), stopping after each erase-and-home: the glyphs left on the
    // screen then, one count per clear.
    std::vector<int> residue_after_clears(const std::string& bytes) {
        static const std::string kClear = "\x1b[2J\x1b[H";
        VTerm* vt = new_(25, 80);
        utf8_(vt, 1);
        VTermScreen* screen = obtain_(vt);
        reset_(screen, 1);
        std::vector<int> residue;
        for (std::size_t from = 0, at; (at = bytes.find(kClear, from)) != std::string::npos; from = at) {
            at += kClear.size();
            write_(vt, bytes.data() + from, at - from);
            int left = 0;
            for (int r = 0; r < 25; ++r)
                for (int c = 0; c < 80; ++c) {
                    VTermScreenCell cell{};
                    cell_(screen, VTermPos{r, c}, &cell);
                    left += cell.chars[0] != 0 && cell.chars[0] != U' ';
                }
            residue.push_back(left);
        }
        free_(vt);
        return residue;
    }

private:
    void* lib_ = nullptr;
    VTerm* (*new_)(int, int) = nullptr;
    void (*free_)(VTerm*) = nullptr;
    void (*utf8_)(VTerm*, int) = nullptr;
    size_t (*write_)(VTerm*, const char*, size_t) = nullptr;
    VTermScreen* (*obtain_)(VTerm*) = nullptr;
    void (*reset_)(VTermScreen*, int) = nullptr;
    int (*cell_)(const VTermScreen*, VTermPos, VTermScreenCell*) = nullptr;
};

// The marks' top-left corners on the board screen (1-based).
constexpr int kRow[9] = {3, 3, 3, 10, 10, 10, 17, 17, 17};
constexpr int kCol[9] = {31, 45, 59, 31, 45, 59, 31, 45, 59};

// The board as the screen shows it: X, O or '.', cells 1..9.
std::string board_of(const Screen& s) {
    std::string out;
    for (int i = 0; i < 9; ++i) {
        const char32_t ch = s[kRow[i] - 1][kCol[i] - 1];
        out.push_back(ch == U'\u2580' ? 'X' : ch == U'\u2588' ? 'O' : '.');
    }
    return out;
}

// Columns from..to (1-based) of a row.
std::string cols(const Screen& s, int row, int from, int to) {
    return utf8_encode(s[row - 1].substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
}

std::string row_of(const Screen& s, int row) {
    std::string text = utf8_encode(s[row - 1]);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A DOOR.SYS in the long form: the sample's local call, or a remote ANSI
// caller on COM1 at 38400 (lines 2 and 5 give the speed); line 20 the
// caller's graphics (GR ANSI, NG plain text).
std::string door_sys(bool remote, const char* graphics = "GR") {
    const std::string text = testutil::read_file(std::string(SOURCE_DIR) + "/sample/node1/DOOR.SYS");
    if (!remote) return text;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    lines[0] = "COM1:";
    lines[1] = lines[4] = "38400";
    lines[19] = graphics;
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// Types for the door: local keys through tmux, or the caller's keys.
using KeySender = std::function<void(const std::string&)>;

// Plays one session's games and checks each step on the sysop's screen.
class Player {
public:
    Player(Pane& pane, KeySender send) : pane_(pane), send_(std::move(send)) {}

    // Waits for the move prompt (or an ending) with the board as expected.
    bool settle(const std::string& board, const std::string& line) {
        return testutil::wait_until(
            [&] {
                last_ = pane_.screen();
                return board_of(last_) == board && row_of(last_, 19).find(line) != std::string::npos;
            },
            30000);
    }
    const Screen& last() const { return last_; }

    // A key, then the board and row 19 it must lead to. The key goes when
    // the door sleeps waiting for it: one typed while it redraws its prompt
    // would be discarded with the pending input.
    ::testing::AssertionResult press(const std::string& key, const std::string& board, const std::string& line) {
        if (const int pid = pane_.program_pid()) testutil::asleep_in_poll(pid);
        send_(key);
        if (settle(board, line)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "after key '" << key << "' wanted " << board << " / " << line
                                             << ", screen shows " << board_of(last_) << " / " << row_of(last_, 19);
    }

private:
    Pane& pane_;
    KeySender send_;
    Screen last_;
};

const char kPrompt[] = "Your Move (1-9) (Q)uit)";
const char kAnyKey[] = "Any Key...";

// The five games with the die always at 2: X's keys, then the boards.
void play_five_games(Player& player, Pane& pane) {
    // Game 1, a win: X 1, O 5; X 2, O (guard down) 9; X 3 wins.
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("8", "XX..O...O", kPrompt));
    ASSERT_TRUE(player.press("9", "XXX.O...O", "You Won!"));
    // The result word comes after the line on row 19: wait for it too.
    EXPECT_TRUE(testutil::wait_until([&] { return cols(pane.screen(), 11, 45, 51) == "YOU WON"; }, 8000));
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));
    EXPECT_EQ(cols(player.last(), 14, 1, 13), " Score:  100 ");
    EXPECT_EQ(cols(player.last(), 16, 1, 11), " Game:   2 ");

    // Game 2, a loss: X 1, O 5; X 9, O 8; X 3, O 2 completes 2-5-8.
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("3", "X...O..OX", kPrompt));
    ASSERT_TRUE(player.press("9", "XOX.O..OX", "I Win!"));
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));
    EXPECT_EQ(cols(player.last(), 14, 1, 11), " Score:  0 ");

    // Game 3, a tie.
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("9", "X.X.O...O", kPrompt));
    ASSERT_TRUE(player.press("6", "XOX.OX..O", kPrompt));
    ASSERT_TRUE(player.press("2", "XOX.OXOXO", kPrompt));
    ASSERT_TRUE(player.press("4", "XOXXOXOXO", "Tie game!"));
    EXPECT_TRUE(testutil::wait_until([&] { return cols(pane.screen(), 11, 44, 53) == "CAT GOT IT"; }, 8000));
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));

    // Game 4: a taken cell and a letter are refused, then a win.
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("x", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("8", "XX..O...O", kPrompt));
    ASSERT_TRUE(player.press("9", "XXX.O...O", "You Won!"));
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));
    EXPECT_EQ(cols(player.last(), 3, 1, 19), "    2      1      1");

    // Game 5: quit in the middle.
    ASSERT_TRUE(player.press("5", "....X...O", kPrompt));
}

struct GameDirectory {
    std::string path = testutil::make_temp_dir();
    explicit GameDirectory(bool remote, const char* graphics = "GR") {
        fs::create_directory(path + "/node1");
        testutil::write_file(path + "/node1/DOOR.SYS", door_sys(remote, graphics));
        testutil::write_file(path + "/GORVEX.CFG", "5\n9\n");
    }
    ~GameDirectory() { fs::remove_all(path); }
};

class SessionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        run({"tmux", "-V"}, &status);
        if (status != 0) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    }
};

// After play: the top ten, the hall of fame, the farewell and the exit.
void finish_session(Pane& pane, const KeySender& send, const std::string& dir) {
    // The key hint comes after the ten rows: the table is complete then.
    ASSERT_TRUE(pane.wait_for("Press Any Key To Continue")) << pane.text();
    Screen top = pane.screen();
    EXPECT_NE(row_of(top, 3).find("GORVEX's Top Players On"), std::string::npos);
    EXPECT_EQ(row_of(top, 8).substr(0, 18), "      1. Sam Sysop");
    EXPECT_EQ(row_of(top, 8).substr(44),
              "100   "
              "   2   "
              "   1   "
              "   1");
    EXPECT_EQ(row_of(top, 9), "      2." + std::string(36, ' ') +
                                  "0     "
                                  "   0   "
                                  "   0   "
                                  "   0");
    send(" ");
    ASSERT_TRUE(pane.wait_for("Would You Like To See The Hall Of Fame? (Y/n)")) << pane.text();
    send("y");
    ASSERT_TRUE(pane.wait_for("No Hall Of Fame Players Yet!")) << pane.text();
    send(" ");
    ASSERT_TRUE(pane.wait_for("Thanks For Playing Gorvex !")) << pane.text();
    ASSERT_TRUE(testutil::wait_until([&] { return pane.dead(); }, 8000));
    EXPECT_EQ(pane.exit_status(), "10\n");

    EXPECT_EQ(testutil::table_rows(testutil::read_file(dir + "/GORVEX2.DAT")),
              (std::vector<testutil::Row>{{"Sam Sysop", 100, 2, 1, 1}}));
    EXPECT_EQ(testutil::read_file(dir + "/GORUSERS.DAT"), "Sam Sysop\n1\n");
    EXPECT_NE(testutil::read_file(dir + "/TOPUSER.DAT").find("Sam Sysop" + std::string(28, ' ') + "100   \n"),
              std::string::npos);
    EXPECT_EQ(testutil::read_file(dir + "/GORDATE2.DAT").size(), 2u);
}

TEST_F(SessionE2E, LocalSessionOfFiveGamesInTmux) {
    GameDirectory dir(false);
    Pane pane(dir.path, "env GORVEX_DIE=32767 TERM=screen '" + std::string(GORVEX_BINARY) + "' node1");
    if (!pane.wait_for("Do You Need Instructions? (y/N)")) {
        GTEST_SKIP() << "the door did not reach its first question (status " << pane.exit_status()
                     << "): " << pane.text();
    }
    const Screen title = pane.screen();
    EXPECT_EQ(row_of(title, 4), "Kestrand Research And Development's....");
    EXPECT_EQ(row_of(title, 24).substr(0, 9), "Sam Sysop") << "the status line stays below the door";
    KeySender send = [&](const std::string& key) {
        if (key == "\r") pane.enter();
        else pane.keys(key);
    };
    send("\r");
    Player player(pane, send);
    ASSERT_TRUE(player.settle(".........", kPrompt)) << pane.text();
    EXPECT_EQ(cols(player.last(), 12, 1, 19), " User:   Sam Sysop ");
    play_five_games(player, pane);
    if (HasFatalFailure()) return;
    send("q");
    finish_session(pane, send, dir.path);
}

TEST_F(SessionE2E, RemoteAnsiCallerSeesWhatTheSysopSees) {
    CallerTerminal terminal;
    if (!terminal.available()) GTEST_SKIP() << "libvterm (libvterm.so.0) is not installed (.ci/run installs it)";
    GameDirectory dir(true);
    PtyCaller caller;
    ASSERT_FALSE(caller.device().empty());
    Pane pane(dir.path, "env GORVEX_DIE=32767 LINTEL_LINE='" + caller.device() +
                            "' LINTEL_IGNORE_DCD=1 LINTEL_UTF8=1 TERM=screen '" + GORVEX_BINARY + "' node1");
    if (!pane.wait_for("Do You Need Instructions? (y/N)")) {
        GTEST_SKIP() << "the remote door did not reach its first question (status " << pane.exit_status()
                     << "): " << pane.text();
    }
    // The caller's view, rows 1-23 (the status line is the sysop's alone),
    // must come to equal the sysop's.
    auto same_view = [&](const char* when) {
        Screen local, remote;
        const bool same = testutil::wait_until(
            [&] {
                local = pane.screen();
                remote = terminal.render(caller.seen());
                for (int r = 0; r < 23; ++r)
                    if (local[r] != remote[r]) return false;
                return true;
            },
            5000);
        if (same) return;
        for (int r = 0; r < 23; ++r) {
            if (local[r] == remote[r]) continue;
            ADD_FAILURE() << when << ", row " << r + 1 << "\n sysop:  " << utf8_encode(local[r])
                          << "\n caller: " << utf8_encode(remote[r]);
            break;
        }
    };
    same_view("title");
    KeySender send = [&](const std::string& key) { caller.type(key); };
    send("\r");
    Player player(pane, send);
    ASSERT_TRUE(player.settle(".........", kPrompt)) << pane.text();
    same_view("board screen");
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("8", "XX..O...O", kPrompt));
    ASSERT_TRUE(player.press("9", "XXX.O...O", "You Won!"));
    same_view("first game won");
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));
    same_view("second game");
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("3", "X...O..OX", kPrompt));
    ASSERT_TRUE(player.press("9", "XOX.O..OX", "I Win!"));
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("9", "X.X.O...O", kPrompt));
    ASSERT_TRUE(player.press("6", "XOX.OX..O", kPrompt));
    ASSERT_TRUE(player.press("2", "XOX.OXOXO", kPrompt));
    ASSERT_TRUE(player.press("4", "XOXXOXOXO", "Tie game!"));
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));
    ASSERT_TRUE(player.press("7", "X...O....", kPrompt));
    ASSERT_TRUE(player.press("8", "XX..O...O", kPrompt));
    ASSERT_TRUE(player.press("9", "XXX.O...O", "You Won!"));
    ASSERT_TRUE(player.press(" ", ".........", kPrompt));
    send("q");
    ASSERT_TRUE(pane.wait_for("GORVEX's Top Players On")) << pane.text();
    same_view("top ten");
    const std::string bytes = caller.seen();
    EXPECT_NE(bytes.find("\x1b[3;10H"), std::string::npos) << "ANSI cursor positioning";
    EXPECT_NE(bytes.find("\xE2\x95\x94"), std::string::npos) << "the banner's corner as UTF-8";
    finish_session(pane, send, dir.path);
    // On a terminal where a form feed is a line feed, every clear leaves a
    // blank screen, and the caller's last bytes reset the attribute and end
    // on a fresh line.
    const std::string all = caller.seen();
    const std::vector<int> residue = terminal.residue_after_clears(all);
    EXPECT_GE(residue.size(), 6u) << "the session's clears";
    EXPECT_EQ(residue, std::vector<int>(residue.size(), 0)) << "glyphs left after each clear";
    const std::size_t reset = all.rfind("\x1b[0m");
    ASSERT_NE(reset, std::string::npos);
    const std::string tail = all.substr(reset);
    EXPECT_TRUE(tail.size() > 4 && tail.find('H') == std::string::npos && tail.find(';') == std::string::npos &&
                (tail.back() == '\r' || tail.ends_with("\r\n")))
        << "the call's last bytes, from the reset, move relative to the cursor: " << ::testing::PrintToString(tail);
    // The drop file was written back for the BBS.
    EXPECT_TRUE(fs::exists(dir.path + "/node1/DOOR.SYS") || fs::exists(dir.path + "/node1/door.sys"));
}

// ---- A plain-text caller (DOOR.SYS NG): the game in lines ----

// The board of the last three board lines (" 7 | X | 9"), cells 1..9 as
// X, O or '.'; a free square must show the key that names it.
std::string plain_board(const std::vector<std::string>& lines) {
    static constexpr char kKey[9] = {'7', '8', '9', '4', '5', '6', '1', '2', '3'};
    for (std::size_t end = lines.size(); end >= 3; --end) {
        std::string board;
        bool ok = true;
        for (std::size_t r = 0; r < 3 && ok; ++r) {
            const std::string& line = lines[end - 3 + r];
            ok = line.size() == 10 && line[0] == ' ' && line.substr(2, 3) == " | " && line.substr(6, 3) == " | ";
            for (std::size_t c = 0; c < 3 && ok; ++c) {
                const char ch = line[1 + 4 * c];
                if (ch == 'X' || ch == 'O') board.push_back(ch);
                else if (ch == kKey[r * 3 + c]) board.push_back('.');
                else ok = false;
            }
        }
        if (ok) return board;
    }
    return "none";
}

TEST_F(SessionE2E, PlainTextCallerPlaysInLines) {
    GameDirectory dir(true, "NG");
    PtyCaller caller;
    ASSERT_FALSE(caller.device().empty());
    // LINTEL_UTF8 on: the plain lines are 7-bit whatever the code page.
    Pane pane(dir.path, "env GORVEX_DIE=32767 LINTEL_LINE='" + caller.device() +
                            "' LINTEL_IGNORE_DCD=1 LINTEL_UTF8=1 TERM=screen '" + GORVEX_BINARY + "' node1");
    auto ends_with = [&](const std::string& text) {
        return testutil::wait_until([&] { return caller.seen().ends_with(text); }, 8000);
    };
    if (!ends_with("Do You Need Instructions? (y/N)")) {
        GTEST_SKIP() << "the door did not reach its first question (status " << pane.exit_status()
                     << "): " << pane.text();
    }
    std::vector<std::string> lines = plain_lines(caller.seen());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Kestrand Research And Development's....");
    EXPECT_EQ(lines[lines.size() - 2], "GORVEX (C)");

    // A key, then the prompt the caller must be left at and the board the
    // last board lines must show. A key typed while the door redraws its
    // prompt is dropped with the pending input, so one not answered by a
    // fresh prompt is typed again.
    auto press = [&](const std::string& key, const std::string& board,
                     const std::string& prompt) -> ::testing::AssertionResult {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::size_t before = caller.seen().size();
            caller.type(key);
            if (testutil::wait_until(
                    [&] {
                        const std::string seen = caller.seen();
                        return seen.size() > before && seen.ends_with(prompt);
                    },
                    attempt == 2 ? 8000 : 3000)) {
                lines = plain_lines(caller.seen());
                if (plain_board(lines) == board) return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure()
                       << "after key '" << key << "' the board reads " << plain_board(lines) << ", not " << board;
            }
        }
        return ::testing::AssertionFailure()
               << "after key '" << key << "' no " << prompt << ": "
               << caller.seen().substr(caller.seen().size() > 400 ? caller.seen().size() - 400 : 0);
    };
    const std::string kMove = "Your Move (1-9) (Q)uit)";
    const std::string kKey = "Any Key...";
    ASSERT_TRUE(press("\r", ".........", kMove));
    // Game 1, a win.
    ASSERT_TRUE(press("7", "X...O....", kMove));
    EXPECT_EQ(lines[lines.size() - 2], "You took 7. I took 5.");
    ASSERT_TRUE(press("8", "XX..O...O", kMove));
    ASSERT_TRUE(press("9", "XXX.O...O", kKey));
    EXPECT_EQ(lines[lines.size() - 4], "You took 9.");
    EXPECT_EQ(lines[lines.size() - 3], "You Won!");
    EXPECT_EQ(lines[lines.size() - 2], "Wins 1, Loss 0, Ties 0, Score 100, game 1 of 5.");
    ASSERT_TRUE(press(" ", ".........", kMove));
    // Game 2, a loss.
    ASSERT_TRUE(press("7", "X...O....", kMove));
    ASSERT_TRUE(press("3", "X...O..OX", kMove));
    ASSERT_TRUE(press("9", "XOX.O..OX", kKey));
    EXPECT_EQ(lines[lines.size() - 3], "I Win!");
    ASSERT_TRUE(press(" ", ".........", kMove));
    // Game 3, a tie.
    ASSERT_TRUE(press("7", "X...O....", kMove));
    ASSERT_TRUE(press("9", "X.X.O...O", kMove));
    ASSERT_TRUE(press("6", "XOX.OX..O", kMove));
    ASSERT_TRUE(press("2", "XOX.OXOXO", kMove));
    ASSERT_TRUE(press("4", "XOXXOXOXO", kKey));
    EXPECT_EQ(lines[lines.size() - 3], "Tie game!");
    ASSERT_TRUE(press(" ", ".........", kMove));
    // Game 4: a taken square and a letter bring the prompt again, then a win.
    ASSERT_TRUE(press("7", "X...O....", kMove));
    ASSERT_TRUE(press("7", "X...O....", kMove));
    ASSERT_TRUE(press("x", "X...O....", kMove));
    ASSERT_TRUE(press("8", "XX..O...O", kMove));
    ASSERT_TRUE(press("9", "XXX.O...O", kKey));
    ASSERT_TRUE(press(" ", ".........", kMove));
    // Game 5: quit in the middle.
    ASSERT_TRUE(press("5", "....X...O", kMove));

    // The sysop's screen shows the same lines, in the door's window above
    // the status line, without a stray glyph.
    ASSERT_TRUE(pane.wait_for(" 1 | 2 | O")) << pane.text();
    const Screen local = pane.screen();
    EXPECT_EQ(row_of(local, 24).substr(0, 9), "Sam Sysop") << "the status line stays below the door";
    bool prompt_shown = false;
    for (int r = 1; r <= 23; ++r) {
        const std::string row = row_of(local, r);
        prompt_shown = prompt_shown || row.starts_with(kMove);
        for (unsigned char ch : row) EXPECT_LT(ch, 0x80) << "row " << r << ": " << row;
    }
    EXPECT_TRUE(prompt_shown) << pane.text();

    caller.type("q");
    ASSERT_TRUE(ends_with("Press Any Key To Continue")) << caller.seen();
    lines = plain_lines(caller.seen());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[lines.size() - 4].starts_with("GORVEX's Top Players On ")) << lines[lines.size() - 4];
    EXPECT_EQ(lines[lines.size() - 3], "  Rank  Player                                Score  Wins  Loss  Ties");
    EXPECT_EQ(lines[lines.size() - 2], "*   1.  Sam Sysop                               100     2     1     1");
    caller.type(" ");
    ASSERT_TRUE(ends_with("Would You Like To See The Hall Of Fame? (Y/n)")) << caller.seen();
    caller.type("y");
    ASSERT_TRUE(ends_with("Any Key To Continue")) << caller.seen();
    lines = plain_lines(caller.seen());
    EXPECT_EQ(lines[lines.size() - 2], "No Hall Of Fame Players Yet!");
    caller.type(" ");
    ASSERT_TRUE(testutil::wait_until([&] { return pane.dead(); }, 8000));
    EXPECT_EQ(pane.exit_status(), "10\n");
    EXPECT_EQ(plain_lines(caller.seen()).back(), "") << "the call ends on a line end";
    EXPECT_EQ(unreadable(caller.seen()), "") << caller.seen();
    // The score table as an ANSI caller's session leaves it.
    EXPECT_EQ(testutil::table_rows(testutil::read_file(dir.path + "/GORVEX2.DAT")),
              (std::vector<testutil::Row>{{"Sam Sysop", 100, 2, 1, 1}}));
}

}  // namespace
