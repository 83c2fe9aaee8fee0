// SPDX-License-Identifier: MIT
// The local text screen: wrap, scroll, window, rectangles, line input.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "test_util.h"
#include "textscreen.h"

using testutil::row_text;

namespace {

// The tests drive the txt functions and read the outcome back through cell_at, row_text and the
// cursor position. The screen is global state, so SetUp resets it before each test. Coordinates
// are 1-based with x first, except that row_text takes the row, then the first and last column.
struct ScreenTest : ::testing::Test {
    void SetUp() override { txt::reset(); }
};

TEST_F(ScreenTest, WritingColumn80WrapsAtOnce) {
    txt::gotoxy(79, 1);
    txt::cputs("ab");
    EXPECT_EQ(txt::wherex(), 1);
    EXPECT_EQ(txt::wherey(), 2);
    EXPECT_EQ(txt::cell_at(80, 1).ch, 'b');
}

TEST_F(ScreenTest, LastCellScrollsUnlessScrollingIsOff) {
    txt::gotoxy(1, 1);
    txt::cputs("top");
    txt::gotoxy(80, 25);
    txt::putch('x');
    EXPECT_EQ(row_text(1, 1, 3), "   ");  // scrolled away
    EXPECT_EQ(txt::cell_at(80, 24).ch, 'x');
    txt::reset();
    txt::cputs("top");
    txt::set_scrolling(false);
    txt::gotoxy(80, 25);
    txt::putch('x');
    EXPECT_EQ(row_text(1, 1, 3), "top");
    EXPECT_EQ(txt::cell_at(80, 25).ch, 'x');
}

TEST_F(ScreenTest, ControlCharacters) {
    txt::gotoxy(5, 3);
    txt::cputs("ab\ncd");
    EXPECT_EQ(txt::cell_at(7, 4).ch, 'c');  // "\n" goes down one row only
    txt::cputs("\rZ");
    EXPECT_EQ(txt::cell_at(1, 4).ch, 'Z');
    // Z left the cursor in column 2, so the second backspace has nowhere to go.
    txt::cputs("\b\bQ");
    EXPECT_EQ(txt::cell_at(1, 4).ch, 'Q');  // backspace stops at the edge
}

TEST_F(ScreenTest, WindowConfinesOutputAndGotoxy) {
    txt::window(10, 5, 20, 7);
    txt::gotoxy(50, 1);  // outside the window: cursor stays
    EXPECT_EQ(txt::wherex(), 1);
    // The window is 11 columns by 3 rows: 36 characters fill three rows and put XYZ on a fourth,
    // forcing one scroll that drops "0123456789A".
    txt::cputs("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(row_text(5, 10, 20), "BCDEFGHIJKL");  // scrolled within the window
    EXPECT_EQ(row_text(7, 10, 20), "XYZ        ");
    EXPECT_EQ(txt::cell_at(9, 5).ch, ' ');
    EXPECT_EQ(txt::cell_at(21, 5).ch, ' ');
    txt::clrscr();
    EXPECT_EQ(row_text(5, 10, 20), std::string(11, ' '));
    EXPECT_EQ(txt::wherex(), 1);
}

TEST_F(ScreenTest, AttributesAndClears) {
    txt::textattr(0x1E);
    txt::textbackground(4);
    EXPECT_EQ(txt::screen().attr, 0x4E);
    // 143 is 0x8F: the low nibble F becomes the foreground and bit 7 the blink, while background 4
    // stays, giving 0xCF.
    txt::textcolor(15 + 128);
    EXPECT_EQ(txt::screen().attr, 0xCF);
    txt::cputs("abc");
    txt::gotoxy(2, 1);
    txt::textattr(0x07);
    txt::clreol();
    EXPECT_EQ(row_text(1, 1, 3), "a  ");
    EXPECT_EQ(txt::cell_at(3, 1).attr, 0x07);
    EXPECT_EQ(txt::cell_at(1, 1).attr, 0xCF);
}

TEST_F(ScreenTest, RectanglesRoundTripAndOverlappingMove) {
    for (int y = 1; y <= 5; ++y) {
        txt::gotoxy(1, y);
        txt::cprintf("row%d", y);
    }
    // 80 x 25 cells at two bytes each, the character first.
    unsigned char saved[4000];
    ASSERT_TRUE(txt::gettext(1, 1, 80, 25, saved));
    EXPECT_EQ(saved[0], 'r');
    // Copying top-down in place would smear row1 over every row; row4 arriving in row 5 rules that
    // out.
    txt::movetext(1, 1, 80, 4, 1, 2);  // overlap: down one row
    EXPECT_EQ(row_text(2, 1, 4), "row1");
    EXPECT_EQ(row_text(5, 1, 4), "row4");
    EXPECT_EQ(txt::movetext(1, 1, 80, 25, 1, 2), 0);  // would leave the screen
    ASSERT_TRUE(txt::puttext(1, 1, 80, 25, saved));
    EXPECT_EQ(row_text(5, 1, 4), "row5");
}

std::deque<uint16_t> keys;
// The queue must not be empty here, so each test queues every key it will read.
uint16_t next_key() {
    uint16_t k = keys.front();
    keys.pop_front();
    return k;
}

TEST_F(ScreenTest, CgetsKeepsTwoAndEdits) {
    txt::set_key_reader(next_key);
    // The size byte 3 counts the terminator, so 3, 4 and 5 are dropped; backspace (0x0E08) then
    // removes the 2.
    keys = {'1', '2', '3', '4', '5', 0x0E08, '\r'};
    char buf[10] = {3};
    char* text = txt::cgets(buf);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(buf[1], 1);
    keys = {'\r'};
    text = txt::cgets(buf);
    EXPECT_STREQ(text, "");
    // One key with a zero low byte answers two getch calls: 0, then the high byte.
    keys = {0x3B00};
    EXPECT_EQ(txt::getch(), 0);
    EXPECT_EQ(txt::getch(), 0x3B);
    txt::set_key_reader(nullptr);
}

}  // namespace
