// SPDX-License-Identifier: MIT
// The sysop's status line: rows 24 and 25 of the local screen, in one of
// the pages 1-6, 9 and 10, drawn only locally and never sent to the caller.
//
// Owns ln_set_statusline, the kernel's periodic refresh and the small
// drawing helpers. Every piece of text is put straight into the cells and
// cut at the end of its row, so no caller data (however long, whatever
// control bytes it holds) can move the cursor, wrap or scroll the screen;
// the bottom-right cell is only ever put as a one-cell rectangle.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include "deadline.h"
#include "dropformats.h"
#include "lintel.h"
#include "platform.h"
#include "report.h"
#include "statusline.h"
#include "textscreen.h"

namespace lintel {

uint8_t status_line;

namespace {

// The door's window, attribute and cursor while a page is drawn.
txt::TextInfo user_text;

void display_time();
void display_flags(uint8_t flags);
void display_date(const char* date);

constexpr uint8_t kStatusAttr = 0x70;
constexpr uint8_t kBlinkAttr = 0xF0;
constexpr uint8_t kBlankAttr = 0x07;

// One-cell images of the bottom-right corner (character, attribute).
const uint8_t block[2] = {0x20, 0x70};
const uint8_t blankblock[2] = {0x20, 0x07};

const char kBlanks[] = "                                                                                ";
static_assert(sizeof kBlanks == 81);

// Last column text may reach on a row: the bottom-right cell is not text.
int last_column(int row) { return row == txt::kRows ? txt::kCols - 1 : txt::kCols; }

// Put up to length bytes of text at a whole-screen position in the current
// attribute, cut at the row's last text column. Returns the cells written.
int put_text(int col, int row, const char* text, size_t length) {
    if (row < 1 || row > txt::kRows || col < 1 || col > last_column(row) || !text) return 0;
    size_t room = static_cast<size_t>(last_column(row) - col + 1);
    size_t n = strnlen(text, length < room ? length : room);
    if (n == 0) return 0;
    uint8_t cells[txt::kCols * 2];
    const uint8_t attr = txt::screen().attr;
    for (size_t i = 0; i < n; ++i) {
        cells[i * 2] = static_cast<uint8_t>(text[i]);
        cells[i * 2 + 1] = attr;
    }
    txt::puttext(col, row, col + static_cast<int>(n) - 1, row, cells);
    return static_cast<int>(n);
}

void put_text(int col, int row, const char* text) { put_text(col, row, text, txt::kCols); }

// A text field of the control record, which need not hold its terminator.
template <size_t N>
void put_field(int col, int row, const char (&field)[N]) {
    put_text(col, row, field, strnlen(field, N));
}

// A field copied with its terminator guaranteed, for use with a format.
template <size_t N>
struct FieldCopy {
    char text[N + 1];
    explicit FieldCopy(const char (&field)[N]) {
        size_t n = strnlen(field, N);
        std::memcpy(text, field, n);
        text[n] = '\0';
    }
};

// Format into one row's worth of text and put it; a null format puts nothing.
void put_format(int col, int row, const char* format, ...) {
    if (!format) return;
    char line[txt::kCols + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    put_text(col, row, line);
}

void put_number(int col, int row, unsigned value) {
    char text[12];
    std::snprintf(text, sizeof text, "%u", value);
    put_text(col, row, text);
}

// Write text at the cursor and move the cursor past it, as text output would.
void put_here(const char* text, size_t length) {
    const txt::Screen& sc = txt::screen();
    int x = sc.cur_x;
    int y = sc.cur_y;
    int written = put_text(x, y, text, length);
    txt::gotoxy(x + written - sc.win_left + 1, y - sc.win_top + 1);
}

void put_corner(const uint8_t (&cell)[2]) { txt::puttext(txt::kCols, txt::kRows, txt::kCols, txt::kRows, cell); }

void blank_rows() {
    put_text(1, 24, kBlanks);
    put_text(1, 25, kBlanks);
}

// What page 1's refresh shows, as of its last run, so that an idle door
// knows whether the next refresh would change anything.
struct RefreshedFields {
    int16_t timelimit;
    int8_t sysop_next, ansi, avatar, keyboard_on, wantchat;
    const char *time_left, *sysop_next_text, *no_keyboard, *want_chat;
    bool operator==(const RefreshedFields&) const = default;
};
RefreshedFields refreshed;
bool refreshed_valid = false;  // false after a whole page is drawn
int64_t shown_minute = -1;     // the minute display_time last wrote

RefreshedFields page_one_fields() {
    const ln_control_t& c = ln_control;
    return {c.user_timelimit, c.sysop_next,   c.user_ansi,     c.user_avatar,    c.ln_user_keyboard_on,
            c.user_wantchat,  c.ln_time_left, c.ln_sysop_next, c.ln_no_keyboard, c.ln_want_chat};
}

int64_t minute_of(int64_t unix_time) { return unix_time >= 0 ? unix_time / 60 : (unix_time - 59) / 60; }

// Page 1: the caller and the state of the call.
void draw_caller() {
    const ln_control_t& c = ln_control;
    put_text(1, 24, c.ln_status_line[0]);
    FieldCopy name(c.user_name);
    FieldCopy location(c.user_location);
    put_format(1, 24, c.ln_status_line[1], name.text, location.text, static_cast<unsigned>(c.baud));
    put_text(1, 25, c.ln_status_line[2]);
    put_corner(block);
    put_number(11, 25, c.user_security);
    put_format(24, 25, c.ln_time_left, static_cast<int>(c.user_timelimit));
    if (c.user_ansi) put_text(40, 25, "[ANSI]");
    if (c.user_avatar) put_text(47, 25, "[AVT]");
    if (c.sysop_next) put_text(35, 25, c.ln_sysop_next);
    if (c.user_wantchat) {
        txt::textattr(kBlinkAttr);
        put_text(57, 25, c.ln_want_chat);
    }
    if (!c.ln_user_keyboard_on) {
        txt::textattr(kBlinkAttr);
        put_text(58, 24, c.ln_no_keyboard);
    }
}

// Page 2: telephone numbers and dates.
void draw_phones() {
    const ln_control_t& c = ln_control;
    put_corner(block);
    put_text(1, 24, c.ln_status_line[3]);
    put_text(1, 25, c.ln_status_line[4]);
    if (call_supplies(kHomePhone)) put_field(9, 24, c.user_homephone);
    if (call_supplies(kDataPhone)) put_field(9, 25, c.user_dataphone);
    if (call_supplies(kLastCallDate)) {
        txt::gotoxy(38, 24);
        FieldCopy date(c.user_lastdate);
        display_date(date.text);
    }
    if (call_supplies(kTimesCalled)) put_number(38, 25, c.user_numcalls);
    if (call_supplies(kFirstCallBirthday)) {
        FieldCopy first(c.user_firstcall);
        FieldCopy birth(c.user_birthday);
        txt::gotoxy(71, 24);
        display_date(first.text);
        txt::gotoxy(71, 25);
        display_date(birth.text);
    }
}

// Page 3: transfers and the four flag sets.
void draw_transfers() {
    const ln_control_t& c = ln_control;
    put_corner(block);
    if (call_supplies(kTransfers)) {
        put_text(1, 24, c.ln_status_line[5]);
        if (!call_supplies(kTransferKilobytes)) {
            put_number(11, 24, c.user_uploads);
            put_number(44, 24, c.user_downloads);
        } else {
            put_format(11, 24, c.ln_status_line[7], static_cast<unsigned>(c.user_upk),
                       static_cast<unsigned>(c.user_uploads));
            put_format(44, 24, c.ln_status_line[7], static_cast<unsigned>(c.user_downk),
                       static_cast<unsigned>(c.user_downloads));
        }
    } else {
        put_text(1, 24, kBlanks);
    }
    if (call_supplies(kFlagSets)) {
        put_text(1, 25, c.ln_status_line[6]);
        const int columns[4] = {11, 25, 39, 53};
        for (int i = 0; i < 4; ++i) {
            txt::gotoxy(columns[i], 25);
            display_flags(static_cast<uint8_t>(c.user_flags[i]));
        }
    } else {
        put_text(1, 25, kBlanks);
    }
}

// Page 4: the system, its last caller and next event, and the clock.
void draw_system() {
    const ln_control_t& c = ln_control;
    const bool known = call_supplies(kSystemRecord);
    put_corner(block);
    put_text(1, 24, c.ln_status_line[8]);
    if (known) {
        FieldCopy last(c.system_last_caller);
        put_format(14, 24, "%-19.19s", last.text);
        put_number(61, 24, static_cast<uint32_t>(c.system_calls));
    }
    display_time();
    if (!known) {
        put_text(1, 25, kBlanks);
        return;
    }
    put_text(1, 25, c.ln_status_line[9]);
    if (c.event_status == 1) {
        FieldCopy start(c.event_starttime);
        put_format(59, 25, c.ln_status_line[11], start.text,
                   static_cast<unsigned>(static_cast<uint8_t>(c.event_errorlevel)));
    } else {
        put_text(59, 25, c.ln_status_line[10]);
    }
}

// Page 5: messages, netmail credit and handle.
void draw_messages() {
    const ln_control_t& c = ln_control;
    put_corner(block);
    if (call_supplies(kMessages)) {
        put_text(1, 24, c.ln_status_line[12]);
        put_number(18, 24, c.user_messages);
        put_number(39, 24, c.user_lastread);
    } else {
        put_text(1, 24, kBlanks);
    }
    if (call_supplies(kNetmailRow)) {
        put_text(1, 25, c.ln_status_line[13]);
        if (call_supplies(kNetCredit)) put_number(18, 25, c.user_net_credit);
        if (call_supplies(kHandle)) put_field(39, 25, c.user_handle);
    } else {
        put_text(1, 25, kBlanks);
    }
}

// Page 6: the sysop's comment and the caller's reason for chat.
void draw_chat_reason() {
    const ln_control_t& c = ln_control;
    blank_rows();
    put_corner(block);
    if (call_supplies(kSysopComment)) put_field(1, 24, c.user_comment);
    if (c.user_wantchat && c.user_reasonforchat[0] != '\0') {
        FieldCopy reason(c.user_reasonforchat);
        put_format(1, 25, c.ln_status_line[14], reason.text);
    }
}

// Page 9: the sysop keys.
void draw_help() {
    put_corner(block);
    put_text(1, 24, ln_control.ln_help_text);
    put_text(1, 25, ln_control.ln_help_text2);
}

// Page 10: the status line off, both rows blank.
void draw_off() {
    put_corner(blankblock);
    txt::textattr(kBlankAttr);
    blank_rows();
}

// A problem reported to the sysop, shown across row 24 for a minute when
// the console has no row of its own below the screen for it; a monitor
// sees it there too.
constexpr int32_t kProblemTicks = 1092;
char problem_text[txt::kCols + 1];
int32_t problem_since;
bool problem_up;
uint32_t problems_taken;  // problem_count() when the last report was taken

bool console_has_footer() {
    const SysopConsole* console = platform().console;
    return console && console->rows() > txt::kRows;
}

// Draws the problem over row 24, unless the door has the rows (page 10).
// A console that has come since the report with a row of its own takes it
// there instead.
void draw_problem() {
    if (console_has_footer()) {
        platform().console->set_footer(problem_text);
        problem_up = false;
        return;
    }
    if (status_line == 10) return;
    txt::textattr(0x4F);
    put_text(1, 24, kBlanks);
    put_text(1, 24, problem_text);
}

// Page 1's changing fields: time left, the marks, keyboard and want-chat.
void refresh_caller() {
    const ln_control_t& c = ln_control;
    refreshed = page_one_fields();
    refreshed_valid = true;
    put_format(24, 25, c.ln_time_left, static_cast<int>(c.user_timelimit));
    // One run from column 35: sysop-next, then the two terminal marks.
    const char* next = c.sysop_next && c.ln_sysop_next ? c.ln_sysop_next : "     ";
    put_format(35, 25, "%s%s%s", next, c.user_ansi ? "[ANSI] " : "       ", c.user_avatar ? "[AVT] " : "      ");
    if (c.ln_user_keyboard_on) {
        put_text(58, 24, kBlanks, 10);
    } else {
        txt::textattr(kBlinkAttr);
        put_text(58, 24, c.ln_no_keyboard);
    }
    if (c.user_wantchat) {
        txt::textattr(kBlinkAttr);
        put_text(57, 25, c.ln_want_chat);
    } else {
        put_text(57, 25, kBlanks, 11);
    }
}

// The status pages: the number a program passes to ln_set_statusline, how
// the page is drawn whole, how its changing fields are kept current (none:
// drawn once), and which entry of key_status shows it. A new page is one
// row here and its draw function.
struct StatusPage {
    uint8_t page;
    void (*draw)();
    void (*refresh)();
    int key;  // index into ln_control.key_status
};

constexpr StatusPage kPages[] = {
    {1, draw_caller, refresh_caller, 0}, {2, draw_phones, nullptr, 1},   {3, draw_transfers, nullptr, 2},
    {4, draw_system, display_time, 3},   {5, draw_messages, nullptr, 4}, {6, draw_chat_reason, nullptr, 5},
    {9, draw_help, nullptr, 6},          {10, draw_off, nullptr, 7},
};
static_assert(std::size(kPages) == std::size(ln_control_t{}.key_status), "one page per status key");

const StatusPage* find_page(uint8_t page) {
    for (const StatusPage& p : kPages)
        if (p.page == page) return &p;
    return nullptr;
}

}  // namespace

int64_t problem_ends_in_ticks(int32_t now) {
    if (!problem_up || !ln_control.ln_status_on) return -1;
    const auto shown = static_cast<uint32_t>(now - problem_since);
    return shown >= static_cast<uint32_t>(kProblemTicks) ? 0 : kProblemTicks - static_cast<int64_t>(shown);
}

bool problem_not_yet_shown() { return problem_count() != problems_taken; }

void show_new_problem() {
    if (!problem_not_yet_shown()) return;
    problems_taken = problem_count();
    std::snprintf(problem_text, sizeof problem_text, "%s", last_problem());
    problem_since = clock().ticks();
    problem_up = problem_text[0] != '\0' && !console_has_footer();            // else on the footer already
    if (!problem_up || !ln_control.ln_status_on || status_line == 0) return;  // drawn with the first page
    store_cursor();
    txt::window(1, 1, txt::kCols, txt::kRows);
    draw_problem();
    restore_cursor();
}

uint8_t status_page_for_key(uint16_t key) {
    for (const StatusPage& p : kPages)
        if (key == ln_control.key_status[p.key]) return p.page;
    return 0;
}

// Back to program start, for tests.
void reset_statusline_state() {
    status_line = 0;
    user_text = {};
    problem_text[0] = '\0';
    problem_up = false;
    problems_taken = 0;
    refreshed_valid = false;
    shown_minute = -1;
}

int64_t status_change_in_s(int64_t unix_now) {
    if (!ln_control.ln_status_on) return -1;
    if (status_line == 1) return refreshed_valid && refreshed == page_one_fields() ? -1 : 0;
    if (status_line == 4) {
        if (minute_of(unix_now) != shown_minute) return 0;
        return 60 - (unix_now - shown_minute * 60);
    }
    return -1;
}

// Keep the changing fields of the page on show current (its refresh).
void refresh_statusline() {
    show_new_problem();
    if (!ln_control.ln_status_on) return;
    const StatusPage* shown = find_page(status_line);
    if (!shown || !shown->refresh) return;
    store_cursor();
    txt::textattr(kStatusAttr);
    txt::window(1, 1, txt::kCols, txt::kRows);
    shown->refresh();
    if (problem_up) {
        if (static_cast<uint32_t>(clock().ticks() - problem_since) < kProblemTicks) {
            draw_problem();
        } else {
            problem_up = false;  // its minute is over: the page's own row 24 again
            restore_cursor();
            ln_set_statusline(status_line);
            return;
        }
    }
    restore_cursor();
}

namespace {

// The time of day as HH:MM at column 74 of row 24.
void display_time() {
    std::time_t now = static_cast<std::time_t>(clock().unix_time());
    shown_minute = minute_of(now);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    put_text(74, 24, text);
}

// Eight flags at the cursor, bit 0 first: X set, - clear.
void display_flags(uint8_t flags) {
    char text[8];
    for (int bit = 0; bit < 8; ++bit) text[bit] = (flags >> bit) & 1 ? 'X' : '-';
    put_here(text, sizeof text);
}

// A date MM-DD-YY at the cursor as DD-Mon-YY; any other length shows nothing.
void display_date(const char* date) {
    if (!date || strnlen(date, 9) != 8) return;
    int month = std::atoi(date);
    const char* name = month >= 1 && month <= 12 ? ln_control.ln_month[month - 1] : nullptr;
    if (!name) name = "???";
    char text[32];
    std::snprintf(text, sizeof text, "%c%c-%s-%c%c", date[3], date[4], name, date[6], date[7]);
    put_here(text, std::strlen(text));
}

}  // namespace

// Save the local screen's window, attribute and cursor.
void store_cursor() { txt::gettextinfo(&user_text); }

// Put back the window, attribute and cursor that store_cursor saved.
void restore_cursor() {
    txt::window(user_text.winleft, user_text.wintop, user_text.winright, user_text.winbottom);
    txt::textattr(user_text.attribute);
    txt::gotoxy(user_text.curx, user_text.cury);
}

}  // namespace lintel

using namespace lintel;

// Draw a whole status page and make it the current one.
void ln_set_statusline(uint8_t page) {
    show_new_problem();
    if (!ln_control.ln_status_on) return;
    const StatusPage* shown = find_page(page);
    if (!shown) return;
    status_line = page;
    refreshed_valid = false;
    store_cursor();
    txt::window(1, 1, txt::kCols, txt::kRows);
    // The door had all 25 rows (page 10) and wrote low: make room by moving
    // its text up two rows, so its last line stays in sight above the page.
    if (user_text.cury > 23) {
        txt::movetext(1, 3, txt::kCols, txt::kRows, 1, 1);
        user_text.cury = 23;
    }
    txt::textattr(kStatusAttr);
    shown->draw();
    if (problem_up) draw_problem();
    if (page != 10) txt::window(1, 1, txt::kCols, 23);
    txt::textattr(user_text.attribute);
    txt::gotoxy(user_text.curx, user_text.cury);
}
