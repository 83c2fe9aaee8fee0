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

namespace gorvex {

namespace {

constexpr int kScreenRows = 10;
constexpr uint8_t kHighlight = 0x1E;  // yellow on blue

bool yes_or_enter() {
    for (;;) {
        const int16_t key = ln_get_key(1);
        if (key == 'Y' || key == 'y' || key == '\r') return true;
        if (key == 'N' || key == 'n') return false;
    }
}

// Stored text as the caller sees it: no control bytes, no colour escapes,
// cut or padded to width.
void show_text(const char* text, int width, uint8_t attr) {
    char shown[48];
    std::snprintf(shown, sizeof shown, "%-*.*s", width, width, text);
    show_as_text(shown);
    ln_set_attrib(attr);
    ln_disp_str(shown);
}

void show_row(int rank, const LeagueView::Entry& e) {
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

}  // namespace

void show_league() {
    static LeagueView view;
    if (!gather_league_view(view, &file)) return;
    ln_set_attrib(11);
    ln_clr_scr();
    ln_set_cursor(11, 16);
    ln_printf("@\x0B Would You Like To See The League Standings? (Y/n)");
    if (!yes_or_enter()) return;

    ln_set_attrib(0);
    ln_clr_scr();
    char title[96];
    const std::string month = league::month_title(view.month);
    std::snprintf(title, sizeof title, "GORVEX League %s - %s", view.tag.c_str(), month.c_str());
    const int pad = std::max(0, (80 - static_cast<int>(std::strlen(title))) / 2);
    ln_set_cursor(2, static_cast<int16_t>(pad + 1));
    show_text(title, static_cast<int>(std::strlen(title)), 14);
    ln_disp_str("\n\r\n\r");
    ln_set_cursor(4, 1);
    ln_printf(
        "@\x0F  Rank  Player                   Board                 Points     W     L     T\n\r");
    char rule[80] = "  ";
    std::memset(rule + 2, '\xC4', 75);
    rule[77] = '\0';
    ln_set_attrib(9);
    ln_disp_str(rule);
    ln_disp_str("\n\r");
    if (view.count == 0) {
        ln_set_attrib(15);
        ln_disp_str("\n\r      No league results yet this month.\n\r");
    }
    for (int i = 0; i < view.count && i < kScreenRows; ++i) show_row(i + 1, view.entries[i]);
    ln_set_attrib(9);
    ln_disp_str(rule);
    ln_disp_str("\n\r");
    ln_set_attrib(3);
    ln_disp_str("  * = players of this board\n\r\n\r");
    ln_set_cursor(20, 24);
    ln_disp_str("Press Any Key To Continue");
    ln_get_key(1);
}

}  // namespace gorvex
