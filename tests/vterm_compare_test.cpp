// SPDX-License-Identifier: MIT
// Real ANSI screens that no one here wrote, made by Debian's tools
// (img2txt from caca-utils, toilet, figlet) when the test runs, shown to an
// ANSI caller with ln_send_file. The bytes the caller received are rendered
// by an independent terminal emulator (libvterm, 80x23 like the door
// window), and every cell of the local screen must agree with it:
// character, colour and attribute, and the cursor.
//
// Where the local screen deliberately differs from such a terminal, the
// screens here avoid the case, and the comparison says how it maps:
//  - CP437: bytes 0x80-0xFF (and the C0 bytes other than BEL, BS, LF, CR
//    and ESC) are glyphs locally; they are fed to libvterm as private-use
//    code points U+E000+byte, so it too shows them as one glyph each.
//  - Column 80 wraps at once locally (as on a PC screen), where libvterm
//    waits for the next glyph; screens here are at most 79 columns wide.
//    (tests/fixtures/art/aeleus-usta1.ans relies on the PC way and is
//    checked in sendfile_test instead.)
//  - SGR 4 shows as a blue foreground, 2 clears bold, 7 swaps the colour
//    halves, ESC [m without parameters and ESC [H without parameters do
//    nothing, ESC [2J homes the cursor: none of the tools emit these.
//  - Colours: a PC attribute from libvterm's cell: colour index 0-7 through
//    the ANSI-to-PC table, bold or index 8-15 as the bright bit, blink as
//    bit 7, the default colours as light grey on black.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "test_util.h"

#ifdef LINTEL_HAVE_VTERM
#include "vterm_cells.h"
#endif

using lintel::FakePlatform;

namespace {

#ifndef LINTEL_HAVE_VTERM

TEST(VtermCompare, NeedsLibvterm) { FAIL() << "libvterm (libvterm-dev) was not found at configure time"; }

#else

constexpr int kRows = 23;  // the door window
constexpr int kCols = 80;
using testutil::as_vterm_input;
using testutil::vterm_cell;

// Everything a command writes to its standard output; empty when it failed.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        if (pclose(pipe) != 0) out.clear();
    }
    return out;
}

// A colourful 24-bit picture for img2txt: rings over a diagonal gradient.
void write_picture(const std::string& path, int width, int height) {
    const int row_bytes = (width * 3 + 3) & ~3;
    std::string bmp(54 + static_cast<size_t>(row_bytes) * height, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 2, dy = y - height / 2;
            const int ring = (dx * dx + dy * dy) / 64 % 4;
            const size_t at = 54 + static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x) * 3;
            bmp[at + 0] = static_cast<char>(ring == 1 ? 255 : x * 255 / width);                   // blue
            bmp[at + 1] = static_cast<char>(ring == 2 ? 255 : y * 255 / height);                  // green
            bmp[at + 2] = static_cast<char>(ring == 3 ? 255 : (x + y) * 255 / (width + height));  // red
        }
    }
    testutil::write_file(path, bmp);
}

struct Screen {
    const char* name;
    const char* command;  // %s: the picture's path
};

class VtermCompare : public ::testing::TestWithParam<Screen> {
protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_ = testutil::make_temp_dir();
};

TEST_P(VtermCompare, LocalScreenMatchesTheCallersTerminal) {
    const Screen& s = GetParam();
    const std::string picture = dir_ + "/picture.bmp";
    write_picture(picture, 96, 64);
    char command[512];
    std::snprintf(command, sizeof command, s.command, picture.c_str());
    const std::string art = run(std::string(command) + " 2>/dev/null");
    ASSERT_FALSE(art.empty()) << "no output from: " << command << " (caca-utils, toilet and figlet are needed)";
    const std::string path = dir_ + "/SCREEN.ANS";
    testutil::write_file(path, art);

    FakePlatform fp;
    fp.start_remote(38400, true, false);
    ln_control.user_timelimit = 60;
    ln_control.user_screen_length = 1000;
    fp.serial.take();
    ASSERT_EQ(ln_send_file(path.c_str()), 1);
    const std::string sent = fp.serial.take();
    ASSERT_EQ(sent, art);

    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const std::string input = as_vterm_input(sent);
    vterm_input_write(vt, input.data(), input.size());

    int differences = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kCols; ++col) {
            const txt::Cell want = vterm_cell(screen, row, col);
            const txt::Cell got = txt::cell_at(col + 1, row + 1);
            if (got == want) continue;
            if (++differences <= 10)
                ADD_FAILURE() << "row " << row + 1 << ", column " << col + 1 << ": local " << int(got.ch) << "/"
                              << int(got.attr) << ", terminal " << int(want.ch) << "/" << int(want.attr);
        }
    }
    EXPECT_EQ(differences, 0) << "cells that differ";
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    EXPECT_EQ(txt::wherey(), cursor.row + 1);
    EXPECT_EQ(txt::wherex(), cursor.col + 1);
    vterm_free(vt);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, VtermCompare,
    ::testing::Values(Screen{"img2txt_picture", "img2txt -W 79 -H 20 -f ansi %s"},
                      Screen{"img2txt_dithered", "img2txt -W 60 -H 18 -d fstein -f ansi %s"},
                      Screen{"img2txt_taller_than_the_window", "img2txt -W 70 -H 40 -f ansi %s"},
                      Screen{"toilet_rainbow_blocks", "toilet --export ansi -f mono12 -F gay GORVEX # %s"},
                      Screen{"toilet_metal_border", "toilet --export ansi -f smblock -F metal:border Noughts # %s"},
                      Screen{"toilet_figlet_font", "toilet --export ansi -f big -F gay Crosses # %s"},
                      // Line feeds without carriage returns step down and on to the right
                      // on both screens; six lines of 12 stay inside the 80 columns.
                      Screen{"figlet_plain_line_feeds", "figlet -f standard GX # %s"}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole remote session of the game as an xterm-type caller sees it: the
// caller's bytes rendered by libvterm in plain VT mode, where a form feed
// is only a line feed. Every clear of the screen must leave no cell of the
// screen before it, and the call must end with the terminal's attribute
// reset and the cursor at the start of a line below what was drawn.
TEST(VtermSession, EveryClearLeavesABlankScreenAndTheEndResetsTheTerminal) {
    constexpr int kTermRows = 24;
    testutil::GameDir dir;
    FakePlatform fp;
    fp.clock.wall = testutil::local_noon(2026, 3, 12);
    testutil::write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    testutil::write_file(dir.file("GORVEX2.DAT"), testutil::table_image({{"Ann", 150, 2, 1, 0}}));
    gorvex::random_source = [] { return 32767; };  // the computer's moves fixed
    // Instructions, five games, the top ten, the hall of fame, the farewell.
    testutil::ScriptedCaller caller(fp, "y \r789 739 79624 78614 77x89  y ", /*remote=*/true);
    const int level = testutil::run_session(fp, {.remote = true});
    gorvex::random_source = nullptr;
    ASSERT_EQ(level, 10);
    const std::string sent = fp.serial.sent;

    VTerm* vt = vterm_new(kTermRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    auto feed = [&](size_t from, size_t to) {
        const std::string input = as_vterm_input(sent.substr(from, to - from), /*form_feed=*/true);
        vterm_input_write(vt, input.data(), input.size());
    };
    auto blank_cells = [&] {
        int left = 0;
        for (int row = 0; row < kTermRows; ++row)
            for (int col = 0; col < kCols; ++col) left += vterm_cell(screen, row, col).ch != ' ';
        return left;
    };
    auto last_row_drawn = [&] {
        for (int row = kTermRows - 1; row >= 0; --row)
            for (int col = 0; col < kCols; ++col)
                if (vterm_cell(screen, row, col).ch != ' ') return row;
        return -1;
    };

    // The kit's clears: a form feed (with whatever erase follows it) or an
    // erase of the whole screen with its home. No other byte of the session
    // is a form feed: text and colour codes are printable.
    const std::string erase = "\x1b[2J\x1b[H";
    size_t done = 0;
    int clears = 0;
    for (size_t at = 0; at < sent.size();) {
        size_t end;
        if (sent[at] == '\x0c') {
            end = at + 1;
        } else if (sent.compare(at, erase.size(), erase) == 0) {
            end = at + erase.size();
        } else {
            ++at;
            continue;
        }
        if (sent.compare(end, erase.size(), erase) == 0) end += erase.size();
        feed(done, end);
        done = at = end;
        ++clears;
        EXPECT_EQ(blank_cells(), 0) << "cells of the old screen left after clear " << clears;
        VTermPos cursor;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
        EXPECT_EQ(cursor.row, 0) << "clear " << clears;
        EXPECT_EQ(cursor.col, 0) << "clear " << clears;
    }
    EXPECT_GE(clears, 6) << "the session's screens";
    feed(done, sent.size());

    // The end: a fresh line below the farewell, in the terminal's default
    // colours (a probe character written now shows them).
    const int last = last_row_drawn();
    ASSERT_GE(last, 0) << "the farewell is on the screen";
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    EXPECT_EQ(cursor.col, 0);
    EXPECT_EQ(cursor.row, last + 1);
    vterm_input_write(vt, "X", 1);
    VTermScreenCell probe;
    vterm_screen_get_cell(screen, cursor, &probe);
    EXPECT_EQ(probe.chars[0], uint32_t('X'));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&probe.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&probe.bg));
    EXPECT_FALSE(probe.attrs.bold);
    EXPECT_FALSE(probe.attrs.blink);
    vterm_free(vt);
}

// The end of a call on a caller's screen of 25 rows, two more than the
// door's window, after the door's text scrolled one, both or neither: the
// caller's last line must be the door's last line, intact, with the
// cursor at the start of the line below it (the BBS's next text then
// overwrites nothing the door drew).
TEST(VtermExit, TheCursorEndsBelowTheDoorsLastLineWhateverScrolled) {
    constexpr int kCallerRows = 25;
    struct Case {
        const char* name;
        int lines;             // "Line N" rows written from the top, each with a line end
        bool last_line_end;    // the last one ends with "\n\r" too
        int cursor_row_after;  // then the cursor is put here (0: left as it is)
    } cases[] = {
        {"a short screen", 5, true, 0},
        {"the door's window scrolled, the caller's not", 25, true, 0},
        {"both scrolled", 40, true, 0},
        {"both scrolled, no line end after the last", 40, false, 0},
        {"the cursor left above the last line", 12, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        fp.start_remote(38400, true, false);
        ln_control.ln_noexit = 1;
        ln_clr_scr();
        std::string last;
        for (int i = 1; i <= c.lines; ++i) {
            last = "Line " + std::to_string(i);
            ln_disp_str(last.c_str());
            if (i < c.lines || c.last_line_end) ln_disp_str("\n\r");
        }
        if (c.cursor_row_after) ln_set_cursor(static_cast<int16_t>(c.cursor_row_after), 1);
        ln_exit(10, 0);
        const std::string sent = fp.serial.take();

        VTerm* vt = vterm_new(kCallerRows, kCols);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        const std::string input = as_vterm_input(sent);
        vterm_input_write(vt, input.data(), input.size());
        auto row_text = [&](int row) {
            std::string text;
            for (int col = 0; col < kCols; ++col) text.push_back(static_cast<char>(vterm_cell(screen, row, col).ch));
            return text.substr(0, text.find_last_not_of(' ') + 1);
        };
        int last_row = -1;
        for (int row = kCallerRows - 1; row >= 0 && last_row < 0; --row)
            if (!row_text(row).empty()) last_row = row;
        ASSERT_GE(last_row, 0);
        EXPECT_EQ(row_text(last_row), last);
        if (last_row > 0) {
            const int before = std::stoi(last.substr(5)) - 1;
            EXPECT_EQ(row_text(last_row - 1), before ? "Line " + std::to_string(before) : "");
        }
        VTermPos cursor;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
        EXPECT_EQ(cursor.row, last_row + 1);
        EXPECT_EQ(cursor.col, 0);
        vterm_free(vt);
    }
}

#endif

}  // namespace
