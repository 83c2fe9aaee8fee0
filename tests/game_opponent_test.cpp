// SPDX-License-Identifier: MIT
// The board and the computer opponent: lines, the die, the search's
// tie-breaks with the guard up and down, an exhaustive check of every
// position reachable in play against an independent solver, and the play
// loop on the fakes (keypad, refused keys, quit, endings, tallies).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::row_text;
using testutil::ScriptedCaller;

namespace {

// Cells 1..9 in reading order: X the caller, O the computer, '.' empty.
void set_board(const std::string& cells) {
    for (int i = 0; i < 9; ++i) gorvex::board[i] = cells[i] == 'X' ? 1 : cells[i] == 'O' ? -1 : 0;
}

std::string board_text() {
    std::string out;
    for (int8_t c : gorvex::board) out.push_back(c == 1 ? 'X' : c == -1 ? 'O' : '.');
    return out;
}

// The die draws from this list of 0..32767 numbers, the last one repeating.
struct ScriptedDie {
    std::deque<int> numbers;
    int calls = 0;
    explicit ScriptedDie(std::deque<int> n) : numbers(std::move(n)) {
        gorvex::random_source = [this] {
            ++calls;
            int r = numbers.front();
            if (numbers.size() > 1) numbers.pop_front();
            return r;
        };
    }
    ~ScriptedDie() { gorvex::random_source = nullptr; }
};

TEST(HasWon, EveryLineAndNothingElse) {
    const int lines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6}, {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};
    for (int side : {1, -1}) {
        for (const auto& line : lines) {
            std::memset(gorvex::board, 0, sizeof gorvex::board);
            for (int cell : line) gorvex::board[cell] = static_cast<int8_t>(side);
            EXPECT_EQ(gorvex::has_won(static_cast<int16_t>(side)), 1);
            EXPECT_EQ(gorvex::has_won(static_cast<int16_t>(-side)), 0);
        }
    }
    // Three in an L, and a full board without a line.
    set_board("XX.X.....");
    EXPECT_EQ(gorvex::has_won(1), 0);
    set_board("XOXXOOOXX");
    EXPECT_EQ(gorvex::has_won(1), 0);
    EXPECT_EQ(gorvex::has_won(-1), 0);
    EXPECT_EQ(gorvex::is_tie(), 1);
    set_board("XOXXOOOX.");
    EXPECT_EQ(gorvex::is_tie(), 0);
}

TEST(RollDie, ScalesTheGeneratorsRange) {
    struct Case {
        int r;
        int16_t maxdie;
        int16_t expected;
    };
    const Case cases[] = {{0, 2, 1},    {16383, 2, 1}, {16384, 2, 2}, {32767, 2, 2},
                          {5461, 6, 1}, {5462, 6, 2},  {32767, 6, 6}, {32767, 1, 1}};
    for (const Case& c : cases) {
        ScriptedDie die({c.r});
        EXPECT_EQ(gorvex::roll_die(c.maxdie), c.expected) << "r=" << c.r << " maxdie=" << c.maxdie;
    }
}

TEST(RollDie, OwnGeneratorStaysInRangeAndRepeatsPerSeed) {
    gorvex::seed_random(0x1234);
    std::array<int, 50> first{};
    for (int& r : first) r = gorvex::next_random();
    gorvex::seed_random(0x1234);
    int ones = 0;
    for (int i = 0; i < 50; ++i) {
        const int r = gorvex::next_random();
        EXPECT_EQ(r, first[i]);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 32767);
    }
    for (int i = 0; i < 1000; ++i) ones += gorvex::roll_die(2) == 1;
    EXPECT_GT(ones, 400);  // both faces come up
    EXPECT_LT(ones, 600);
}

struct SearchCase {
    const char* board;
    int16_t guard;  // 3 = the guard is down
    int16_t cell;   // expected index 0..8
    int16_t value;
    const char* why;
};

class BestMove : public ::testing::TestWithParam<SearchCase> {};

TEST_P(BestMove, FollowsTheTieBreaks) {
    const SearchCase& c = GetParam();
    ScriptedDie die({0});
    set_board(c.board);
    gorvex::guard_down = c.guard;
    int16_t value = 9;
    EXPECT_EQ(gorvex::best_move(-1, &value), c.cell) << c.why;
    EXPECT_EQ(value, c.value) << c.why;
    EXPECT_EQ(board_text(), c.board) << "the board is left as found";
    if (c.guard == 3) {
        EXPECT_EQ(die.calls, 0) << "with the guard down no reply is evaluated";
        EXPECT_EQ(gorvex::guard_down, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BestMove,
    ::testing::Values(SearchCase{"...X.OXXO", 1, 0, 1, "forced win in cell 1 beats the immediate win in cell 3"},
                      SearchCase{".X.XOOXXO", 1, 0, 1, "two immediate wins: the lower cell"},
                      SearchCase{"X.X.O.X.O", 1, 7, -1, "double threat: every cell loses, the highest empty one"},
                      SearchCase{"XX..O....", 1, 2, 0, "blocks the caller's line"},
                      SearchCase{"XOXXOOOXX", 1, 0, 0, "full board"},
                      SearchCase{".X.XOOXXO", 3, 0, 1, "guard down: the first cell that wins"},
                      SearchCase{"...X.OXXO", 3, 2, 1, "guard down: only immediate wins are seen"},
                      SearchCase{"XX..O....", 3, 8, -1,
                                 "guard down: the highest empty cell, though the caller then wins"}));

// Value of a position for the side to move, by plain memoised minimax over
// all 3^9 boards: 1 win, 0 tie, -1 loss.
class Solver {
public:
    int value(std::array<int8_t, 9>& b, int side) {
        const int key = index(b) * 2 + (side == 1 ? 1 : 0);
        if (memo_[key] != 2) return memo_[key];
        int best = -2;
        bool any = false;
        for (int i = 0; i < 9; ++i) {
            if (b[i] != 0) continue;
            any = true;
            best = std::max(best, after(b, i, side));
        }
        const int v = any ? best : 0;
        memo_[key] = static_cast<int8_t>(v);
        return v;
    }
    // Value for `side` of playing cell i.
    int after(std::array<int8_t, 9>& b, int i, int side) {
        b[i] = static_cast<int8_t>(side);
        const int v = line(b, side) ? 1 : -value(b, -side);
        b[i] = 0;
        return v;
    }
    static bool line(const std::array<int8_t, 9>& b, int side) {
        static const int lines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6},
                                        {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};
        for (const auto& l : lines)
            if (b[l[0]] == side && b[l[1]] == side && b[l[2]] == side) return true;
        return false;
    }

private:
    static int index(const std::array<int8_t, 9>& b) {
        int n = 0;
        for (int8_t c : b) n = n * 3 + (c + 1);
        return n;
    }
    std::array<int8_t, 19683 * 2> memo_ = [] {
        std::array<int8_t, 19683 * 2> m{};
        m.fill(2);
        return m;
    }();
};

// Every position the computer can face (the caller moves first and either
// side may have played anything so far): with the guard up the computer
// keeps the best outcome there is, and picks the cell the tie-breaks name.
TEST(BestMove, ExhaustiveAgainstIndependentSolver) {
    Solver solver;
    std::set<std::string> positions;
    std::array<int8_t, 9> b{};
    std::function<void(int)> walk = [&](int side) {
        if (side == -1 && positions.insert(std::string(b.begin(), b.end())).second) {
            std::memcpy(gorvex::board, b.data(), 9);
            gorvex::guard_down = 1;
            int16_t value = 9;
            const int16_t cell = gorvex::best_move(-1, &value);
            ASSERT_TRUE(std::memcmp(gorvex::board, b.data(), 9) == 0);
            ASSERT_GE(cell, 0);
            ASSERT_LE(cell, 8);
            ASSERT_EQ(b[cell], 0);
            const int best = solver.value(b, -1);
            ASSERT_EQ(value, best);
            ASSERT_EQ(solver.after(b, cell, -1), best) << "gave away a better outcome";
            // Which cell among the equally good ones.
            int expected = -1;
            for (int i = 0; i < 9; ++i) {
                if (b[i] != 0 || solver.after(b, i, -1) != best) continue;
                if (best == 1) {
                    expected = i;  // the first winning cell
                    break;
                }
                expected = i;  // the last tying, or the last empty cell
            }
            ASSERT_EQ(cell, expected);
        }
        for (int i = 0; i < 9; ++i) {
            if (b[i] != 0) continue;
            b[i] = static_cast<int8_t>(side);
            const bool over = Solver::line(b, side);
            bool full = true;
            for (int8_t c : b) full = full && c != 0;
            if (!over && !full) walk(-side);
            b[i] = 0;
        }
    };
    walk(1);
    EXPECT_EQ(positions.size(), 2097u);  // boards with O to move and the game still open
}

// ---- the play loop on the fakes ----

class Play : public ::testing::Test {
protected:
    void SetUp() override {
        fp.start_local();
        ln_control.user_ansi = 1;  // positions and colours reach the local screen
        ln_control.user_timelimit = 60;
        gorvex::reset_game_state();
        gorvex::side = 1;
    }
    FakePlatform fp;
};

// Top-left corner of each cell's mark.
constexpr int kRow[9] = {3, 3, 3, 10, 10, 10, 17, 17, 17};
constexpr int kCol[9] = {31, 45, 59, 31, 45, 59, 31, 45, 59};

TEST_F(Play, KeypadKeysMarkTheirCells) {
    const char keys[] = "789456123";
    for (int cell = 0; cell < 9; ++cell) {
        FakePlatform local;
        local.start_local();
        ln_control.user_ansi = 1;
        ln_control.user_timelimit = 60;
        gorvex::reset_game_state();
        gorvex::side = 1;
        ScriptedDie die({0});
        ScriptedCaller caller(local, std::string(1, keys[cell]) + "q");
        gorvex::play_game();
        EXPECT_EQ(gorvex::board[cell], 1) << "key " << keys[cell];
        const txt::Cell corner = txt::cell_at(kCol[cell], kRow[cell]);
        EXPECT_EQ(corner.ch, 0xDF) << "key " << keys[cell];
        EXPECT_EQ(corner.attr, 10);
        EXPECT_EQ(row_text(kRow[cell] + 1, kCol[cell], kCol[cell] + 6), "  \xDF\xDC\xDF  ");
    }
}

TEST_F(Play, TakenCellsAndOtherKeysChangeNothing) {
    ScriptedDie die({0});
    // X takes the centre; the computer answers in a corner; "5" again, a
    // letter, "0" and Enter are refused; "7" is then taken; then quit.
    ScriptedCaller caller(fp, "55x0\r7q");
    gorvex::play_game();
    EXPECT_EQ(caller.fed(), 7u);
    int xs = 0, os = 0;
    for (int8_t c : gorvex::board) {
        xs += c == 1;
        os += c == -1;
    }
    EXPECT_EQ(xs, 2);
    EXPECT_EQ(os, 2);
    EXPECT_EQ(gorvex::board[4], 1);
    EXPECT_EQ(gorvex::board[0], 1);
    EXPECT_EQ(gorvex::board[8], -1) << "with X in the centre the last tying corner";
    // The O mark in its light red.
    EXPECT_EQ(txt::cell_at(59, 17).ch, 0xDB);
    EXPECT_EQ(txt::cell_at(59, 17).attr, 12);
}

TEST_F(Play, QuitAbandonsTheGameUncounted) {
    for (const char* keys : {"q", "5Q"}) {
        gorvex::reset_game_state();
        gorvex::side = 1;
        ScriptedDie die({0});
        ScriptedCaller caller(fp, keys);
        gorvex::play_game();
        EXPECT_EQ(gorvex::move, 0);
        EXPECT_EQ(gorvex::count, 0);
        EXPECT_EQ(gorvex::game, 1);
        EXPECT_EQ(gorvex::wins + gorvex::loss + gorvex::ties, 0);
        EXPECT_EQ(gorvex::score, 0);
    }
}

TEST_F(Play, NoMoveAskedWhenNoGamesAreSet) {
    gorvex::t = 0;
    ScriptedCaller caller(fp, "5");
    gorvex::play_game();
    EXPECT_EQ(caller.fed(), 0u);
}

// Five games with the die always showing 2, so every second computer move
// of a game has its guard down: a win, a loss, a tie, a win on the ninth
// move, and a win with a taken cell and a stray letter on the way.
TEST_F(Play, FiveGamesWithEveryEnding) {
    ScriptedDie die({32767});
    std::vector<std::string> shown;
    ScriptedCaller caller(fp, "789 739 79624 78614 77x89 ");
    auto capture = [&] {
        shown.push_back(row_text(19, 1, 30) + "|" + row_text(11, 44, 53) + "|" + row_text(14, 1, 16));
        return true;
    };
    for (std::size_t at : {3u, 7u, 13u, 19u, 25u}) caller.at(at, capture);
    gorvex::play_game();

    EXPECT_EQ(gorvex::count, 5);
    EXPECT_EQ(gorvex::game, 6);
    EXPECT_EQ(gorvex::wins, 3);
    EXPECT_EQ(gorvex::loss, 1);
    EXPECT_EQ(gorvex::ties, 1);
    EXPECT_EQ(gorvex::score, 200);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "  You Won!  Any Key...        | YOU WON  |                ");
    // After the computer's move the tail of its "Thinking....." stays.
    EXPECT_EQ(shown[1], "  I Win!  Any Key......       |I WON IT! | Score:  100    ");
    EXPECT_EQ(shown[2], "  Tie game!  Any Key...       |CAT GOT IT| Score:  0      ");
    EXPECT_EQ(shown[3].substr(0, 30), "  You Won!  Any Key...        ") << "the ninth move's line is a win";
    EXPECT_EQ(shown[4].substr(0, 30), "  You Won!  Any Key...        ");
    // Tallies and score redrawn for the next game; the board blanked.
    EXPECT_EQ(row_text(3, 5, 19), "3      1      1");
    EXPECT_EQ(row_text(14, 1, 13), " Score:  200 ");
    EXPECT_EQ(row_text(16, 1, 10), " Game:   6");
    for (int cell = 0; cell < 9; ++cell) EXPECT_EQ(row_text(kRow[cell], kCol[cell] - 1, kCol[cell] + 8), "          ");
}

TEST_F(Play, EndingDimsTheCentreUnderTheResultWord) {
    ScriptedDie die({32767});
    std::string centre;
    ScriptedCaller caller(fp, "739 ");  // the loss: O ends in the centre column
    caller.at(3, [&] {
        centre = row_text(10, 45, 51);
        EXPECT_EQ(txt::cell_at(45, 10).attr, 8) << "the centre mark dimmed";
        EXPECT_EQ(txt::cell_at(44, 11).attr, 15) << "the result word in white";
        return true;
    });
    gorvex::t = 1;
    gorvex::play_game();
    EXPECT_EQ(centre, "\xDB\xDF\xDF\xDF\xDF\xDF\xDB");
    EXPECT_EQ(row_text(14, 1, 13), " Score:  -100");
}

TEST_F(Play, ScoreWrapsAsSixteenBits) {
    ScriptedDie die({32767});
    gorvex::score = 32700;
    ScriptedCaller caller(fp, "789 ");
    gorvex::t = 1;
    gorvex::play_game();
    EXPECT_EQ(gorvex::score, -32736);
    EXPECT_EQ(row_text(14, 1, 16), " Score:  -32736 ");
}

// The first computer move of every game is searched in full, even when
// the game before ended with the guard about to go down.
TEST_F(Play, FirstComputerMoveOfEachGameIsFullySearched) {
    ScriptedDie die({32767});
    // Game 1 is lost to a fully searched move, which leaves the counter at
    // 3. In game 2, X in a corner: only the centre holds, which the
    // guard-down rule (the highest empty cell) would not choose.
    ScriptedCaller caller(fp, "739 3q");
    gorvex::t = 2;
    gorvex::play_game();
    EXPECT_EQ(gorvex::loss, 1);
    EXPECT_EQ(gorvex::board[8], 1);
    EXPECT_EQ(gorvex::board[4], -1);
}

}  // namespace
