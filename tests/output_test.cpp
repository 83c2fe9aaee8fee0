// SPDX-License-Identifier: MIT
// Output path, colours and cursor: bytes to the caller and the local screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "fake_platform.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::row_text;

namespace {

// One row of the table: cur_attrib before the call, the attribute asked for, and the exact bytes
// due. `sent` is compared as a C string, so an expected sequence here cannot hold a zero byte.
struct AttribCase {
    uint8_t before;
    uint8_t after;
    const char* sent;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a case as, say, 07_to_0B.
// Without it the struct would be dumped as raw bytes, pointer included.
void PrintTo(const AttribCase& c, std::ostream* os) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X_to_%02X", c.before, c.after);
    *os << text;
}

class SetAttribAnsi : public ::testing::TestWithParam<AttribCase> {};

TEST_P(SetAttribAnsi, SendsOnlyWhatChanged) {
    FakePlatform fp;
    // The second argument gives the caller ANSI, the third AVATAR.
    fp.start_remote(38400, true, false);
    // Set directly, so the sequence depends only on this starting value and not on an earlier
    // send.
    lintel::cur_attrib = GetParam().before;
    ln_set_attrib(GetParam().after);
    EXPECT_EQ(fp.serial.take(), GetParam().sent);
    EXPECT_EQ(lintel::cur_attrib, GetParam().after);
    EXPECT_EQ(txt::screen().attr, GetParam().after);
}

// Bits that are only added go out alone: 07 to 0B adds bold and colour 3, which is 36 in ANSI's
// order. Taking bold or blink away needs a reset, after which everything still wanted is sent
// again: 9E to 1E drops blink and so repeats bold, 33 and 44. 0xFF stands for an unknown state and
// forces the full form.
INSTANTIATE_TEST_SUITE_P(Table, SetAttribAnsi,
                         ::testing::Values(AttribCase{0xFF, 0x07, "\x1b[0;0;37;40m"},
                                           AttribCase{0x07, 0x0B, "\x1b[1;36m"},
                                           AttribCase{0x0B, 0x07, "\x1b[0;0;37;40m"},
                                           AttribCase{0x07, 0x17, "\x1b[44m"}, AttribCase{0x07, 0x87, "\x1b[5m"},
                                           AttribCase{0x9E, 0x1E, "\x1b[0;1;33;44m"}, AttribCase{0x07, 0x07, ""}));

TEST(SetAttrib, AvatarSendsThreeBytesAndOnlyOnChange) {
    FakePlatform fp;
    fp.start_remote(38400, false, true);
    lintel::cur_attrib = 0xFF;
    ln_set_attrib(0xFF);  // equals the unknown marker: nothing
    EXPECT_EQ(fp.serial.take(), "");
    ln_control.user_ansi = 1;
    ln_set_attrib(0x1E);
    EXPECT_EQ(fp.serial.take(), std::string("\x16\x01\x1e", 3));  // AVATAR only, no ANSI
    ln_set_attrib(0x1E);
    EXPECT_EQ(fp.serial.take(), "");
}

// With neither ANSI nor AVATAR the local screen must not change either, or the sysop would see
// colours and positions the caller does not have.
TEST(SetAttrib, AsciiCallerGetsNothingAndLocalStays) {
    FakePlatform fp;
    fp.start_remote(38400, false, false);
    txt::textattr(0x07);
    ln_set_attrib(0x1E);
    ln_set_cursor(5, 5);
    EXPECT_EQ(fp.serial.take(), "");
    EXPECT_EQ(txt::screen().attr, 0x07);
    EXPECT_EQ(txt::wherex(), 1);
}

TEST(SetCursor, AnsiAndAvatarSequences) {
    FakePlatform fp;
    fp.start_remote(38400, true, false);
    ln_set_cursor(25, 80);
    EXPECT_EQ(fp.serial.take(), "\x1b[25;80H");
    // The row comes first in ln_set_cursor, so 73 must come back from wherex and 2 from wherey.
    ln_set_cursor(2, 73);
    EXPECT_EQ(fp.serial.take(), "\x1b[2;73H");
    EXPECT_EQ(txt::wherex(), 73);
    EXPECT_EQ(txt::wherey(), 2);
    // With both modes on, the cursor goes out in both forms, unlike the attribute, which goes as
    // AVATAR only.
    ln_control.user_avatar = 1;
    ln_set_cursor(3, 4);
    EXPECT_EQ(fp.serial.take(), std::string("\x16\x08\x03\x04\x1b[3;4H"));
}

TEST(Printf, ColourEscapes) {
    FakePlatform fp;
    fp.start_remote(38400, true, false);
    lintel::cur_attrib = 0x07;
    // The byte after @ is the attribute itself. The space also ends the \x0B escape in the source,
    // which would otherwise take in any hex digit that followed.
    ln_printf("@\x0B Thanks");
    EXPECT_EQ(fp.serial.take(), "\x1b[1;36m Thanks");
    EXPECT_EQ(row_text(1, 1, 7), " Thanks");
    EXPECT_EQ(txt::cell_at(2, 1).attr, 0x0B);
}

TEST(Printf, EdgeCases) {
    struct Case {
        const char* text;
        const char* shown;
        uint8_t attr_after;
    };
    const Case cases[] = {
        {"abc@", "abc", 0x07},      // colour character last: text shown once
        {"abc@\x0E", "abc", 0x0E},  // escape at the very end: colour changes
        {"@@x", "x", 0x40},         // "@@" selects 0x40
        {"plain text", "plain text", 0x07},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        fp.start_remote(38400, false, true);
        lintel::cur_attrib = 0x07;
        txt::textattr(0x07);
        // The text comes in through %s, so these cases also show that colour escapes are acted on
        // after formatting, in arguments too.
        ln_printf("%s", c.text);
        std::string sent = fp.serial.take();
        std::string text_only;
        for (size_t i = 0; i < sent.size(); ++i) {
            // An AVATAR colour change is three bytes: 0x16, 0x01 and the attribute. The loop's own
            // step and these two pass over all of them; otherwise the 0x40 from "@@x" would count
            // as a shown @.
            if (sent[i] == 0x16) {
                i += 2;
                continue;
            }
            text_only.push_back(sent[i]);
        }
        EXPECT_EQ(text_only, c.shown) << c.text;
        EXPECT_EQ(row_text(1, 1, static_cast<int>(std::string(c.shown).size())), c.shown) << c.text;
        EXPECT_EQ(lintel::cur_attrib, c.attr_after) << c.text;
    }
}

TEST(Printf, ColourCharOffShowsAt) {
    FakePlatform fp;
    fp.start_local();
    // With the colour character still on, @b would select attribute 0x62 and only the a would be
    // shown.
    ln_control.ln_colour_char = 0;
    ln_printf("a@b");
    EXPECT_EQ(row_text(1, 1, 3), "a@b");
}

TEST(Printf, LongRunsAreWholeAndLimitHolds) {
    FakePlatform fp;
    fp.start_remote(38400, false, false);
    std::string run(200, 'x');
    ln_printf("@\x0E%s", run.c_str());
    EXPECT_EQ(fp.serial.take(), run);
    // 254 characters is the longest text that goes out whole.
    std::string exact(254, 'y');
    ln_printf("%s", exact.c_str());
    EXPECT_EQ(fp.serial.take(), exact);
    std::string over(400, 'z');
    ln_printf("%s", over.c_str());  // cut safely at 254
    EXPECT_EQ(fp.serial.take(), std::string(254, 'z'));
}

TEST(Disp, LocalModeSendsNothingAndNoEchoShowsNothing) {
    FakePlatform fp;
    fp.start_local();
    ln_disp_str("hello");
    EXPECT_EQ(row_text(1, 1, 5), "hello");
    // The last argument turns the local echo off, so the three columns after "hello" stay blank.
    ln_disp("zzz", 3, 0);
    EXPECT_EQ(row_text(1, 6, 8), "   ");
    EXPECT_EQ(fp.serial.sent, "");
    EXPECT_TRUE(fp.serial.calls.empty());
}

TEST(Repeat, CopiesOrAvatarSequence) {
    FakePlatform fp;
    fp.start_remote(38400, true, false);
    ln_repeat('*', 0);
    EXPECT_EQ(fp.serial.take(), "");
    ln_repeat('*', 255);
    EXPECT_EQ(fp.serial.take(), std::string(255, '*'));
    // The 255 stars filled three rows and part of a fourth; clearing puts the dashes at row 1,
    // column 1.
    txt::clrscr();
    ln_control.user_avatar = 1;
    ln_repeat('-', 10);
    EXPECT_EQ(fp.serial.take(), std::string("\x19-\x0a"));
    // Eleven columns are read so that an eleventh dash would show.
    EXPECT_EQ(row_text(1, 1, 11), "---------- ");
}

TEST(ClrLine, ModesAndColumn80) {
    FakePlatform fp;
    fp.start_remote(38400, false, false);
    txt::window(1, 1, 80, 25);
    txt::gotoxy(1, 3);
    txt::cputs("abcdef");
    txt::gotoxy(3, 3);
    ln_clr_line();
    EXPECT_EQ(row_text(3, 1, 6), "ab    ");
    EXPECT_EQ(txt::wherex(), 3);
    // From column 3 the spaces cover columns 3 to 79, 80 - 3 = 77 of them, and as many backspaces
    // bring the cursor back. Column 80 is left alone, since writing there can wrap the line.
    EXPECT_EQ(fp.serial.take(), std::string(77, ' ') + std::string(77, '\b'));
    txt::gotoxy(80, 3);
    ln_clr_line();
    EXPECT_EQ(fp.serial.take(), "");
    // The cursor is still in column 80, where the plain form had nothing to send; the ANSI erase
    // goes out all the same.
    ln_control.user_ansi = 1;
    ln_clr_line();
    EXPECT_EQ(fp.serial.take(), "\x1b[K");
    ln_control.user_avatar = 1;
    ln_clr_line();
    EXPECT_EQ(fp.serial.take(), std::string("\x16\x07"));
}

TEST(ClrScr, FormFeedAvatarReattribAndExitinfoBit) {
    FakePlatform fp;
    fp.start_remote(38400, true, true);
    ln_set_attrib(0x1E);
    fp.serial.take();
    txt::cputs("junk");
    ln_clr_scr();
    // The form feed is followed by the current attribute again, so the caller's colour after
    // clearing matches cur_attrib.
    EXPECT_EQ(fp.serial.take(), std::string("\x0c\x16\x01\x1e"));
    EXPECT_EQ(row_text(1, 1, 4), "    ");
    // ANSI alone: erase and home; plain text: the form feed.
    ln_control.user_avatar = 0;
    ln_clr_scr();
    EXPECT_EQ(fp.serial.take(), "\x1b[2J\x1b[H");
    ln_control.user_ansi = 0;
    ln_clr_scr();
    EXPECT_EQ(fp.serial.take(), "\x0c");

    txt::cputs("keep");
    // For this drop file type, user_attribute decides whether clearing is wanted; at 0 both the
    // caller's screen and the local one keep their text.
    ln_control.ln_info_type = LN_EXITINFO;
    ln_control.user_attribute = 0;  // the caller does not want clearing
    ln_clr_scr();
    EXPECT_EQ(fp.serial.take(), "");
    EXPECT_EQ(row_text(1, 1, 4), "keep");
}

}  // namespace

// The plain-text sends: 7-bit whatever the text holds, one character for
// one CP437 character, and on the sysop's screen the same.
TEST(PlainText, CodePageTextGoesAsSevenBitOneForOne) {
    FakePlatform fp;
    fp.start_remote(38400, false, false);
    // Box corner and lines, an accented letter, a shade, a full block, a sign.
    ln_disp_ascii("\xC9\xCD\xCD\xBB \xB3Ren\x82\xB3 \xB1\xDB \xE1\xF8\r\n");
    EXPECT_EQ(fp.serial.take(), "+--+ |Rene|    bo\r\n");
    EXPECT_EQ(row_text(1, 1, 17), "+--+ |Rene|    bo");
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char one[2] = {static_cast<char>(byte), '\0'};
        ln_disp_ascii(one);
        const std::string sent = fp.serial.take();
        ASSERT_EQ(sent.size(), 1u) << byte;
        EXPECT_TRUE(sent[0] >= 0x20 && sent[0] < 0x7F) << byte;
    }
    // Controls other than CR and LF are left out; an escape cannot pass.
    ln_disp_ascii("a\x1b[2Jb\x07\x08\x7F\tc");
    // Only the escape byte itself is dropped, so the rest of the sequence arrives as the harmless
    // text [2J.
    EXPECT_EQ(fp.serial.take(), "a[2Jbc");
}

TEST(PlainText, OneLineAtMostSeventyNineThenCrLf) {
    FakePlatform fp;
    fp.start_remote(38400, false, false);
    ln_disp_line("Tie game!");
    EXPECT_EQ(fp.serial.take(), "Tie game!\r\n");
    ln_disp_line(std::string(100, 'x').c_str());
    EXPECT_EQ(fp.serial.take(), std::string(79, 'x') + "\r\n");
    ln_disp_line("one\r\ntwo\xC4");  // a line's own line ends are left out
    EXPECT_EQ(fp.serial.take(), "onetwo-\r\n");
    ln_disp_line("");
    EXPECT_EQ(fp.serial.take(), "\r\n");
    // Long texts go whole through ln_disp_ascii, in pieces.
    ln_disp_ascii(std::string(300, '\xCD').c_str());
    // Unlike ln_printf, which cuts at 254, this call has no such limit on length.
    EXPECT_EQ(fp.serial.take(), std::string(300, '-'));
}
