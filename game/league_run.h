// SPDX-License-Identifier: MIT
// The InterBBS league in the game directory: LEAGUE.CFG and LEAGUE.DAT read
// and written, this board's snapshot sent at the end of a call and when a
// month ends, the inbound packets merged by --league-sync, the month's table
// for --league-table, the caller's league screen and the league bulletins.
// The packets travel through binkd: this code only writes files into the
// links' out boxes and reads the one Inbound directory.
#pragma once

#include <cstdint>
#include <string>

#include "gorvex.h"
#include "league.h"

namespace gorvex {

// LEAGUE.CFG stands in the game directory: the league is on.
bool league_configured();

// gorvex --league-sync [GAMEDIR]; exit 0 fine, 1 something refused or not
// read, 2 bad or missing LEAGUE.CFG, 3 LEAGUE.DAT not written (the inbound
// files are kept).
int league_sync_main(int argc, char** argv);
// gorvex --league-table [--month YYYY-MM] [GAMEDIR]; exit 0, 2 (LEAGUE.CFG),
// 3 (LEAGUE.DAT unreadable), 4 bad arguments.
int league_table_main(int argc, char** argv);

// After the session's save, under the game lock: when the stored table
// differs from the last snapshot sent, sends the new one.
void league_end_of_call();
// From the day test at a new month, before the table is cleared: sends the
// ended month's table once more.
void league_month_end();

// The caller's question and screen, after the local top ten.
void show_league();

// What the league bulletins and the caller's screen show: the month's top
// rows with this board's own marked.
struct LeagueView {
    std::string tag;
    int month = 0;
    struct Entry {
        league::Row row;
        char board[league::kBoardBytes];
        bool ours;
    };
    static constexpr int kMaxEntries = 15;
    Entry entries[kMaxEntries];
    int count = 0;
};
// The view of this month from LEAGUE.DAT, this board's rows replaced by
// the live table when live is given. False without a usable LEAGUE.CFG.
bool gather_league_view(LeagueView& view, const ScoreTable* live);

// For tests: the clock's month of a Unix time, local time.
int local_month(int64_t unix_time);

}  // namespace gorvex
