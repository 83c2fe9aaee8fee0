// SPDX-License-Identifier: MIT
// Box drawing for ANSI and AVATAR callers: every cell of the game's title
// frame, every byte the caller receives, and the boxes that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_platform.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::row_text;

namespace {

const std::string kTopEdge = "\xDA" + std::string(63, '\xC4') + "\xBF";
const std::string kInside = "\xB3" + std::string(63, ' ') + "\xB3";
const std::string kBottomEdge = "\xC0" + std::string(63, '\xC4') + "\xD9";

void start(FakePlatform& fp, bool ansi, bool avatar) {
    fp.start_remote(38400, ansi, avatar);
    ln_control.user_timelimit = 60;
    // Something to be blanked inside the box and kept around it.
    for (int row = 1; row <= 5; ++row) {
        txt::gotoxy(1, row);
        txt::cputs(std::string(80, '.').c_str());
    }
    txt::gotoxy(1, 1);
    ln_set_attrib(0x1F);
    fp.serial.take();
}

// Rows 2-4 between columns 8 and 72, one inside row of 63 blanks, all in the
// current attribute, and the dots around it untouched.
void expect_title_frame() {
    EXPECT_EQ(row_text(1), std::string(80, '.'));
    EXPECT_EQ(row_text(2, 7, 73), "." + kTopEdge + ".");
    EXPECT_EQ(row_text(3, 7, 73), "." + kInside + ".");
    EXPECT_EQ(row_text(4, 7, 73), "." + kBottomEdge + ".");
    EXPECT_EQ(row_text(5), std::string(80, '.'));
    for (int row = 2; row <= 4; ++row)
        for (int col = 8; col <= 72; ++col)
            ASSERT_EQ(txt::cell_at(col, row).attr, 0x1F) << "column " << col << ", row " << row;
    EXPECT_EQ(txt::cell_at(7, 3).attr, 0x07);
    EXPECT_EQ(txt::cell_at(73, 3).attr, 0x07);
    // Just after the bottom right corner.
    EXPECT_EQ(txt::wherex(), 73);
    EXPECT_EQ(txt::wherey(), 4);
}

TEST(DrawBox, TitleFrameForAnAnsiCaller) {
    FakePlatform fp;
    start(fp, true, false);
    EXPECT_EQ(ln_draw_box(8, 2, 72, 4), 1);
    expect_title_frame();
    EXPECT_EQ(fp.serial.take(), "\x1b[2;8H" + kTopEdge + "\x1b[3;8H" + kInside + "\x1b[4;8H" + kBottomEdge);
}

TEST(DrawBox, TitleFrameForAnAvatarCaller) {
    FakePlatform fp;
    start(fp, false, true);
    EXPECT_EQ(ln_draw_box(8, 2, 72, 4), 1);
    expect_title_frame();
    // One clear-area sequence instead of the blanks, and repeats for the edges.
    // clang-format off
    EXPECT_EQ(fp.serial.take(), std::string("\x16\x08\x02\x08" "\xDA" "\x19\xC4\x3F" "\xBF"
                                            "\x16\x08\x03\x08" "\xB3"
                                            "\x16\x0C\x1F\x01\x3F"
                                            "\x16\x08\x03\x48" "\xB3"
                                            "\x16\x08\x04\x08" "\xC0" "\x19\xC4\x3F" "\xD9"));
    // clang-format on
    EXPECT_EQ(txt::screen().attr, 0x1F);
}

// A taller AVATAR box: sides drawn row by row, the blink bit kept out of the
// cleared inside, which also becomes the local attribute.
TEST(DrawBox, AvatarInsideLosesBlink) {
    FakePlatform fp;
    start(fp, false, true);
    ln_set_attrib(0x9E);
    fp.serial.take();
    EXPECT_EQ(ln_draw_box(1, 1, 4, 5), 1);
    EXPECT_EQ(row_text(1, 1, 5), "\xDA\xC4\xC4\xBF.");
    for (int row = 2; row <= 4; ++row) EXPECT_EQ(row_text(row, 1, 5), "\xB3  \xB3.") << row;
    EXPECT_EQ(row_text(5, 1, 5), "\xC0\xC4\xC4\xD9.");
    EXPECT_EQ(txt::cell_at(2, 3).attr, 0x1E);
    EXPECT_EQ(txt::cell_at(1, 3).attr, 0x1E);  // the sides after the clear are drawn in it too
    const std::string sent = fp.serial.take();
    EXPECT_NE(sent.find(std::string("\x16\x0C\x9E\x03\x02")), std::string::npos);
}

TEST(DrawBox, EdgesTouchWhenThereIsNoInside) {
    for (bool avatar : {false, true}) {
        SCOPED_TRACE(avatar ? "AVATAR" : "ANSI");
        FakePlatform fp;
        start(fp, !avatar, avatar);
        EXPECT_EQ(ln_draw_box(10, 3, 13, 4), 1);
        EXPECT_EQ(row_text(2, 9, 14), "......");
        EXPECT_EQ(row_text(3, 9, 14), ".\xDA\xC4\xC4\xBF.");
        EXPECT_EQ(row_text(4, 9, 14), ".\xC0\xC4\xC4\xD9.");
        EXPECT_EQ(row_text(5, 9, 14), "......");
        EXPECT_EQ(fp.serial.take().find('\xB3'), std::string::npos) << "no side drawn";
    }
}

TEST(DrawBox, OwnBoxCharactersAndBothModes) {
    FakePlatform fp;
    start(fp, true, true);
    std::memcpy(ln_control.ln_box_chars, "\xC9\xCD\xBB\xBA\xC8\xBC", 6);
    EXPECT_EQ(ln_draw_box(1, 1, 3, 3), 1);
    EXPECT_EQ(row_text(1, 1, 4), "\xC9\xCD\xBB.");
    EXPECT_EQ(row_text(2, 1, 4), "\xBA \xBA.");
    EXPECT_EQ(row_text(3, 1, 4), "\xC8\xCD\xBC.");
    // With both flags the AVATAR path runs and every move goes both ways.
    const std::string sent = fp.serial.take();
    EXPECT_EQ(sent.substr(0, 10), std::string("\x16\x08\x01\x01\x1b[1;1H"));
    EXPECT_NE(sent.find("\x16\x0C"), std::string::npos);
}

TEST(DrawBox, RefusedBoxesDrawNothing) {
    struct Refused {
        bool ansi, avatar;
        int left, top, right, bottom;
    };
    const Refused cases[] = {
        {false, false, 8, 2, 72, 4},  // plain ASCII caller
        {true, false, 0, 1, 10, 5},  {true, false, 1, 1, 81, 5},  {true, false, 1, 0, 10, 5},
        {false, true, 1, 1, 10, 26}, {true, false, 10, 1, 10, 5}, {false, true, 10, 1, 9, 5},
        {true, false, 1, 5, 10, 5},  {false, true, 1, 5, 10, 4},  {true, false, -3, 1, 10, 5},
    };
    for (const Refused& r : cases) {
        SCOPED_TRACE(::testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        FakePlatform fp;
        start(fp, r.ansi, r.avatar);
        const txt::Screen before = txt::screen();
        EXPECT_EQ(ln_draw_box(r.left, r.top, r.right, r.bottom), 0);
        EXPECT_EQ(fp.serial.take(), "");
        EXPECT_TRUE(txt::screen() == before);
    }
}

}  // namespace
