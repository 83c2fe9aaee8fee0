// SPDX-License-Identifier: MIT
// The GORVEX game: session flow, board and opponent, screens, score table,
// settings, daily limit and hall of fame.
//
// The game talks to the caller only through the kit's ln_ operations and
// keeps its state in the plain globals below (the session is one run of the
// program). Tests reach the same globals, and replace the die and the data
// directory's lock through the seams at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

int gorvex_main(int argc, char** argv);

namespace gorvex {

// ---- board and play (play.cpp) ----
extern int8_t board[9];     // cells 1..9 at index 0..8; 0 empty, +1 X (caller), -1 O
extern int16_t side;        // whose move: +1 caller, -1 computer
extern int16_t move;        // cell 1..9 of the move being made; 0 = caller quit
extern int16_t guard_down;  // the computer's lapse counter; 3 = guard down
extern int16_t count;       // games finished this session
extern int16_t t;           // games per session
extern int16_t wins, loss, ties;
extern int16_t score;  // +100 a win, -100 a loss; wraps as 16 bits
extern int16_t game;   // number of the game being played

void play_game();
int16_t best_move(int16_t p, int16_t* v);
int16_t has_won(int16_t p);
int16_t is_tie();
int16_t roll_die(int16_t maxdie);
void show_xo(int16_t move, int16_t side);
void cl_sq();
void clear_xo();
// A plain-text caller's board report back to a new session's first game.
void reset_play_report();

// The session's pseudo-random generator, 0..32767, seeded once.
void seed_random(uint16_t seed);
int next_random();
// Test seam: when set, the die draws its 0..32767 numbers from here.
extern std::function<int()> random_source;

// ---- screens (screens.cpp) ----
void tintro();
void give_inst();
void tinstr();
void help();
void show_topscore();
void farewell();
// Waits for one of Y, y, N, n or carriage return; true for Y and y, and for
// return when enter_means_yes (the "(Y/n)" questions).
bool ask_yes_no(bool enter_means_yes);
// The three banner lines (74 columns each, CP437), for tintro.
extern const char* const banner_lines[3];

struct PendingResult;

// ---- score table and date (scores.cpp) ----
constexpr int kMaxPlayers = 200;
constexpr std::size_t kNameBytes = 36;
constexpr std::size_t kTableBytes = 9202;

// The month's table, in memory; stored field by field, little-endian.
struct ScoreTable {
    char user[kMaxPlayers][kNameBytes];
    int16_t num_users;
    int32_t new_score[kMaxPlayers];
    int16_t num_wins[kMaxPlayers];
    int16_t num_loss[kMaxPlayers];
    int16_t num_ties[kMaxPlayers];
};

struct DateRecord {
    int16_t day_month;
};

extern ScoreTable file;
extern int16_t usernum;
extern int16_t date;
extern int16_t month;
extern DateRecord datem;
extern char month_year[80];

// The 9202-byte image of a table and back. A short image fills only what
// it covers; whatever it holds, the table comes out within its bounds.
void encode_table(const ScoreTable& table, uint8_t* out);
// A count outside 0-200 is repaired to the number of leading named slots
// (true then).
bool decode_table(const uint8_t* bytes, std::size_t size, ScoreTable& table);
// A player's stored points plus a change, held at the ends of 32 bits: a
// damaged table's points never wrap to the other end.
int32_t add_points(int32_t points, int32_t change);

void do_date();
// A hang-up came before the day test wrote anything: the door is to end
// at once with level 1, writing nothing.
bool day_test_skipped();
// The day test, if a lock held elsewhere kept it from being made at the
// start and no result kept for later carries it yet (the lock is held).
void run_due_day_test();
void read_datem_file();
void do_month();
void read_dat_file();
// The stored GORVEX2.DAT as it is now (a damaged player count repaired and
// reported), or false when there is none.
bool load_stored(ScoreTable& table);
void add_session();
void sort_top();
// The top ten's headings for a plain-text caller.
void top_ten_heading();
void rank_table(ScoreTable& table);
void write_dat_file();
void save_file();
// Forget what this session has still to store (program start).
void reset_score_state();
// The month's English name (1-12), "" for any other number.
const char* month_name(int16_t month);

// This session as a result to keep for later: the caller, the day, and a
// day test still due (carried by the first result kept only).
PendingResult session_result();

// ---- settings, daily limit, hall of fame (extras.cpp) ----
extern int16_t p;  // sessions a caller may start per day

void check_status();
// Returns false when the caller was refused (the door has then ended).
bool read_users();
void update_hof();
void hall_of_fame();
void show_hall_fame();

// ---- the session (session.cpp) ----
// Every global back to its value at program start.
void reset_game_state();

}  // namespace gorvex
