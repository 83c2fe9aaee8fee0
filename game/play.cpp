// SPDX-License-Identifier: MIT
// The play itself: the session's games between the caller (X) and the
// computer (O), the keypad mapping, the win and full-board tests, the
// computer's exhaustive search with its lapse, the die, and the marks drawn
// on the board screen.
#include <cstdio>
#include <cstring>

#include "gorvex.h"
#include "lintel.h"
#include "view.h"

namespace gorvex {

int8_t board[9];
int16_t side;
int16_t move;
int16_t guard_down;
int16_t count;
int16_t t = 5;
int16_t wins, loss, ties;
int16_t score;
int16_t game = 1;

std::function<int()> random_source;

namespace {

uint32_t random_state = 1;

// The eight lines, as cell indexes.
constexpr int8_t kLines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6},
                                 {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};

// Top-left corner of each cell's mark on the board screen.
struct CellPos {
    int16_t row;
    int16_t col;
};
constexpr CellPos kCellPos[9] = {{3, 31}, {3, 45}, {3, 59}, {10, 31}, {10, 45}, {10, 59}, {17, 31}, {17, 45}, {17, 59}};

constexpr char kMarkX[4][8] = {"\xDF\xDC   \xDC\xDF", "  \xDF\xDC\xDF", " \xDC\xDF \xDF\xDC", "\xDF     \xDF"};
constexpr char kMarkO[4][8] = {"\xDB\xDF\xDF\xDF\xDF\xDF\xDB", "\xDB     \xDB", "\xDB     \xDB",
                               "\xDF\xDF\xDF\xDF\xDF\xDF\xDF"};

// Keypad layout: the top row of keys (7 8 9) is the top row of the board.
int16_t cell_for_key(int16_t key) {
    static constexpr int16_t kCellOfDigit[10] = {0, 7, 8, 9, 4, 5, 6, 1, 2, 3};
    if (key >= '1' && key <= '9') return kCellOfDigit[key - '0'];
    return 0;
}

// One mark, four rows from the given corner, in the given attribute.
void draw_mark(const char (&rows)[4][8], int16_t row, int16_t col, uint8_t attribute) {
    for (int i = 0; i < 4; ++i) {
        char text[12] = {'@', static_cast<char>(attribute)};
        std::strcpy(text + 2, rows[i]);
        ln_set_cursor(static_cast<int16_t>(row + i), col);
        ln_printf("%s", text);
    }
}

// What a plain-text caller is told of the board: the squares taken since
// the board was last shown (as the keys that name them), and whether a new
// game has begun.
int16_t said_caller = 0;
int16_t said_computer = 0;
bool board_due = true;
bool new_game = true;

// The key that names a cell (the keypad mapping is its own inverse).
int16_t key_of_cell(int16_t cell) { return cell_for_key(static_cast<int16_t>('0' + cell)); }

// For a plain-text caller: the board in three lines, the free squares
// numbered with their keys, then what was played, in words.
void report_board() {
    if (!view::plain() || !board_due) return;
    char line[80];
    if (new_game) {
        std::snprintf(line, sizeof line, "Game %d of %d.", game, t);
        view::plain_line(line);
    }
    for (int row = 0; row < 3; ++row) {
        char square[3];
        for (int i = 0; i < 3; ++i) {
            const int cell = row * 3 + i;
            const int8_t mark = board[cell];
            square[i] = mark == 1    ? 'X'
                        : mark == -1 ? 'O'
                                     : static_cast<char>('0' + key_of_cell(static_cast<int16_t>(cell + 1)));
        }
        std::snprintf(line, sizeof line, " %c | %c | %c", square[0], square[1], square[2]);
        view::plain_line(line);
    }
    if (said_caller && said_computer) {
        std::snprintf(line, sizeof line, "You took %d. I took %d.", said_caller, said_computer);
        view::plain_line(line);
    } else if (said_caller) {
        std::snprintf(line, sizeof line, "You took %d.", said_caller);
        view::plain_line(line);
    }
    said_caller = said_computer = 0;
    board_due = new_game = false;
}

// For a plain-text caller: the session's tallies after a game.
void report_tallies() {
    char line[80];
    std::snprintf(line, sizeof line, "Wins %d, Loss %d, Ties %d, Score %d, game %d of %d.", wins, loss, ties, score,
                  count, t);
    view::plain_line(line);
}

enum class Ending { caller_won, computer_won, tie };

// Counts one game's ending, shows it, waits for a key and starts the next.
void end_game(Ending ending) {
    static constexpr const char* kResult[3] = {"@\x0F You Won!", "@\x0F I Win!", "@\x0C Tie game!"};
    static constexpr const char* kAnyKey = "@\x0E  Any Key...";
    static constexpr const char* kWord[3] = {"YOU WON", "I WON IT!", "CAT GOT IT"};
    static constexpr int16_t kWordCol[3] = {45, 44, 44};
    const int which = static_cast<int>(ending);
    ++count;
    ++game;
    switch (ending) {
    case Ending::caller_won:
        ++wins;
        score = static_cast<int16_t>(score + 100);
        break;
    case Ending::computer_won:
        ++loss;
        score = static_cast<int16_t>(score - 100);
        break;
    case Ending::tie: ++ties; break;
    }
    report_board();
    view::at(19, 2);
    view::printf("%s", kResult[which]);
    if (view::plain()) report_tallies();
    view::printf("%s", kAnyKey);
    cl_sq();
    if (!view::plain()) {
        ln_set_cursor(11, kWordCol[which]);
        ln_set_attrib(15);
        ln_disp_str(kWord[which]);
    }
    view::key();
    clear_xo();
}

// The caller's move: keys until an empty cell (true) or a quit (false).
bool caller_move() {
    for (;;) {
        report_board();
        view::at(19, 1);
        view::printf("@\x0E Your Move (1-9)@\x0C (Q)uit)");
        view::colour(15);
        ln_clear_keybuffer();
        const int16_t key = view::key();
        const int16_t cell = cell_for_key(key);
        view::at(19, 2);
        view::decoration("                         ");
        if (key == 'q' || key == 'Q') return false;
        if (cell != 0 && board[cell - 1] == 0) {
            move = cell;
            return true;
        }
    }
}

}  // namespace

void reset_play_report() {
    said_caller = said_computer = 0;
    board_due = new_game = true;
}

void seed_random(uint16_t seed) { random_state = seed; }

int next_random() {
    if (random_source) return random_source() & 0x7FFF;
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7FFF);
}

int16_t roll_die(int16_t maxdie) {
    const int32_t r = next_random();
    return static_cast<int16_t>(r * maxdie / 32768 + 1);
}

int16_t has_won(int16_t p) {
    for (const auto& line : kLines) {
        if (board[line[0]] + board[line[1]] + board[line[2]] == 3 * p) return 1;
    }
    return 0;
}

int16_t is_tie() {
    for (int8_t cell : board) {
        if (cell == 0) return 0;
    }
    return 1;
}

// Negamax over the whole tree; the first win in cell order, else the last
// tie, else the last empty cell. With the guard down no reply is looked at.
int16_t best_move(int16_t p, int16_t* v) {
    if (is_tie()) {
        *v = 0;
        return 0;
    }
    *v = -1;
    int16_t last_move = -1;
    int16_t last_tie = -1;
    for (int16_t i = 0; i < 9; ++i) {
        if (board[i] != 0) continue;
        last_move = i;
        board[i] = static_cast<int8_t>(p);
        if (has_won(p)) {
            *v = 1;
        } else if (guard_down != 3) {
            int16_t reply = 0;
            best_move(static_cast<int16_t>(-p), &reply);
            guard_down = roll_die(2);
            if (reply == -1) {
                *v = 1;
            } else if (reply == 0) {
                *v = 0;
                last_tie = i;
            }
        }
        board[i] = 0;
        if (*v == 1) return i;
    }
    return *v == 0 ? last_tie : last_move;
}

void show_xo(int16_t move, int16_t side) {
    if (move < 1 || move > 9) return;
    if (view::plain()) {
        // Said with the board, at the next prompt or the game's end.
        if (side == 1) said_caller = key_of_cell(move);
        if (side == -1) said_computer = key_of_cell(move);
        board_due = true;
        return;
    }
    const CellPos pos = kCellPos[move - 1];
    if (side == 1) draw_mark(kMarkX, pos.row, pos.col, 10);
    if (side == -1) draw_mark(kMarkO, pos.row, pos.col, 12);
}

void cl_sq() {
    if (view::plain()) return;  // the result is said in words
    if (board[4] == 0) {
        for (int16_t row = 10; row <= 14; ++row) {
            ln_set_cursor(row, 45);
            ln_disp_str("       ");
        }
    } else {
        draw_mark(board[4] == 1 ? kMarkX : kMarkO, 10, 45, 8);
    }
}

void clear_xo() {
    std::memset(board, 0, sizeof board);
    guard_down = roll_die(2);
    side = -1;
    if (view::plain()) {
        board_due = new_game = true;
        said_caller = said_computer = 0;
        return;
    }
    ln_set_cursor(3, 5);
    ln_printf("@\x0F%-4i   @\x0E%-4i   @\x0F%-4i", wins, loss, ties);
    ln_set_cursor(14, 8);
    ln_disp_str("      ");
    ln_set_cursor(14, 1);
    ln_printf("@\x0E Score: @\x0F %-i", score);
    ln_set_cursor(16, 1);
    ln_printf("@\x0E Game: @\x0F  %-i", game);
    for (const CellPos& pos : kCellPos) {
        ln_set_attrib(0);
        for (int16_t r = 0; r < 4; ++r) {
            ln_set_cursor(static_cast<int16_t>(pos.row + r), static_cast<int16_t>(pos.col - 1));
            ln_disp_str("          ");
        }
    }
}

void play_game() {
    while (count < t) {
        if (side == 1) {
            if (!caller_move()) {
                move = 0;
                return;
            }
        } else {
            // A plain-text caller hears the move with the board.
            if (!view::plain()) {
                ln_set_cursor(19, 1);
                ln_printf("@\x0A My Move@\x0F  Thinking.....");
            }
            int16_t value = 0;
            move = static_cast<int16_t>(best_move(-1, &value) + 1);
            ++guard_down;
        }
        board[move - 1] = static_cast<int8_t>(side);
        show_xo(move, side);
        if (side == 1 && has_won(1)) end_game(Ending::caller_won);
        if (side == -1 && has_won(-1)) end_game(Ending::computer_won);
        if (is_tie()) end_game(Ending::tie);
        side = static_cast<int16_t>(-side);
    }
}

}  // namespace gorvex
