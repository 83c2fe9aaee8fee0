// SPDX-License-Identifier: MIT
// The sysop's status line, cell by cell: each page for callers described by
// different kinds of drop file, the indicators, dates and flags, the page
// that turns the line off, and the periodic refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>

#include "fake_platform.h"
#include "report.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::row_text;

namespace {

// A row of blanks with pieces at 1-based columns.
std::string layout(int length, std::initializer_list<std::pair<int, std::string>> pieces) {
    std::string out(static_cast<size_t>(length), ' ');
    for (const auto& [column, text] : pieces) out.replace(static_cast<size_t>(column - 1), text.size(), text);
    return out;
}

std::string row24() { return row_text(24, 1, 80); }
// Row 25 as text stops at column 79; the corner cell is checked apart.
std::string row25() { return row_text(25, 1, 79); }

// Attributes of a row, as one character per cell: '.' for 70h, '*' for
// 0F0h, 'k' for 07h, '?' for anything else.
std::string attrs(int row) {
    std::string out;
    for (int x = 1; x <= 80; ++x) {
        uint8_t a = txt::cell_at(x, row).attr;
        out.push_back(a == 0x70 ? '.' : a == 0xF0 ? '*' : a == 0x07 ? 'k' : '?');
    }
    return out;
}

template <size_t N>
void set(char (&field)[N], const char* text) {
    const size_t n = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// A caller with every field the pages can show filled in, whatever the kind
// of drop file; the pages must pick only what that kind supplies.
struct StatusLine : ::testing::Test {
    FakePlatform fp;

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        fp.start_remote(2400, true, false);
        fp.clock.wall = 1767225600 + 13 * 3600 + 7 * 60;  // 13:07
        ln_control_t& c = ln_control;
        set(c.user_name, "Ada Lovelace");
        set(c.user_location, "London, UK");
        c.user_security = 50;
        c.user_timelimit = 45;
        set(c.user_homephone, "555-0101");
        set(c.user_dataphone, "555-0202");
        set(c.user_lastdate, "12-25-92");
        set(c.user_firstcall, "01-05-90");
        set(c.user_birthday, "12-10-15");
        c.user_numcalls = 77;
        c.user_uploads = 3;
        c.user_downloads = 9;
        c.user_upk = 12;
        c.user_downk = 345;
        c.user_flags[0] = 0x01;
        c.user_flags[1] = static_cast<int8_t>(0x80);
        c.user_flags[2] = static_cast<int8_t>(0xFF);
        c.user_flags[3] = 0x00;
        set(c.system_last_caller, "Charles Babbage the Elder");
        c.system_calls = 1234567;  // beyond 16 bits
        c.event_status = 1;
        set(c.event_starttime, "04:30");
        c.event_errorlevel = 7;
        c.user_messages = 17;
        c.user_lastread = 321;
        c.user_net_credit = 5;
        set(c.user_handle, "Countess");
        set(c.user_comment, "Writes the first program");
        set(c.user_reasonforchat, "About the engine");
    }

    void show(int type, uint8_t page) {
        ln_control.ln_info_type = static_cast<int8_t>(type);
        lintel::status_line = 0;  // so every page is drawn afresh
        ln_set_statusline(page);
    }
};

TEST_F(StatusLine, PageOneCallerAndIndicators) {
    show(6, 1);
    EXPECT_EQ(row24(), layout(80, {{1, "Ada Lovelace of London, UK at 2400 BPS"}, {70, "[Node: 1]"}}));
    EXPECT_EQ(row25(), layout(79, {{1, "Security: 50"}, {18, "Time: 45 mins"}, {40, "[ANSI]"}, {70, "[F9]=Help"}}));
    EXPECT_EQ(attrs(24), std::string(80, '.'));
    EXPECT_EQ(attrs(25), std::string(80, '.'));
    EXPECT_EQ(txt::cell_at(80, 25), (txt::Cell{' ', 0x70}));

    ln_control_t& c = ln_control;
    c.user_ansi = 0;
    c.user_avatar = 1;
    c.sysop_next = 1;
    c.user_wantchat = 1;
    c.ln_user_keyboard_on = 0;
    c.user_timelimit = -7;  // not enforced and run out
    show(6, 1);
    EXPECT_EQ(row24(),
              layout(80, {{1, "Ada Lovelace of London, UK at 2400 BPS"}, {58, "[Keyboard]"}, {70, "[Node: 1]"}}));
    EXPECT_EQ(row25(), layout(79, {{1, "Security: 50"},
                                   {18, "Time: -7 mins"},
                                   {35, "[SN] "},
                                   {47, "[AVT]"},
                                   {57, "[Want-Chat]"},
                                   {70, "[F9]=Help"}}));
    EXPECT_EQ(attrs(24), std::string(57, '.') + std::string(10, '*') + std::string(13, '.'));
    EXPECT_EQ(attrs(25).substr(56, 11), std::string(11, '*'));
    // Drawn after the blinking indicator, the corner keeps its own image.
    EXPECT_EQ(txt::cell_at(80, 25), (txt::Cell{' ', 0x70}));
}

TEST_F(StatusLine, PageTwoByKindOfDropFile) {
    const std::string labels24 = layout(80, {{1, "Voice#:"}, {23, "Last Call"}, {36, ":"}, {58, "First Call :"}});
    const std::string labels25 = layout(79, {{1, "Data #:"}, {23, "Times Called :"}, {59, "Birthdate :"}});
    struct Case {
        int type;
        std::string r24, r25;
    };
    const Case cases[] = {
        {6,  // DOOR.SYS: both numbers, last call, times called; no first call or birthday
         layout(80, {{1, "Voice#: 555-0101"}, {23, "Last Call"}, {36, ": 25-Dec-92"}, {58, "First Call :"}}),
         layout(79, {{1, "Data #: 555-0202"}, {23, "Times Called : 77"}, {59, "Birthdate :"}})},
        {2,  // EXITINFO with its extension: everything
         layout(80, {{1, "Voice#: 555-0101"}, {23, "Last Call"}, {36, ": 25-Dec-92"}, {58, "First Call : 05-Jan-90"}}),
         layout(79, {{1, "Data #: 555-0202"}, {23, "Times Called : 77"}, {59, "Birthdate : 10-Dec-15"}})},
        {3,  // CHAIN.TXT: only the last call
         layout(80, {{1, "Voice#:"}, {23, "Last Call"}, {36, ": 25-Dec-92"}, {58, "First Call :"}}), labels25},
        {4, layout(80, {{1, "Voice#: 555-0101"}, {23, "Last Call"}, {36, ":"}, {58, "First Call :"}}), labels25},
        {0, labels24, labels25},  // DORINFO has no telephone numbers at all
        {-1, labels24, labels25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        show(c.type, 2);
        EXPECT_EQ(row24(), c.r24);
        EXPECT_EQ(row25(), c.r25);
        EXPECT_EQ(txt::cell_at(80, 25), (txt::Cell{' ', 0x70}));
    }
}

TEST_F(StatusLine, Dates) {
    struct Case {
        const char* date;
        std::string shown;  // at columns 38-46
    };
    const Case cases[] = {
        {"12-25-92", "25-Dec-92"}, {"01-05-93", "05-Jan-93"},   {"1-5-93", "         "},
        {"", "         "},         {"12-25-1992", "         "}, {"13-01-93", "01-?\?\?-93"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        // A date too long for the field fills it with no terminator.
        std::memset(ln_control.user_lastdate, 0, sizeof ln_control.user_lastdate);
        std::memcpy(ln_control.user_lastdate, c.date, std::min(std::strlen(c.date), sizeof ln_control.user_lastdate));
        show(2, 2);
        EXPECT_EQ(row_text(24, 38, 46), c.shown);
        EXPECT_EQ(row_text(24, 47, 57), std::string(11, ' '));
    }
}

TEST_F(StatusLine, PageThreeTransfersAndFlags) {
    show(6, 3);  // DOOR.SYS: counts only, no flags
    EXPECT_EQ(row24(), layout(80, {{1, "Uploads : 3"}, {32, "Downloads : 9"}}));
    EXPECT_EQ(row25(), std::string(79, ' '));

    show(2, 3);
    EXPECT_EQ(row24(), layout(80, {{1, "Uploads : 12k, 3 files"}, {32, "Downloads : 345k, 9 files"}}));
    EXPECT_EQ(
        row25(),
        layout(79, {{1, "Flags:(A):X-------"}, {21, "(B):-------X"}, {35, "(C):XXXXXXXX"}, {49, "(D):--------"}}));

    show(0, 3);  // DORINFO: both rows blank
    EXPECT_EQ(row24(), std::string(80, ' '));
    EXPECT_EQ(row25(), std::string(79, ' '));
    EXPECT_EQ(attrs(24), std::string(80, '.'));
}

TEST_F(StatusLine, PageFourSystemAndEvent) {
    show(2, 4);
    EXPECT_EQ(row24(), layout(80, {{1, "Last Caller: Charles Babbage the "},
                                   {40, "Total System Calls : 1234567"},
                                   {68, "[Time:13:07]"}}));
    EXPECT_EQ(
        row25(),
        layout(79, {{1, "[Printer: OFF]"}, {20, "[Local Screen: ON]"}, {46, "Next Event : [04:30, errorlevel 7]"}}));

    ln_control.event_status = 0;
    show(1, 4);
    EXPECT_EQ(row_text(25, 59, 79), "[none, errorlevel 0] ");

    show(6, 4);  // DOOR.SYS: the labels and the clock only
    EXPECT_EQ(row24(), layout(80, {{1, "Last Caller:"}, {40, "Total System Calls :"}, {68, "[Time:13:07]"}}));
    EXPECT_EQ(row25(), std::string(79, ' '));
}

TEST_F(StatusLine, PageFiveMessages) {
    struct Case {
        int type;
        std::string r24, r25;
    };
    const std::string msgs = layout(80, {{1, "Msgs posted"}, {16, ": 17"}, {28, "Highread : 321"}});
    const Case cases[] = {
        {2, msgs, layout(79, {{1, "Netmail Credit : 5"}, {28, "Handle"}, {37, ": Countess"}})},
        {1, msgs, layout(79, {{1, "Netmail Credit : 5"}, {28, "Handle"}, {37, ":"}})},
        {3, std::string(80, ' '), layout(79, {{1, "Netmail Credit :"}, {28, "Handle"}, {37, ": Countess"}})},
        {6, std::string(80, ' '), std::string(79, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        show(c.type, 5);
        EXPECT_EQ(row24(), c.r24);
        EXPECT_EQ(row25(), c.r25);
    }
}

TEST_F(StatusLine, PageSixCommentAndReason) {
    show(2, 6);
    EXPECT_EQ(row24(), layout(80, {{1, "Writes the first program"}}));
    EXPECT_EQ(row25(), std::string(79, ' '));  // no page, so no reason shown

    ln_control.user_wantchat = 1;
    show(6, 6);
    EXPECT_EQ(row24(), std::string(80, ' '));
    EXPECT_EQ(row25(), layout(79, {{1, " Reason for chat : About the engine"}}));

    // The reason is held to its 60 columns however long it is.
    std::memset(ln_control.user_reasonforchat, 'r', sizeof ln_control.user_reasonforchat - 1);
    show(6, 6);
    EXPECT_EQ(row25(), " Reason for chat : " + std::string(60, 'r'));
    EXPECT_EQ(txt::cell_at(80, 25), (txt::Cell{' ', 0x70}));
}

TEST_F(StatusLine, PageNineHelp) {
    show(6, 9);
    EXPECT_EQ(row24(), layout(80, {{3, "Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS"}}));
    EXPECT_EQ(row25(), std::string(ln_control.ln_help_text2, 79));
    EXPECT_NE(row25(), std::string(79, ' '));
}

TEST_F(StatusLine, PageTenGivesTheDoorAllRowsAndTheNextPageMakesRoom) {
    txt::gotoxy(1, 1);
    txt::cputs("top row");
    show(6, 10);
    EXPECT_EQ(row24(), std::string(80, ' '));
    EXPECT_EQ(row25(), std::string(79, ' '));
    EXPECT_EQ(attrs(24), std::string(80, 'k'));
    EXPECT_EQ(attrs(25), std::string(80, 'k'));
    EXPECT_EQ(txt::screen().win_bottom, 25);

    // The door writes down to the last row, which scrolls the whole screen.
    txt::gotoxy(1, 25);
    txt::cputs("row 25\n\rlast");
    EXPECT_EQ(row_text(24, 1, 6), "row 25");
    EXPECT_EQ(row_text(25, 1, 4), "last");
    EXPECT_EQ(row_text(1, 1, 7), "       ");  // the top row scrolled off
    txt::textattr(0x1E);
    show(6, 1);
    EXPECT_EQ(row_text(22, 1, 6), "row 25");
    EXPECT_EQ(row_text(23, 1, 4), "last");
    EXPECT_EQ(row_text(25, 1, 9), "Security:");
    EXPECT_EQ(txt::screen().win_bottom, 23);
    EXPECT_EQ(txt::wherey(), 23);
    EXPECT_EQ(txt::wherex(), 5);
    EXPECT_EQ(txt::screen().attr, 0x1E);

    // With the cursor high, nothing moves.
    show(6, 10);
    txt::gotoxy(1, 10);
    show(6, 2);
    EXPECT_EQ(row_text(23, 1, 4), "last");
    EXPECT_EQ(txt::wherey(), 10);
}

TEST_F(StatusLine, InvalidPagesAndFrozenLineChangeNothing) {
    show(6, 3);
    const txt::Screen before = txt::screen();
    for (uint8_t page : {0, 7, 8, 11, 255}) {
        SCOPED_TRACE(static_cast<int>(page));
        ln_set_statusline(page);
        EXPECT_EQ(lintel::status_line, 3);
        EXPECT_TRUE(txt::screen() == before);
    }
    ln_control.ln_status_on = 0;
    for (uint8_t page : {1, 2, 10}) {
        ln_set_statusline(page);
        EXPECT_EQ(lintel::status_line, 3);
        EXPECT_TRUE(txt::screen() == before);
    }
    ln_control.ln_status_on = 1;
    lintel::refresh_statusline();
    EXPECT_TRUE(txt::screen() == before);  // page 3 has nothing to refresh
}

TEST_F(StatusLine, CursorAttributeAndDoorRowsUntouched) {
    txt::window(1, 1, 80, 23);
    for (int y = 1; y <= 23; ++y) {
        txt::gotoxy(1, y);
        txt::cputs("door text");
    }
    txt::gotoxy(5, 7);
    txt::textattr(0x1E);
    std::string before[23];
    for (int y = 1; y <= 23; ++y) before[y - 1] = row_text(y);
    // Overlong data and control bytes in the caller's fields.
    std::memset(ln_control.user_name, 'N', sizeof ln_control.user_name - 1);
    std::memset(ln_control.user_location, 'L', sizeof ln_control.user_location - 1);
    set(ln_control.user_homephone, "5\n\n\n\r\x07");
    ln_control.baud = 115200;
    ln_control.ln_status_line[1] = "%s of %s at %u BPS and more";
    for (uint8_t page : {1, 2, 3, 4, 5, 6, 9, 10, 1}) {
        SCOPED_TRACE(static_cast<int>(page));
        show(2, page);
        for (int y = 1; y <= 23; ++y) EXPECT_EQ(row_text(y), before[y - 1]) << "row " << y;
        EXPECT_EQ(txt::wherex(), 5);
        EXPECT_EQ(txt::wherey(), 7);
        EXPECT_EQ(txt::screen().attr, 0x1E);
        EXPECT_EQ(fp.serial.take(), "");  // nothing of it goes to the caller
    }
    show(2, 1);
    // Cut at the end of row 24 rather than running on into row 25.
    EXPECT_EQ(row24(),
              (std::string(35, 'N') + " of " + std::string(25, 'L') + " at 115200 BPS and more").substr(0, 80));
    EXPECT_EQ(row_text(25, 1, 9), "Security:");
    show(2, 2);
    EXPECT_EQ(row_text(24, 9, 14), "5\n\n\n\r\x07");  // shown as glyphs, not obeyed
    EXPECT_EQ(fp.console.bells, 0);
}

TEST_F(StatusLine, RefreshPageOne) {
    show(6, 1);
    ln_control_t& c = ln_control;
    c.user_timelimit = 9;
    c.sysop_next = 1;
    c.user_ansi = 0;
    c.user_avatar = 1;
    c.user_wantchat = 1;
    c.ln_user_keyboard_on = 0;
    c.user_security = 99;  // not a changing field
    lintel::refresh_statusline();
    EXPECT_EQ(row24(),
              layout(80, {{1, "Ada Lovelace of London, UK at 2400 BPS"}, {58, "[Keyboard]"}, {70, "[Node: 1]"}}));
    EXPECT_EQ(row25(), layout(79, {{1, "Security: 50"},
                                   {18, "Time: 9 mins"},
                                   {35, "[SN] "},
                                   {47, "[AVT]"},
                                   {57, "[Want-Chat]"},
                                   {70, "[F9]=Help"}}));
    EXPECT_EQ(attrs(25).substr(56, 11), std::string(11, '*'));

    c.sysop_next = 0;
    c.user_ansi = 1;
    c.user_avatar = 0;
    c.user_wantchat = 0;
    c.ln_user_keyboard_on = 1;
    lintel::refresh_statusline();
    EXPECT_EQ(row24(), layout(80, {{1, "Ada Lovelace of London, UK at 2400 BPS"}, {70, "[Node: 1]"}}));
    EXPECT_EQ(row25(), layout(79, {{1, "Security: 50"}, {18, "Time: 9 mins"}, {40, "[ANSI]"}, {70, "[F9]=Help"}}));
    EXPECT_EQ(attrs(24), std::string(80, '.'));
    EXPECT_EQ(attrs(25), std::string(80, '.'));
}

TEST_F(StatusLine, RefreshPageFourTicksTheClockOnly) {
    show(2, 4);
    ln_control.system_calls = 1;
    fp.clock.wall += 3600 + 60;
    lintel::refresh_statusline();
    EXPECT_EQ(row_text(24, 68, 80), "[Time:14:08] ");
    EXPECT_EQ(row_text(24, 61, 67), "1234567");
}

// A problem reported to the sysop takes row 24 of a console without a row
// of its own below the screen at the status line's next pass, stays over
// the refreshes and page changes of the next minute, and then gives the row
// back to the page; the door's rows and cursor are not touched.
TEST_F(StatusLine, ProblemReportTakesRowTwentyFourForAMinute) {
    show(6, 1);
    const std::string page_row = row24();
    txt::gotoxy(5, 7);
    lintel::report_problem("GORVEX2.DAT could not be written (%s): the session's points are lost",
                           "No space left on device");
    EXPECT_EQ(row24(), page_row) << "the report itself draws nothing";
    lintel::refresh_statusline();
    const std::string shown = "GORVEX2.DAT could not be written (No space left on device): the session's points";
    EXPECT_EQ(row24(), shown);
    EXPECT_EQ(txt::cell_at(1, 24).attr, 0x4F);
    EXPECT_EQ(txt::wherex(), 5);
    EXPECT_EQ(txt::wherey(), 7);
    fp.clock.advance(1000);
    lintel::refresh_statusline();
    EXPECT_EQ(row24(), shown);
    ln_set_statusline(1);
    EXPECT_EQ(row24(), shown) << "the sysop's page key does not hide it early";
    fp.clock.advance(100);
    lintel::refresh_statusline();
    EXPECT_EQ(row24(), page_row);
    EXPECT_EQ(attrs(24), std::string(80, '.'));
    EXPECT_EQ(txt::wherex(), 5);
    EXPECT_EQ(txt::wherey(), 7);
}

}  // namespace
