// SPDX-License-Identifier: MIT
// Score bulletins: the month's top ten and the last hall-of-fame lines as
// files a BBS shows outside the door (an ANSI screen, its plain-text twin
// and a web page). The screen is laid out once as cells, the way the door
// draws its top-players screen, and each format is encoded from the cells
// by a pure function, so the bytes can be checked without the kit.
#pragma once

#include <cstdint>
#include <string>

#include "gorvex.h"

namespace gorvex {

enum class BulletinFormat { ans, asc, html };

// Rows drawn; the last row's line end leaves the cursor on row 24, so the
// screen shows whole on a 24-row terminal without a pause.
constexpr int kBulletinRows = 23;
// Text stays left of column 80, where terminals differ about wrapping.
constexpr int kBulletinCols = 79;
constexpr int kBulletinFameLines = 3;

// What a bulletin shows, read from the game directory.
struct BulletinData {
    ScoreTable table{};                      // ranked as the door ranks it
    char month[16] = "";                     // the month's English name
    char fame[kBulletinFameLines][80] = {};  // the last hall-of-fame lines, oldest first
    int fame_count = 0;
};

struct BulletinCell {
    uint8_t ch = ' ';  // CP437
    uint8_t attr = 0;  // PC text attribute
};
struct BulletinScreen {
    BulletinCell cells[kBulletinRows][80];
};

// The screen: rows 1-17 as the door's top-players screen draws them (box,
// title, headings, ten rows), rows 18-23 the hall of fame. Bytes of a name
// that a terminal would act on (controls, DEL) show as '?'.
void layout_bulletin(const BulletinData& data, BulletinScreen& screen);
// The whole file of one format.
std::string render_bulletin(BulletinFormat format, const BulletinData& data);

// The league's month table (LEAGUE.DAT), in the same cells: a title box,
// the headings, up to 14 rows with this board's marked '*' in the highlight
// colour, the footer.
struct LeagueView;
constexpr int kLeagueBulletinRows = 14;
void layout_league_bulletin(const LeagueView& view, BulletinScreen& screen);
std::string render_league_bulletin(BulletinFormat format, const LeagueView& view);
std::string league_bulletin_title(const LeagueView& view);

// Reads the table, the month and the hall of fame from the current (game)
// directory; the caller holds the directory's lock. When the day test of
// the next session will start a new month, shows what that session will:
// an empty table and the ended month's leader in the hall of fame.
void gather_bulletin(BulletinData& data);

// Writes bytes to path whole: a temporary file beside it, flushed, then
// renamed over it. False (errno set) when the old file stays, as it does
// when a symlink stands under the name (ELOOP).
bool write_bulletin_file(const std::string& path, const std::string& bytes);

// gorvex --bulletin FORMAT [OUTPUT]: the arguments after --bulletin; the
// program's exit status (0 written, 1 not written, 2 bad arguments).
int bulletin_main(int argc, char** argv);

// With GORVEX_BULLETINS=DIR, rewrites GORVEX.ANS, GORVEX.ASC and gorvex.html
// in DIR from the stored files, and in a league GXLEAGUE.ANS, GXLEAGUE.ASC
// and gxleague.html; a failure goes to the sysop. Runs under the
// directory's lock, after a save or a sync.
void refresh_bulletins();

}  // namespace gorvex
