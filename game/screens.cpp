// SPDX-License-Identifier: MIT
// The game's fixed screens: the title animation, the offer of instructions
// and the instructions page, the board screen, the top-players header and
// the farewell. Each is a straight run of calls that view.h draws for the
// caller's mode.
#include <array>
#include <cstring>

#include "gorvex.h"
#include "lintel.h"
#include "view.h"

namespace gorvex {

namespace {

// The letters of the title, 5 columns by 3 rows, drawn with stand-ins for
// the double-line box characters: F=╔ 7=╗ L=╚ J=╝ -=═ T=╦ A=╩ E=╠ 3=╣ |=╫.
constexpr const char* kLetters[6][3] = {
    {"F----", "|  -7", "L---J"},  // G
    {"F---7", "|   |", "L---J"},  // O
    {"F---7", "E-T-J", "A L--"},  // R
    {"|   |", "L7 FJ", " L-J "},  // V
    {"F----", "E--- ", "L----"},  // E
    {"L7 FJ", " E-3 ", "FJ L7"},  // X
};

constexpr char box_glyph(char stand_in) {
    switch (stand_in) {
    case 'F': return '\xC9';
    case '7': return '\xBB';
    case 'L': return '\xC8';
    case 'J': return '\xBC';
    case '-': return '\xCD';
    case 'T': return '\xCB';
    case 'A': return '\xCA';
    case 'E': return '\xCC';
    case '3': return '\xB9';
    case '|': return '\xD7';
    default: return ' ';
    }
}

constexpr int kBannerWidth = 74;
constexpr int kBannerIndent = 14;  // centres the 45 columns of letters in the band

using BannerLine = std::array<char, kBannerWidth + 1>;

constexpr BannerLine make_banner_line(int row) {
    BannerLine line{};
    for (int i = 0; i < kBannerWidth; ++i) line[i] = ' ';
    int col = kBannerIndent;
    for (const auto& letter : kLetters) {
        for (int i = 0; i < 5; ++i) line[col + i] = box_glyph(letter[row][i]);
        col += 5 + 3;
    }
    line[kBannerWidth] = '\0';
    return line;
}

constexpr BannerLine kBanner[3] = {make_banner_line(0), make_banner_line(1), make_banner_line(2)};

// The rule under and over the table's headings: two blanks and 75 ─.
void draw_rule(int16_t row) {
    char rule[80] = "  ";
    std::memset(rule + 2, '\xC4', 75);
    std::strcpy(rule + 77, "\n\r");
    view::colour(9);
    view::at(row, 1);
    view::decoration(rule);
}

// The board screen's tallies under their headings and the key legend.
void draw_tallies_and_legend() {
    ln_set_cursor(2, 5);
    ln_printf("@\x0FWins   @\x0ELoss   @\x0CTies");
    ln_set_cursor(3, 5);
    ln_printf("@\x0F%-4i   @\x0E%-4i   @\x0C%-4i", wins, loss, ties);

    // One row of the key legend per line.
    // clang-format off
    static constexpr const char* kLegend[5] = {
        "7\xB3" "8\xB3" "9",
        "\xC4\xC5\xC4\xC5\xC4",
        "4\xB3" "5\xB3" "6",
        "\xC4\xC5\xC4\xC5\xC4",
        "1\xB3" "2\xB3" "3"};
    // clang-format on
    ln_set_attrib(11);
    for (int16_t i = 0; i < 5; ++i) {
        ln_set_cursor(static_cast<int16_t>(5 + i), 10);
        ln_disp_str(kLegend[i]);
    }
}

// The board screen's score, game number and grid.
void draw_score_and_grid() {
    ln_set_cursor(14, 1);
    ln_printf("@\x0E Score: @\x0F %-i", score);
    ln_set_cursor(16, 1);
    ln_printf("@\x0E Game: @\x0F  %-i", game);

    auto is_bar_row = [](int16_t row) {
        return (row >= 2 && row <= 7) || (row >= 9 && row <= 14) || (row >= 16 && row <= 21);
    };

    // Vertical bars at columns 41 and 55, the middle column blanked.
    ln_set_attrib(7);
    for (int16_t row = 2; row <= 21; ++row) {
        if (!is_bar_row(row)) continue;
        ln_set_cursor(row, 41);
        ln_disp_str("\xDB             \xDB");
    }

    // Horizontal bars: light grey upper halves over dark grey shadow.
    char bar[40];
    std::memset(bar, '\xDC', 39);
    bar[11] = ' ';
    bar[25] = ' ';
    bar[39] = '\0';
    for (int16_t row : {int16_t{8}, int16_t{15}}) {
        ln_set_attrib(7);
        ln_set_cursor(row, 29);
        ln_disp_str("\xDF");
        ln_set_attrib(120);
        ln_disp_str(bar);
        ln_set_attrib(8);
        ln_disp_str("\xDC");
    }

    // Shadow of the vertical bars.
    ln_set_attrib(8);
    for (int16_t col : {int16_t{42}, int16_t{56}}) {
        ln_set_cursor(2, col);
        ln_disp_str("\xDC");
        for (int16_t row = 3; row <= 21; ++row) {
            if (!is_bar_row(row)) continue;
            ln_set_cursor(row, col);
            ln_disp_str("\xDB");
        }
        ln_set_cursor(22, col);
        ln_disp_str("\xDF");
    }
}

}  // namespace

// Waits for one of Y, y, N, n or carriage return; true for yes.
bool ask_yes_no(bool enter_means_yes) {
    for (;;) {
        const int16_t key = view::key();
        if (key == 'Y' || key == 'y') return true;
        if (key == 'N' || key == 'n') return false;
        if (key == '\r') return enter_means_yes;
    }
}

const char* const banner_lines[3] = {kBanner[0].data(), kBanner[1].data(), kBanner[2].data()};

void tintro() {
    view::at(4, 1);
    view::colour(14);
    view::text("Kestrand Research And Development's....");

    char band[76];
    std::memset(band, '\xB1', 73);
    std::strcpy(band + 73, "\n\r");
    view::at(10, 1);
    view::colour(78);
    for (int i = 0; i < 3; ++i) view::decoration(band);
    view::delay(800);

    // In plain text the banner is the word it spells, on its last line.
    view::at(10, 1);
    view::colour(15);
    view::decoration(banner_lines[0]);
    view::decoration("\n\r");
    view::delay(50);
    view::colour(14);
    view::decoration(banner_lines[1]);
    view::decoration("\n\r");
    view::delay(50);
    view::colour(12);
    view::placed_or_plain(banner_lines[2], "GORVEX ");
    view::printf("@\x0F(C)\n\r");
    view::delay(400);
    view::colour(14);
}

void give_inst() {
    view::at(20, 23);
    view::printf("@\x0C Do You Need Instructions? (y/N)");
    if (ask_yes_no(false)) tinstr();
}

void tinstr() {
    static constexpr const char* kText[] = {
        "@\x0E GORVEX\n\r\n\r",
        "@\x0B          An exciting door game that pits you\n\r",
        "@\x0B        against the computer! Played just like real\n\r",
        "@\x0B        Gorvex, the computer is a formidable\n\r",
        "@\x0B        opponent, who will go for the win most of\n\r",
        "@\x0B        time. You are awarded 100 points for a Win,\n\r",
        "@\x0B        0 points for a Tie, and you lose 100 points\n\r",
        "@\x0B        if the computer wins. Remember three in a\n\r",
        "@\x0B        row wins the game. The row can run either\n\r",
        "@\x0B        horizontally, vertically, or diagonally.\n\r",
        "@\x0B        You are the X and the computer's the O.\n\r",
        "@\x0B        Turn your@\x0F Number Lock On@\x0B and, Have fun!\n\r\n\r\n\r",
        "@\x0F                  <Any Key To Begin Play>",
    };
    ln_clear_keybuffer();
    view::colour(0);
    view::clear();
    view::at(2, 23);
    for (const char* line : kText) view::printf("%s", line);
    view::key();
}

void help() {
    view::clear();
    // Plain text has no board screen: the play says the board, the
    // tallies and the game in lines (play.cpp).
    if (!view::plain()) draw_tallies_and_legend();
    // The name goes out as plain text: a colour character in it is no escape.
    view::at(12, 1);
    view::printf("@\x0E User: @\x0F  ");
    view::text(file.user[usernum]);
    if (!view::plain()) draw_score_and_grid();
}

void show_topscore() {
    view::colour(0);
    view::clear();
    view::colour(0);
    for (int16_t row = 2; row <= 4; ++row) {
        view::at(row, 3);
        view::decoration("     ");
    }
    view::colour(0);
    for (int16_t row = 2; row <= 4; ++row) {
        view::at(row, 73);
        view::decoration("     ");
    }
    view::colour(27);
    ln_draw_box(8, 2, 72, 4);
    view::at(3, 10);
    view::printf("@O GORVEX's Top Players On %-31s", month_year);
    draw_rule(5);
    if (view::plain()) {
        top_ten_heading();
    } else {
        ln_set_cursor(6, 1);
        ln_set_attrib(15);
        ln_disp_str("         Player");
        ln_set_attrib(14);
        ln_disp_str("                             Score");
        ln_set_attrib(11);
        ln_disp_str("    Wins   Loss   Ties\n\r");
    }
    draw_rule(7);
}

void farewell() {
    view::at(6, 10);
    view::printf("@\x0E Gorvex (C) Copyright 2026 Kestrand Research And Development");
    view::at(8, 23);
    view::printf("@\x0F Game and door kit by the Kestrand team");
    view::at(10, 23);
    view::printf("@\x0B Thanks For Playing Gorvex !");
    view::delay(1500);
}

}  // namespace gorvex
