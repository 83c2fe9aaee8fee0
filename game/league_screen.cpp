// SPDX-License-Identifier: MIT
// The caller's league screen: offered after the local top ten when the
// board is in a league. The month's top ten from LEAGUE.DAT, this board's
// rows taken from the live table (so this call's games are in), marked
// with '*' and drawn in the highlight colour. Rows end in line ends, so a
// caller without ANSI or AVATAR gets the same table as plain lines.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamefiles.h"
#include "gorvex.h"
#include "league_run.h"
#include "lintel.h"
#include "view.h"

namespace gorvex {

namespace {

constexpr int kScreenRows = 10;
constexpr uint8_t kHighlight = 0x1E;  // yellow on blue

// The league's table as plain lines.
constexpr view::Column kLeagueColumns[] = {
    {"Rank", 4, true}, {"Player", 20, false}, {"Board", 18, false}, {"Points", 7, true},
    {"W", 4, true},    {"L", 4, true},        {"T", 4, true},
};

// Stored text as the caller sees it: no control bytes, no colour escapes,
// cut or padded to width.
void show_text(const char* text, int width, uint8_t attr) {
    char shown[48];
    std::snprintf(shown, sizeof shown, "%-*.*s", width, width, text);
    show_as_text(shown);
    ln_set_attrib(attr);
    ln_disp_str(shown);
}

void placed_row(int rank, const LeagueView::Entry& e) {
    char text[96];
    const bool ours = e.ours;
    auto attr = [&](uint8_t plain) { return ours ? kHighlight : plain; };
    std::snprintf(text, sizeof text, "  %2d. %c ", rank, ours ? '*' : ' ');
    ln_set_attrib(attr(11));
    ln_disp_str(text);
    show_text(e.row.name, 24, attr(15));
    ln_disp_str(" ");
    show_text(e.board, 20, attr(3));
    std::snprintf(text, sizeof text, " %7" PRId32, e.row.points);
    ln_set_attrib(attr(14));
    ln_disp_str(text);
    std::snprintf(text, sizeof text, " %5d %5d %5d", e.row.wins, e.row.loss, e.row.ties);
    ln_set_attrib(attr(15));
    ln_disp_str(text);
    ln_set_attrib(7);
    ln_disp_str("\n\r");
}

void plain_row(int rank, const LeagueView::Entry& e) {
    char place[16], name[league::kPlayerBytes], board[league::kBoardBytes], points[16], won[8], lost[8], tied[8];
    std::snprintf(place, sizeof place, "%d.", rank);
    std::snprintf(name, sizeof name, "%s", e.row.name);
    std::snprintf(board, sizeof board, "%s", e.board);
    show_as_text(name);
    show_as_text(board);
    std::snprintf(points, sizeof points, "%" PRId32, e.row.points);
    std::snprintf(won, sizeof won, "%d", e.row.wins);
    std::snprintf(lost, sizeof lost, "%d", e.row.loss);
    std::snprintf(tied, sizeof tied, "%d", e.row.ties);
    const char* const cells[] = {place, name, board, points, won, lost, tied};
    view::table_row(kLeagueColumns, cells, e.ours);
}

}  // namespace

void show_league() {
    static LeagueView view;
    if (!gather_league_view(view, &file)) return;
    view::colour(11);
    view::clear();
    view::at(11, 16);
    view::printf("@\x0B Would You Like To See The League Standings? (Y/n)");
    if (!ask_yes_no(true)) return;

    view::colour(0);
    view::clear();
    char title[96];
    const std::string month = league::month_title(view.month);
    std::snprintf(title, sizeof title, "GORVEX League %s - %s", view.tag.c_str(), month.c_str());
    show_as_text(title);
    const int pad = std::max(0, (80 - static_cast<int>(std::strlen(title))) / 2);
    view::at(2, static_cast<int16_t>(pad + 1));
    view::colour(14);
    view::text(title);
    if (view::plain()) {
        view::plain_line("");
        if (view.count > 0) view::table_heading(kLeagueColumns);
    } else {
        ln_set_cursor(4, 1);
        ln_printf("@\x0F  Rank  Player                   Board                 Points     W     L     T\n\r");
    }
    char rule[80] = "  ";
    std::memset(rule + 2, '\xC4', 75);
    rule[77] = '\0';
    view::colour(9);
    view::decoration(rule);
    view::decoration("\n\r");
    if (view.count == 0) {
        view::colour(15);
        view::at(7, 7);
        view::text("No league results yet this month.\n\r");
    }
    for (int i = 0; i < view.count && i < kScreenRows; ++i) {
        if (view::plain()) plain_row(i + 1, view.entries[i]);
        else placed_row(i + 1, view.entries[i]);
    }
    view::colour(9);
    view::decoration(rule);
    view::decoration("\n\r");
    view::colour(3);
    view::text("  * = players of this board\n\r");
    view::at(20, 24);
    view::text("Press Any Key To Continue");
    view::key();
}

}  // namespace gorvex
