// SPDX-License-Identifier: MIT
// The game's fixed screens on the local screen: the title and its banner,
// the offer of instructions, the instructions page, the board screen cell
// by cell, and the farewell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::row_text;
using testutil::ScriptedCaller;

namespace {

// Each test draws one of the game's screens straight through its own function, then reads
// characters and colours back from the local screen. SetUp gives every test the same start: a
// local ANSI caller with time left, fresh game state and a cursor parked far from the top left.
// Where a screen waits for keys, a ScriptedCaller feeds them, and its at() hooks look at the
// output just before a given key. row_text takes the row first, while cell_at takes the column
// first.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        fp.start_local();
        ln_control.user_ansi = 1;
        ln_control.user_timelimit = 60;
        gorvex::reset_game_state();
        // A screen that relied on the cursor instead of placing its own text would start at row
        // 23, column 70 and miss the cells the tests read.
        ln_set_cursor(23, 70);  // wherever the last screen left the cursor
    }
    FakePlatform fp;
};

TEST_F(Screens, TitleBannerInDoubleLineBoxCharacters) {
    gorvex::tintro();
    EXPECT_EQ(row_text(4, 1, 39), "Kestrand Research And Development's....");
    // Double-line box characters of code page 437, plus the blank. Because a blank passes too,
    // strokes counts everything else, so an empty banner fails.
    const std::string allowed = "\xCD\xCB\xC9\xBB\xD7\xCC\xB9\xCA\xC8\xBC ";
    int strokes = 0;
    for (int row = 10; row <= 12; ++row) {
        const std::string line = row_text(row, 1, 74);
        EXPECT_EQ(std::strlen(gorvex::banner_lines[row - 10]), 74u);
        EXPECT_EQ(line, gorvex::banner_lines[row - 10]);
        for (char ch : line) {
            EXPECT_NE(allowed.find(ch), std::string::npos) << "row " << row;
            strokes += ch != ' ';
        }
        // The banner covers the band: no shaded block is left showing.
        EXPECT_EQ(line.find('\xB1'), std::string::npos);
    }
    EXPECT_GT(strokes, 40);
    EXPECT_EQ(row_text(12, 75, 77), "(C)");
    // Column 75 is the first cell right of the 74-column banner. An attribute holds the background
    // in its high four bits and the foreground in its low four, so 0x0F is white on black.
    EXPECT_EQ(txt::cell_at(75, 12).attr, 0x0F);
    EXPECT_EQ(txt::cell_at(20, 10).attr, 15);
    EXPECT_EQ(txt::cell_at(20, 11).attr, 14);
    EXPECT_EQ(txt::cell_at(20, 12).attr, 12);
    EXPECT_GE(fp.clock.sleeps, 4) << "the animation's pauses";
}

TEST_F(Screens, InstructionsOfferTakesOnlyItsKeys) {
    // Remote, so what the caller is sent shows that stray keys draw nothing.
    FakePlatform remote;
    remote.start_remote(38400, true, false);
    ln_control.user_timelimit = 60;
    ScriptedCaller caller(remote, "x1\r", true);
    // The expected value is an empty string, so the starting text makes the test fail if the
    // second hook never runs.
    std::string prompt, after_stray = "not reached";
    // No key has been fed yet, so this takes the prompt alone. The take before key 2 then holds
    // only what x and 1 caused to be sent.
    caller.at(0, [&] {
        prompt = remote.serial.take();
        return true;
    });
    caller.at(2, [&] {
        after_stray = remote.serial.take();
        return true;
    });
    gorvex::give_inst();
    EXPECT_EQ(caller.fed(), 3u);
    EXPECT_NE(prompt.find("\x1b[20;23H"), std::string::npos);
    EXPECT_NE(prompt.find(" Do You Need Instructions? (y/N)"), std::string::npos);
    EXPECT_EQ(after_stray, "") << "x and 1 draw nothing";
    EXPECT_EQ(row_text(20, 23, 54), " Do You Need Instructions? (y/N)");
    EXPECT_EQ(row_text(2, 1, 80), std::string(80, ' ')) << "Enter skips the instructions";
}

TEST_F(Screens, YesShowsTheInstructionsUntilAKey) {
    ScriptedCaller caller(fp, "y ");
    std::string heading, first, last, hint;
    // Key 0, the y, has been used and the page is waiting for key 1, so its rows are copied while
    // it is on show.
    caller.at(1, [&] {
        heading = row_text(2, 23, 29);
        first = row_text(4, 1, 46);
        last = row_text(14, 1, 48);
        hint = row_text(17, 1, 41);
        return true;
    });
    gorvex::give_inst();
    EXPECT_EQ(caller.fed(), 2u);
    EXPECT_EQ(heading, " GORVEX");
    EXPECT_EQ(first, "          An exciting door game that pits you ");
    EXPECT_EQ(last, "        Turn your Number Lock On and, Have fun! ");
    EXPECT_EQ(txt::cell_at(19, 14).attr, 0x0F) << "Number Lock On in white";
    EXPECT_EQ(hint, "                  <Any Key To Begin Play>");
}

TEST_F(Screens, BoardScreenCellByCell) {
    std::strcpy(gorvex::file.user[0], "Ann Example");
    gorvex::help();
    EXPECT_EQ(row_text(2, 5, 22), "Wins   Loss   Ties");
    EXPECT_EQ(row_text(3, 5, 19), "0      0      0");
    EXPECT_EQ(txt::cell_at(19, 3).attr, 0x0C) << "ties first drawn in light red";
    // clang-format off
    const char* legend[5] = {
        "7\xB3" "8\xB3" "9",
        "\xC4\xC5\xC4\xC5\xC4",
        "4\xB3" "5\xB3" "6",
        "\xC4\xC5\xC4\xC5\xC4",
        "1\xB3" "2\xB3" "3"};
    // clang-format on
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row_text(5 + i, 10, 14), legend[i]);
    EXPECT_EQ(row_text(12, 1, 20), " User:   Ann Example");
    EXPECT_EQ(row_text(14, 1, 10), " Score:  0");
    EXPECT_EQ(row_text(16, 1, 10), " Game:   1");

    // Vertical bars and their shadow.
    for (int row = 2; row <= 22; ++row) {
        // Rows 8 and 15 belong to the horizontal bars, checked further down, and row 22 holds only
        // the end of the shadow.
        const bool bar = row != 8 && row != 15 && row != 22;
        if (bar) {
            EXPECT_EQ(txt::cell_at(41, row).ch, 0xDB) << row;
            EXPECT_EQ(txt::cell_at(55, row).ch, 0xDB) << row;
            EXPECT_EQ(txt::cell_at(41, row).attr, 7);
        }
        // The shadow sits one column right and half a row down: it starts as a lower half block in
        // row 2, is solid between, and ends as an upper half block in row 22.
        const uint8_t shadow = row == 2 ? 0xDC : row == 22 ? 0xDF : 0xDB;
        if (bar || row == 22) {
            EXPECT_EQ(txt::cell_at(42, row).ch, shadow) << row;
            EXPECT_EQ(txt::cell_at(56, row).ch, shadow) << row;
            EXPECT_EQ(txt::cell_at(56, row).attr, 8);
        }
    }
    // Horizontal bars: crossings blank, light grey over dark grey.
    for (int row : {8, 15}) {
        EXPECT_EQ(txt::cell_at(29, row).ch, 0xDF);
        EXPECT_EQ(txt::cell_at(29, row).attr, 7);
        for (int col = 30; col <= 68; ++col) {
            // With attribute 0x78 a lower half block shows light grey above dark grey, the bar and
            // its shadow in one cell. A blank shows only the background, so the vertical bars at
            // 41 and 55 run through unbroken.
            EXPECT_EQ(txt::cell_at(col, row).ch, col == 41 || col == 55 ? ' ' : 0xDC) << row << "," << col;
            EXPECT_EQ(txt::cell_at(col, row).attr, 0x78);
        }
        // The shadow reaches one column past the bar, just as the bar starts one column before it
        // at 29.
        EXPECT_EQ(txt::cell_at(69, row).ch, 0xDC);
        EXPECT_EQ(txt::cell_at(69, row).attr, 8);
    }
    // The mark areas are clear.
    for (int row : {3, 10, 17})
        for (int col : {31, 45, 59}) EXPECT_EQ(row_text(row, col, col + 6), "       ");
}

TEST_F(Screens, FarewellLines) {
    gorvex::farewell();
    EXPECT_NE(row_text(6, 10, 80).find("Kestrand Research And Development"), std::string::npos);
    EXPECT_EQ(txt::cell_at(11, 6).attr, 0x0E);
    EXPECT_NE(row_text(8, 23, 80), std::string(58, ' '));
    EXPECT_EQ(txt::cell_at(24, 8).attr, 0x0F);
    EXPECT_EQ(row_text(10, 23, 50), " Thanks For Playing Gorvex !");
    EXPECT_EQ(fp.clock.sleeps, 1);
}

}  // namespace
