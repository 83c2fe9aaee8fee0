// SPDX-License-Identifier: MIT
// Terminal emulation: bytes in, local screen and caller's bytes out.
//
// Each case of the table is fed twice: once whole, as a display file shown
// with ln_send_file, and once byte by byte through ln_emulate with a kernel
// pass between the bytes. Both must leave the same cells, attributes and
// cursor, and send the caller the same bytes (by default: every input byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_util.h"

using lintel::ExitCalled;
using lintel::FakePlatform;
using testutil::row_text;
using namespace std::string_literals;

namespace {

// A macro rather than a constant, so that the compiler joins it to the literal beside it: ESC
// "[5;10Hx" is one string. The join also ends the hex escape, which would otherwise swallow a
// following hex digit.
#define ESC "\x1b"

// Expected cells: text from (col, row) onward, all in attr unless attr < 0.
struct Cells {
    // Rows and columns count from 1, as in the ANSI and AVATAR moves; the table treats row 23 as
    // the last row of the window.
    int row;
    int col;
    // Compared byte for byte as CP437, control glyphs included. A trailing blank is deliberate: "m
    // " also proves that the cell after the m was left empty.
    std::string text;
    // PC attribute byte: foreground in the low four bits, background above it, blink in bit 7.
    // 0x1E is bright yellow on blue, and 0x9E is the same blinking.
    int attr = -1;
};

// One row of the table. It is an aggregate filled by position, so a new field in the middle would
// shift the values of the existing rows.
struct EmuCase {
    const char* what;
    // Rows containing a zero byte need the s suffix on the literal; without it the string would
    // end at that zero and the rest of the sequence would not be fed.
    std::string in;
    // May be empty when a row is only about the cursor, the attribute or the bytes sent.
    std::vector<Cells> cells;
    int x = -1, y = -1;                              // expected cursor in the window; -1 skips
    // Separate from the attributes in cells, since a command can change one without the other:
    // clearing 0 lines with 1Fh leaves the old text in 07h but makes 1Fh current.
    int attr = -1;                                   // expected current local attribute; -1 skips
    // A {} in the table gives an empty optional, which stands for the input. An empty string would
    // be a real value and demand that nothing is sent.
    std::optional<std::string> sent = std::nullopt;  // default: the input
    // Filled with __LINE__ in the row itself, so that a failure points at the row and not at the
    // shared test body.
    int line = 0;
};

// The name generator of the table suite counts on there being exactly two feeds.
enum class Feed { whole_file, byte_by_byte };

// A caller whose details the display codes show; no pauses, no time limit.
void start_caller(FakePlatform& fp) {
    fp.start_remote(38400, true, false);
    ln_control_t& c = ln_control;
    c.user_timelimit = 60;
    // Longer than any case's output, so no page pause can break into the bytes being compared.
    c.user_screen_length = 1000;
    std::strcpy(c.user_name, "Ada Lovelace");
    // Bits 0 and 2 set; the display code row expects them as X-X-----, lowest bit first.
    c.user_flags[0] = 0x05;
    c.user_attribute = 0x04;
    c.user_uploads = 3;
    c.user_downloads = 4;
    // Ten digits, close to the limit of a signed 32-bit number (2147483647), and expected in full
    // in the display code row.
    c.system_calls = 2000000000;
    // Takes away whatever starting the call has sent, so that the take() at the end of a test
    // holds only what the test itself caused.
    fp.serial.take();
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function: the
// calling test goes on with its own checks.
void feed(const std::string& in, Feed how, const std::string& dir) {
    if (how == Feed::byte_by_byte) {
        // Through unsigned char, so that 0x80-0xFF arrive as 128-255 and not as negative numbers
        // where char is signed.
        for (unsigned char b : in) {
            ln_emulate(b);
            // The kernel pass falls in the middle of sequences too, so a half-read sequence has to
            // survive it.
            ln_kernal();
        }
        return;
    }
    const std::string path = dir + "/CASE.ANS";
    testutil::write_file(path, in);
    ASSERT_EQ(ln_send_file(path.c_str()), 1);
}

void expect_cells(const Cells& want) {
    // The last column is inclusive: three characters from column 5 end at 5 + 3 - 1 = 7.
    const int last = want.col + static_cast<int>(want.text.size()) - 1;
    EXPECT_EQ(row_text(want.row, want.col, last), want.text) << "row " << want.row << " from column " << want.col;
    if (want.attr < 0) return;
    for (int x = want.col; x <= last; ++x) {
        // Stops at the first wrong cell, so a run of 80 wrong attributes gives one failure and not
        // 80.
        if (txt::cell_at(x, want.row).attr != want.attr) {
            ADD_FAILURE() << "attribute at column " << x << ", row " << want.row << ": "
                          << int(txt::cell_at(x, want.row).attr) << ", want " << want.attr;
            return;
        }
    }
}

// clang-format off
const std::vector<EmuCase> kCases = {
    // ---- ANSI ----
    {"2J clears the window", "abc" ESC "[2J", {{1, 1, "   "}}, 1, 1, -1, {}, __LINE__},
    {"J and 0J change nothing locally", "abc" ESC "[J" ESC "[0J", {{1, 1, "abc"}}, 4, 1, -1, {}, __LINE__},
    {"a fourth digit abandons the sequence and is dropped", ESC "[1234m", {{1, 1, "m "}}, 2, 1, 0x07, {}, __LINE__},
    {"row and column", ESC "[5;10Hx", {{5, 10, "x"}}, 11, 5, -1, {}, __LINE__},
    {"one parameter: that row, column 1", "ab" ESC "[5H", {}, 1, 5, -1, {}, __LINE__},
    {"no parameter: the cursor stays", "ab" ESC "[H", {}, 3, 1, -1, {}, __LINE__},
    {"empty row counts as 1", "ab" ESC "[;5H", {}, 5, 1, -1, {}, __LINE__},
    {"row 0 and rows below the window are refused", "ab" ESC "[0;0H" ESC "[24;1H", {}, 3, 1, -1, {}, __LINE__},
    {"save and restore", ESC "[3;7H" ESC "[s" ESC "[10;20Hx" ESC "[uy", {{3, 7, "y"}, {10, 20, "x"}}, 8, 3, -1, {}, __LINE__},
    {"bright yellow on blue", ESC "[1;33;44mX", {{1, 1, "X", 0x1E}}, -1, -1, 0x1E, {}, __LINE__},
    {"0 then bright", ESC "[1;31m" ESC "[0;1m", {}, -1, -1, 0x0F, {}, __LINE__},
    {"2 clears bright", ESC "[1;2m", {}, -1, -1, 0x07, {}, __LINE__},
    {"4 is blue", ESC "[4m", {}, -1, -1, 0x01, {}, __LINE__},
    {"5 is blink", ESC "[5m", {}, -1, -1, 0x87, {}, __LINE__},
    {"7 swaps the halves", ESC "[1;33;44m" ESC "[7m", {}, -1, -1, 0xE1, {}, __LINE__},
    {"8 is black on black", ESC "[8m", {}, -1, -1, 0x00, {}, __LINE__},
    {"colour numbers map to PC colours", ESC "[31;46m", {}, -1, -1, 0x34, {}, __LINE__},
    {"empty and unknown parameters are ignored", ESC "[;1m" ESC "[39;49;3;90m", {}, -1, -1, 0x0F, {}, __LINE__},
    {"m without parameters does nothing", ESC "[1m" ESC "[m", {}, -1, -1, 0x0F, {}, __LINE__},
    {"up", ESC "[10;10H" ESC "[3A", {}, 10, 7, -1, {}, __LINE__},
    {"up is limited to row 1", ESC "[2;2H" ESC "[9A", {}, 2, 1, -1, {}, __LINE__},
    {"left by 1 without a parameter", ESC "[5;5H" ESC "[D", {}, 4, 5, -1, {}, __LINE__},
    {"right is limited to column 80", ESC "[200C", {}, 80, 1, -1, {}, __LINE__},
    {"255 is a count, not an empty parameter", ESC "[255C", {}, 80, 1, -1, {}, __LINE__},
    {"a count of 0 does not move", ESC "[1;10H" ESC "[0C", {}, 10, 1, -1, {}, __LINE__},
    {"down past the window is refused", ESC "[20;1H" ESC "[10B", {}, 1, 20, -1, {}, __LINE__},
    {"K clears to the end of the line", "abcdef" ESC "[1;3H" ESC "[K", {{1, 1, "ab    "}}, 3, 1, -1, {}, __LINE__},
    {"ESC and another byte show as text", ESC "X", {{1, 1, "\x1bX"}}, 3, 1, -1, {}, __LINE__},
    {"an eleventh parameter is dropped", ESC "[1;1;1;1;1;1;1;1;1;1;5mZ", {{1, 1, "Z", 0x0F}}, -1, -1, 0x0F, {}, __LINE__},
    {"an eleventh separator abandons", ESC "[1;1;1;1;1;1;1;1;1;1;;5mZ", {{1, 1, "5mZ", 0x07}}, -1, -1, -1, {}, __LINE__},
    {"an AVATAR byte ends an ANSI sequence", ESC "[5\x16\x01\x1e", {{1, 1, "\x01\x1e", 0x07}}, 3, 1, -1, {}, __LINE__},
    {"CP437 0x80-0xFF are glyphs, never C1 controls", "\x80\x9b\xda\xff", {{1, 1, "\x80\x9b\xda\xff"}}, 5, 1, -1, {}, __LINE__},

    // ---- AVATAR ----
    {"ESC inside an AVATAR sequence is a parameter", "\x16\x01\x1b" "A", {{1, 1, "A", 0x1B}}, -1, -1, -1, {}, __LINE__},
    {"repeat 200 asterisks", "\x19*\xc8", {{1, 1, std::string(80, '*')}, {2, 1, std::string(80, '*')}, {3, 1, std::string(40, '*') + " "}}, 41, 3, -1, {}, __LINE__},
    {"repeat 0 times", "\x19*\x00z"s, {{1, 1, "z "}}, 2, 1, -1, {}, __LINE__},
    {"repeat a control byte shows its glyph", "\x19\x06\x03", {{1, 1, "\x06\x06\x06"}}, 4, 1, -1, {}, __LINE__},
    {"scroll up by two", "1\r\n2\r\n3\r\n4\r\n5" "\x16\x0a\x02\x01\x01\x05\x50" "Z",
     {{1, 1, "3"}, {2, 1, "4"}, {3, 1, "5"}, {4, 1, "  "}, {5, 1, " Z"}}, 3, 5, -1, {}, __LINE__},
    {"scroll down by one, columns 1-2", "abX\r\ncdY\r\nefZ" "\x16\x0b\x01\x01\x01\x03\x02",
     {{1, 1, "  X"}, {2, 1, "abY"}, {3, 1, "cdZ"}}, 4, 3, -1, {}, __LINE__},
    {"scroll by the whole height clears", "ab\r\ncd" "\x16\x0a\x02\x01\x01\x02\x02", {{1, 1, "  "}, {2, 1, "  "}}, -1, -1, -1, {}, __LINE__},
    {"scroll by 0 clears", "ab\r\ncd" "\x16\x0b\x00\x01\x01\x02\x02"s, {{1, 1, "  "}, {2, 1, "  "}}, -1, -1, -1, {}, __LINE__},
    {"scroll area right of its end is refused", "ab" "\x16\x0a\x01\x01\x05\x02\x02", {{1, 1, "ab"}}, -1, -1, -1, {}, __LINE__},
    {"clear area from the cursor",
     "abcdefghijklmnop\r\nabcdefghijklmnop\r\nabcdefghijklmnop\r\nabcdefghijklmnop\r\nabcdefghijklmnop"
     "\x16\x08\x02\x05" "\x16\x0c\x9e\x03\x0a",
     {{1, 1, "abcdefghijklmnop", 0x07}, {2, 4, "d", 0x07}, {2, 5, "          ", 0x1E}, {2, 15, "op", 0x07},
      {3, 5, "          ", 0x1E}, {4, 5, "          ", 0x1E}, {4, 15, "o", 0x07}, {5, 1, "abcdefghijklmnop", 0x07}},
     5, 2, 0x1E, {}, __LINE__},
    {"fill area", "\x16\x0d\x9f#\x02\x03", {{1, 1, "###", 0x1F}, {1, 4, " ", 0x07}, {2, 1, "###", 0x1F}, {3, 1, " "}}, 1, 1, 0x1F, {}, __LINE__},
    {"fill in the bottom right corner is cut and does not scroll", "top" "\x16\x08\x17\x4e" "\x16\x0d\x07+\x05\x05",
     {{1, 1, "top"}, {22, 78, "   "}, {23, 77, " +++"}}, 78, 23, -1, {}, __LINE__},
    {"clear of 0 lines clears nothing but sets the colour", "abc" "\x16\x0c\x1f\x00\x05"s, {{1, 1, "abc", 0x07}}, 4, 1, 0x1F, {}, __LINE__},
    {"attribute and blink", "\x16\x01\x1e" "a" "\x16\x02" "b", {{1, 1, "a", 0x1E}, {1, 2, "b", 0x9E}}, -1, -1, -1, {}, __LINE__},
    {"single steps", ESC "[5;5H" "\x16\x03\x16\x03\x16\x05\x16\x04\x16\x06\x16\x06", {}, 6, 4, -1, {}, __LINE__},
    {"single steps stop at the edges", "\x16\x03\x16\x05" ESC "[1;80H" "\x16\x06", {}, 80, 1, -1, {}, __LINE__},
    {"clear to end of line", "abcdef" ESC "[1;3H" "\x16\x07", {{1, 1, "ab    "}}, 3, 1, -1, {}, __LINE__},
    {"move", "\x16\x08\x05\x0a" "x", {{5, 10, "x"}}, 11, 5, -1, {}, __LINE__},
    {"move outside the window is refused", "ab" "\x16\x08\x18\x01" "\x16\x08\x00\x05"s, {}, 3, 1, -1, {}, __LINE__},
    {"insert mode, ended by a command", "abcdef" ESC "[1;2H" "\x16\x09" "XY" "\x16\x01\x07" "Z", {{1, 1, "aXYZcdef "}}, 5, 1, -1, {}, __LINE__},
    {"insert mode makes no room for a carriage return", "ab" "\x16\x09" "\rZ", {{1, 1, "Zab "}}, 2, 1, -1, {}, __LINE__},
    {"delete character", "abcdef" ESC "[1;2H" "\x16\x0e", {{1, 1, "acdef "}}, 2, 1, -1, {}, __LINE__},
    {"pattern repeat", "\x16\x19\x03" "ab-" "\x04", {{1, 1, "ab-ab-ab-ab- "}}, 13, 1, -1, {}, __LINE__},
    {"pattern length loses bit 7", "\x16\x19\x82" "xy" "\x02", {{1, 1, "xyxy "}}, 5, 1, -1, {}, __LINE__},
    {"empty pattern: the next byte is the count", "\x16\x19\x00\x05z"s, {{1, 1, "z "}}, 2, 1, -1, {}, __LINE__},
    {"form feed clears in 07h and ends insert mode", "\x16\x01\x1e" "abc" "\x16\x09" "\x0c" "de" ESC "[1;1H" "f",
     {{1, 1, "fe ", 0x07}}, 2, 1, 0x07, {}, __LINE__},
    {"unknown commands are ignored", "\x16\x0f" "A" "\x16\x00" "B" "\x16\x1a" "C"s, {{1, 1, "ABC "}}, 4, 1, -1, {}, __LINE__},
    {"1Ah inside a sequence is a parameter", "\x16\x01\x1a" "x" "\x19" "y" "\x1a",
     {{1, 1, "x", 0x1A}, {1, 2, std::string(26, 'y'), 0x1A}}, 28, 1, -1, {}, __LINE__},

    // ---- display codes ----
    {"display codes show on both screens and their bytes are not sent",
     "\x06" "A" "|" "\x06" "W" "|" "\x06" "H" "|" "\x06" "Y" "|" "\x06" "9" "|" "\x06" "a" "|"
     "\x0b" "N" "|" "\x0b" "R" "|" "\x0b" "A" "|" "\x0b" "z" "|",
     {{1, 1, "Ada Lovelace|Ada|X-X-----|ON|3:4||00|38400|2000000000||"}}, -1, -1, -1,
     "Ada Lovelace|Ada|X-X-----|ON|3:4||00|38400|2000000000||", __LINE__},
    {"a display code byte inside a sequence is a parameter", "\x16\x01\x06" "A", {{1, 1, "A", 0x06}}, -1, -1, -1, {}, __LINE__},
};
// clang-format on

class Emulation : public ::testing::TestWithParam<std::tuple<EmuCase, Feed>> {
protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Created with the fixture object, which gtest builds anew for each test; TearDown removes it
    // together with the CASE.ANS that feed() may have written.
    std::string dir_ = testutil::make_temp_dir();
};

// Runs one row through one feed. The expectations do not depend on the feed, which is what holds
// the two paths to the same behaviour.
TEST_P(Emulation, BytesInScreenOut) {
    const auto& [c, how] = GetParam();
    ::testing::ScopedTrace trace(__FILE__, c.line, c.what);
    // A local of the body, so it is gone before TearDown runs. It has to exist before
    // start_caller, which sets up the call through it.
    FakePlatform fp;
    start_caller(fp);
    feed(c.in, how, dir_);
    for (const Cells& want : c.cells) expect_cells(want);
    if (c.x >= 0) {
        EXPECT_EQ(txt::wherex(), c.x) << "cursor column";
    }
    if (c.y >= 0) {
        EXPECT_EQ(txt::wherey(), c.y) << "cursor row";
    }
    if (c.attr >= 0) {
        EXPECT_EQ(txt::screen().attr, c.attr) << "current attribute";
    }
    // Only display codes make the two differ: a row without its own sent text expects its
    // sequences to reach the caller unchanged, even those refused on the local screen.
    EXPECT_EQ(fp.serial.take(), c.sent.value_or(c.in)) << "bytes to the caller";
}

// Combine pairs each row with both feeds and varies the last one fastest: row n becomes tests 2n
// (whole) and 2n + 1 (bytes).
INSTANTIATE_TEST_SUITE_P(Table, Emulation,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Feed::whole_file, Feed::byte_by_byte)),
                         [](const auto& info) {
                             // Halving the index gives the row number back: 6 and 7 both give 3. A
                             // third feed would need another divisor. The number also keeps names
                             // unique when two descriptions turn into the same letters and
                             // underscores.
                             std::string name = std::to_string(info.index / 2) + "_";
                             for (const char* p = std::get<0>(info.param).what; *p; ++p) {
                                 // gtest allows only letters, digits and underscores here. The
                                 // cast is needed because isalnum is undefined for negative
                                 // values.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name + (std::get<1>(info.param) == Feed::whole_file ? "_whole" : "_bytes");
                         });

// For cases that need both feeds but do not fit the table, such as one where feed() does not
// return.
class EmulationFeeds : public ::testing::TestWithParam<Feed> {
protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_ = testutil::make_temp_dir();
};

// The code 0Bh X stands between "ab" and "cd", so the output shows exactly where the door stopped.
TEST_P(EmulationFeeds, HangUpCodeEndsTheDoorWithLevel2) {
    FakePlatform fp;
    start_caller(fp);
    // Under the fake platform, the door's exit arrives as an ExitCalled exception, which unwinds
    // through feed(). For a whole file, ln_send_file therefore never returns a value to check.
    try {
        feed(
            "ab\x0b"
            "Xcd",
            GetParam(), dir_);
        FAIL() << "the door went on";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.level, 2);
    }
    // Neither the two bytes of the code nor the "cd" after it may reach the caller.
    EXPECT_EQ(fp.serial.take(), "ab");
    EXPECT_NE(std::find(fp.serial.calls.begin(), fp.serial.calls.end(), "dtr"), fp.serial.calls.end())
        << "the caller is hung up on";
}

INSTANTIATE_TEST_SUITE_P(BothFeeds, EmulationFeeds, ::testing::Values(Feed::whole_file, Feed::byte_by_byte));

// The state lives between calls: a sequence split over two display files
// would be reset, but one split over calls of ln_emulate is not.
TEST(Emulation, SequenceSpansCallsAndResetStartsAfresh) {
    FakePlatform fp;
    start_caller(fp);
    // Stops in the middle of the second parameter: the 3 here and the 3 of the next part must join
    // to 33, yellow.
    for (char b : std::string(ESC "[1;3")) ln_emulate(b);
    ln_disp_str("");  // other output between the halves does not disturb it
    for (char b : std::string("3mX")) ln_emulate(b);
    // Bright (1) plus yellow (33) on black is 0x0E. Had the first half been forgotten, "3mX" would
    // show as text and column 1 would hold a 3 in 07h.
    EXPECT_EQ(txt::cell_at(1, 1).attr, 0x0E);

    // Command and row 5 are in; the next byte would be read as the column.
    for (char b : std::string("\x16\x08\x05")) ln_emulate(static_cast<int16_t>(b));  // a move waiting for its column
    lintel::reset_emulation();
    // Without the reset, Y (59h) would be taken as column 89 and not appear. After it, Y is text
    // and follows the X.
    ln_emulate('Y');
    EXPECT_EQ(row_text(1, 1, 3), "XY ");
}

// 1Ah ends only a display file (ln_send_file): a door's own ln_emulate
// shows and sends it like any other byte.
TEST(Emulation, EndOfFileMarkIsAnOrdinaryByteForTheDoor) {
    FakePlatform fp;
    start_caller(fp);
    // The literal is split because b is a hex digit: "\x1ab" would be read as a single escape.
    for (char b : std::string("a\x1a"
                              "b"))
        ln_emulate(b);
    EXPECT_EQ(row_text(1, 1, 4),
              "a\x1a"
              "b ");
    EXPECT_EQ(txt::cell_at(2, 1).ch, 0x1A);
    EXPECT_EQ(fp.serial.take(),
              "a\x1a"
              "b");
}

// Areas are cut at the door's window: the status line below it stays.
TEST(Emulation, AreasStayInsideTheWindow) {
    FakePlatform fp;
    start_caller(fp);
    // Read before anything is fed, as the reference for the two rows below the window.
    const std::string status24 = row_text(24), status25 = row_text(25);
    // Fill 255x255 from row 20, then scroll rows 1-255 down by 3.
    for (char b : std::string("\x16\x08\x14\x01"
                              "\x16\x0d\x1f#\xff\xff"
                              "\x16\x0b\x03\x01\x01\xff\xff"))
        ln_emulate(b);
    // The fill is cut to rows 20-23. Scrolling rows 1-23 down by 3 then brings row 20 to row 23
    // and pushes the other filled rows out.
    EXPECT_EQ(row_text(23), std::string(80, '#'));
    // Now holds what was in row 17, which the fill did not touch.
    EXPECT_EQ(row_text(20), std::string(80, ' '));
    EXPECT_EQ(row_text(24), status24);
    EXPECT_EQ(row_text(25), status25);
    // Neither the fill nor the scroll moves the cursor from where the move put it.
    EXPECT_EQ(txt::wherey(), 20);
}

// The AVATAR area fill keeps the cursor and the scrolling switch, and cuts
// at the window's edge, the bottom right cell scrolling nothing.
TEST(Emulation, FillAreaKeepsCursorAndScrolling) {
    FakePlatform fp;
    start_caller(fp);
    // Places the cursor directly, without sending a sequence through the emulation.
    txt::gotoxy(75, 22);
    // Listed as numbers because the second list below contains a zero, which would end a plain
    // literal. int{'o'} gives the list a single element type, which the loop needs to deduce it.
    for (int b : {0x16, 0x0D, 0x07, int{'o'}, 9, 16})
        ln_emulate(static_cast<int16_t>(b));  // 9 lines of 16 from the cursor
    // Of the 16 columns asked for, only 75-80 fit: six letters, with column 74 still blank. Of the
    // 9 lines, only rows 22 and 23 fit.
    EXPECT_EQ(row_text(23, 74, 80), " oooooo");
    EXPECT_EQ(row_text(1, 1, 3), "   ");  // nothing scrolled
    EXPECT_EQ(txt::wherex(), 75);
    EXPECT_EQ(txt::wherey(), 22);
    // Checked separately, since filling the bottom right cell without scrolling must not leave
    // scrolling switched off for later text.
    EXPECT_TRUE(txt::scrolling());
    txt::gotoxy(10, 5);
    // One line of zero columns: the whole sequence must still be consumed, and no x may appear at
    // the cursor in column 10.
    for (int b : {0x16, 0x0D, 0x07, int{'x'}, 1, 0}) ln_emulate(static_cast<int16_t>(b));  // no columns: nothing
    EXPECT_EQ(row_text(5, 9, 10), "  ");
}

}  // namespace
