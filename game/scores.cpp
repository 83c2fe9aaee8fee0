// SPDX-License-Identifier: MIT
// The month's score table GORVEX2.DAT and the date file GORDATE2.DAT: the
// 9202-byte record and its little-endian image, the day test that starts a
// new day or month, finding or adding the caller, adding the session's
// tallies, the ranking and the top ten, and the before-exit save.
//
// Several nodes share these files. The table is never written from this
// session's copy: each write reads the stored table again under the game
// directory's lock, applies this session's own change (the caller's slot,
// and the tallies not yet stored) and puts the result in place whole. So
// another node's points are never lost and this session's are added once.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "bulletin.h"
#include "gamefiles.h"
#include "gorvex.h"
#include "league_run.h"
#include "lintel.h"
#include "pending.h"
#include "view.h"
#include "store.h"

namespace gorvex {

ScoreTable file;
int16_t usernum;
int16_t date;
int16_t month;
DateRecord datem;
char month_year[80];

namespace {

constexpr const char* kTableFile = "GORVEX2.DAT";
constexpr const char* kDateFile = "GORDATE2.DAT";
constexpr const char* kUsersFile = "GORUSERS.DAT";

constexpr std::size_t kUsersAt = 0;
constexpr std::size_t kCountAt = 7200;
constexpr std::size_t kScoreAt = 7202;
constexpr std::size_t kWinsAt = 8002;
constexpr std::size_t kLossAt = 8402;
constexpr std::size_t kTiesAt = 8802;
static_assert(kTiesAt + 2 * kMaxPlayers == kTableBytes);

// What this session has to bring into the stored table.
struct Change {
    bool has_slot = false;  // the caller was found or added at the start
    int32_t score = 0;      // tallies added after play and not stored yet
    int16_t wins = 0, loss = 0, ties = 0;
    bool unsaved = false;
    bool slot_kept = false;  // the slot went into a result kept for later
};
Change change;

// The session's day test: the stored day it found, and whether the test
// was made, is still due (held off by a lock), or went into a result kept
// for later.
struct DayTest {
    int16_t base = 0;
    bool made = false;
    bool due = false;
    bool carried = false;
    bool skipped = false;  // a hang-up came first: nothing was written
};
DayTest day_test;

void put16(uint8_t* at, int16_t value) {
    const auto u = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(u & 0xFF);
    at[1] = static_cast<uint8_t>(u >> 8);
}
int16_t get16(const uint8_t* at) { return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8))); }
void put32(uint8_t* at, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}
int32_t get32(const uint8_t* at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Reads up to the whole record from the file over the table's own image,
// so a short file changes only what it covers. False if it cannot be opened.
bool load_table(ScoreTable& table) {
    std::FILE* in = open_game_file(kTableFile);
    if (!in) return false;
    uint8_t image[kTableBytes];
    encode_table(table, image);
    // A short file fills only its length; the rest keeps the table's content.
    if (std::fread(image, 1, kTableBytes, in) < kTableBytes) {
        // the image's tail stands as the table had it
    }
    std::fclose(in);
    const int16_t stored_count = get16(image + kCountAt);
    if (decode_table(image, kTableBytes, table))
        ln_report("%s held a player count of %d: repaired to the %d players it holds", game_file(kTableFile).c_str(),
                  stored_count, table.num_users);
    return true;
}

bool store_table(const ScoreTable& table, bool must_exist) {
    uint8_t image[kTableBytes];
    encode_table(table, image);
    return write_whole_file(kTableFile, image, kTableBytes, must_exist, "this session's change to the table is lost");
}

bool store_date(int16_t day, bool must_exist) {
    uint8_t bytes[2];
    put16(bytes, day);
    return write_whole_file(kDateFile, bytes, 2, must_exist, "the day of this session is not stored");
}

int16_t find_caller(const ScoreTable& table) {
    for (int16_t i = 0; i < table.num_users; ++i) {
        if (std::strncmp(table.user[i], ln_control.user_name, kNameBytes) == 0) return i;
    }
    return -1;
}

// A new slot for the caller with zero figures; -1 when the table is full.
int16_t add_caller(ScoreTable& table) {
    if (table.num_users >= kMaxPlayers) return -1;
    const int16_t slot = table.num_users++;
    std::memset(table.user[slot], 0, kNameBytes);
    const std::size_t length = strnlen(ln_control.user_name, kNameBytes - 1);
    std::memcpy(table.user[slot], ln_control.user_name, length);
    table.new_score[slot] = 0;
    table.num_wins[slot] = table.num_loss[slot] = table.num_ties[slot] = 0;
    return slot;
}

// This session's change applied to a table just read from the file; the
// caller's slot there, or -1.
int16_t apply_change(ScoreTable& table) {
    if (!change.has_slot) return -1;
    int16_t slot = find_caller(table);
    if (slot < 0) slot = add_caller(table);
    if (slot >= 0 && change.unsaved) {
        table.new_score[slot] = add_points(table.new_score[slot], change.score);
        table.num_wins[slot] = static_cast<int16_t>(table.num_wins[slot] + change.wins);
        table.num_loss[slot] = static_cast<int16_t>(table.num_loss[slot] + change.loss);
        table.num_ties[slot] = static_cast<int16_t>(table.num_ties[slot] + change.ties);
    }
    return slot;
}

// The session's row, points and (once) its day test as a result to keep.
void keep_change(bool rank) {
    if (!change.has_slot || (change.slot_kept && !change.unsaved)) return;
    PendingResult r = session_result();
    r.slot = true;
    r.ranked = rank;
    if (change.unsaved) {
        r.score = change.score;
        r.wins = change.wins;
        r.loss = change.loss;
        r.ties = change.ties;
    }
    if (!keep_for_later(r, "This session's row and points")) return;
    change.slot_kept = true;
    change.unsaved = false;
    change.score = 0;
    change.wins = change.loss = change.ties = 0;
}

// Re-reads the stored table, brings this session's change into it, ranks
// it if asked and writes it back in place of the old; the session then
// goes on with the merged table. A missing table stays missing.
void merge_and_store(bool rank) {
    DirLock lock;
    if (lock.held_off()) {
        keep_change(rank);
        return;
    }
    ScoreTable stored;
    if (!load_stored(stored)) return;
    const int16_t slot = apply_change(stored);
    if (rank) rank_table(stored);
    if (store_table(stored, true)) change.unsaved = false;
    file = stored;
    if (slot >= 0) usernum = find_caller(file);
}

void swap_rows(ScoreTable& table, int i, int j) {
    char name[kNameBytes];
    std::memcpy(name, table.user[i], kNameBytes);
    std::memcpy(table.user[i], table.user[j], kNameBytes);
    std::memcpy(table.user[j], name, kNameBytes);
    std::swap(table.new_score[i], table.new_score[j]);
    std::swap(table.num_wins[i], table.num_wins[j]);
    std::swap(table.num_loss[i], table.num_loss[j]);
    std::swap(table.num_ties[i], table.num_ties[j]);
}

}  // namespace

bool load_stored(ScoreTable& table) {
    table = ScoreTable{};
    return load_table(table);
}

void reset_score_state() {
    change = Change{};
    day_test = DayTest{};
}

PendingResult session_result() {
    PendingResult r;
    r.month = month;
    r.day = date;
    r.base_day = day_test.base;
    // The first result kept carries a day test still due; later ones find it made.
    r.day_tested = !day_test.due;
    day_test.due = false;
    day_test.carried = true;
    std::snprintf(r.name, sizeof r.name, "%.35s", ln_control.user_name);
    return r;
}

const char* month_name(int16_t m) {
    static constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
    return m >= 1 && m <= 12 ? kMonths[m - 1] : "";
}

void encode_table(const ScoreTable& table, uint8_t* out) {
    for (int i = 0; i < kMaxPlayers; ++i) {
        std::memcpy(out + kUsersAt + i * kNameBytes, table.user[i], kNameBytes);
        put32(out + kScoreAt + 4 * i, table.new_score[i]);
        put16(out + kWinsAt + 2 * i, table.num_wins[i]);
        put16(out + kLossAt + 2 * i, table.num_loss[i]);
        put16(out + kTiesAt + 2 * i, table.num_ties[i]);
    }
    put16(out + kCountAt, table.num_users);
}

int32_t add_points(int32_t points, int32_t change) {
    int32_t sum = 0;
    if (!__builtin_add_overflow(points, change, &sum)) return sum;
    return change > 0 ? INT32_MAX : INT32_MIN;
}

bool decode_table(const uint8_t* bytes, std::size_t size, ScoreTable& table) {
    uint8_t image[kTableBytes];
    encode_table(table, image);
    std::memcpy(image, bytes, size < kTableBytes ? size : kTableBytes);
    for (int i = 0; i < kMaxPlayers; ++i) {
        std::memcpy(table.user[i], image + kUsersAt + i * kNameBytes, kNameBytes);
        table.user[i][kNameBytes - 1] = '\0';  // a stored name always ends in its slot
        table.new_score[i] = get32(image + kScoreAt + 4 * i);
        table.num_wins[i] = get16(image + kWinsAt + 2 * i);
        table.num_loss[i] = get16(image + kLossAt + 2 * i);
        table.num_ties[i] = get16(image + kTiesAt + 2 * i);
    }
    // A damaged count must not lead the game outside the 200 slots, nor
    // turn newcomers away or drop stored players: the slots in use are the
    // leading ones with a name.
    const int16_t n = get16(image + kCountAt);
    if (n >= 0 && n <= kMaxPlayers) {
        table.num_users = n;
        return false;
    }
    int16_t named = 0;
    while (named < kMaxPlayers && table.user[named][0] != '\0') ++named;
    table.num_users = named;
    return true;
}

void read_datem_file() {
    std::FILE* in = open_game_file(kDateFile);
    if (!in) {
        datem.day_month = date;
        store_date(datem.day_month, false);
        return;
    }
    uint8_t bytes[2];
    put16(bytes, datem.day_month);
    if (std::fread(bytes, 1, 2, in) < 2) {
        // a short file leaves the day as it was
    }
    std::fclose(in);
    datem.day_month = get16(bytes);
}

namespace {

// The day test proper, under the lock: a later day clears the daily counts,
// a lower day number starts a new month.
void make_day_test() {
    day_test.made = true;
    day_test.due = false;
    read_datem_file();
    const int16_t stored = datem.day_month;
    if (stored < date) remove_game_file(kUsersFile);
    if (stored > date) {
        // The ended month's table goes to the league once more first.
        if (league_configured()) league_month_end();
        remove_game_file(kTableFile);
        remove_game_file(kUsersFile);
        hall_of_fame();
    } else {
        datem.day_month = date;
    }
    if (stored != date) store_date(date, true);
    if (stored > date) refresh_bulletins();  // the new hall of fame
}

// The stored day, read without the lock; 0 when there is none.
int16_t stored_day() {
    std::FILE* in = open_game_file(kDateFile);
    if (!in) return 0;
    uint8_t bytes[2] = {0, 0};
    const std::size_t got = std::fread(bytes, 1, 2, in);
    std::fclose(in);
    return got == 2 ? get16(bytes) : 0;
}

}  // namespace

void do_date() {
    const std::time_t now = static_cast<std::time_t>(ln_unix_time());
    std::tm local{};
    localtime_r(&now, &local);
    char text[3];
    std::strftime(text, sizeof text, "%d", &local);
    date = static_cast<int16_t>(std::atoi(text));
    std::strftime(text, sizeof text, "%m", &local);
    month = static_cast<int16_t>(std::atoi(text));

    // One node at a time, and the outcome recorded at once: the node that
    // starts next sees today's day and resets nothing again.
    DirLock lock;
    day_test.base = stored_day();
    if (hangup_pending()) {
        // Hung up already: the door ends writing nothing at all.
        day_test.skipped = true;
        return;
    }
    if (lock.held()) {
        make_day_test();
        return;
    }
    // Made when the lock is next had, or by whoever applies this session's
    // result kept for later.
    datem.day_month = day_test.base ? day_test.base : date;
    day_test.due = lock.held_off();
}

bool day_test_skipped() { return day_test.skipped; }

void run_due_day_test() {
    if (day_test.due && !day_test.carried) make_day_test();
}

void do_month() {
    if (month >= 1 && month <= 12) std::strcpy(month_year, month_name(month));
}

void read_dat_file() {
    DirLock lock;
    if (!load_table(file)) {
        file.num_users = 0;
        // Held off, the new table comes with this session's result later.
        if (!lock.held_off()) store_table(file, false);
    }
    usernum = find_caller(file);
    if (usernum < 0) {
        if (file.num_users >= kMaxPlayers) {
            usernum = 0;
            lock.release();
            ln_exit(12, 0);
            return;
        }
        usernum = add_caller(file);
    }
    change.has_slot = true;
}

void add_session() {
    const int u = usernum;
    file.new_score[u] = add_points(file.new_score[u], score);
    file.num_wins[u] = static_cast<int16_t>(file.num_wins[u] + wins);
    file.num_loss[u] = static_cast<int16_t>(file.num_loss[u] + loss);
    file.num_ties[u] = static_cast<int16_t>(file.num_ties[u] + ties);
    // The same figures wait to go into the stored table, once.
    change.score += static_cast<int32_t>(score);
    change.wins = static_cast<int16_t>(change.wins + wins);
    change.loss = static_cast<int16_t>(change.loss + loss);
    change.ties = static_cast<int16_t>(change.ties + ties);
    change.unsaved = true;
}

// Exchange sort, highest points first; equal points are never exchanged.
void rank_table(ScoreTable& table) {
    for (int i = 0; i + 1 < table.num_users; ++i) {
        for (int j = i + 1; j < table.num_users; ++j) {
            if (table.new_score[j] > table.new_score[i]) swap_rows(table, i, j);
        }
    }
}

namespace {

// The top ten as a plain table.
constexpr view::Column kTopColumns[] = {
    {"Rank", 4, true}, {"Player", 35, false}, {"Score", 6, true},
    {"Wins", 4, true}, {"Loss", 4, true},     {"Ties", 4, true},
};

void plain_top_row(int i) {
    if (!file.user[i][0]) return;  // a slot nobody has played in says nothing
    char rank[16];
    char name[kNameBytes];
    char points[16];
    char won[8];
    char lost[8];
    char tied[8];
    std::snprintf(rank, sizeof rank, "%d.", i + 1);
    std::snprintf(name, sizeof name, "%s", file.user[i]);
    show_as_text(name);
    std::snprintf(points, sizeof points, "%" PRId32, file.new_score[i]);
    std::snprintf(won, sizeof won, "%d", file.num_wins[i]);
    std::snprintf(lost, sizeof lost, "%d", file.num_loss[i]);
    std::snprintf(tied, sizeof tied, "%d", file.num_ties[i]);
    const char* const cells[] = {rank, name, points, won, lost, tied};
    const bool own = std::strncmp(file.user[i], ln_control.user_name, kNameBytes) == 0;
    view::table_row(kTopColumns, cells, own);
}

}  // namespace

void top_ten_heading() { view::table_heading(kTopColumns); }

void sort_top() {
    // The caller sees the table as stored now, other nodes' sessions
    // included, with this session's change in it.
    {
        DirLock lock;
        ScoreTable stored;
        if (load_stored(stored)) {
            const int16_t slot = apply_change(stored);
            file = stored;
            if (slot >= 0) usernum = slot;
        }
    }
    rank_table(file);
    for (int i = 0; i < 10; ++i) {
        if (view::plain()) {
            plain_top_row(i);
            continue;
        }
        ln_printf("@\x0B     %2d.", i + 1);
        // Names go out as plain text: a colour character in one is no
        // escape, a control byte in one shows as '?'.
        char name[48];
        std::snprintf(name, sizeof name, " %-35s", file.user[i]);
        show_as_text(name);
        ln_set_attrib(15);
        ln_disp_str(name);
        ln_printf("@\x0E%-6" PRId32 "@\x0F   %-4i@\x0E   %-4i@\x0B   %-4i\n\r", file.new_score[i], file.num_wins[i],
                  file.num_loss[i], file.num_ties[i]);
    }
    view::colour(3);
    view::at(20, 24);
    view::text("Press Any Key To Continue");
    view::key();
}

void write_dat_file() { merge_and_store(true); }

void save_file() {
    DirLock lock;
    merge_and_store(false);
    if (!lock.held()) return;
    // In a league, the stored table as this board's new snapshot.
    if (league_configured()) league_end_of_call();
    // The day test stored today's day already: the table is all that changed.
    refresh_bulletins();
    // The day is today's already, unless a later day test of another node
    // has moved it on since this session began: then it stays.
    std::FILE* in = open_game_file(kDateFile);
    if (!in) return;
    uint8_t bytes[2] = {0, 0};
    const std::size_t got = std::fread(bytes, 1, 2, in);
    std::fclose(in);
    if (got == 2 && get16(bytes) != date) return;
    datem.day_month = date;
    store_date(datem.day_month, true);
}

}  // namespace gorvex
