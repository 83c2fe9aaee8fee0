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

#include "deadline.h"
#include "kit.h"
#include "platform.h"

namespace lintel {

uint8_t status_line;
txt::TextInfo user_text;

namespace {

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
    return {c.user_timelimit, c.sysop_next,     c.user_ansi,      c.user_avatar,   c.ln_user_keyboard_on,
            c.user_wantchat,  c.ln_time_left,   c.ln_sysop_next,  c.ln_no_keyboard, c.ln_want_chat};
}

int64_t minute_of(int64_t unix_time) { return unix_time >= 0 ? unix_time / 60 : (unix_time - 59) / 60; }

bool type_in(std::initializer_list<int> types) {
    for (int t : types)
        if (ln_control.ln_info_type == t) return true;
    return false;
}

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
    if (type_in({1, 2, 4, 6, 8})) put_field(9, 24, c.user_homephone);
    if (type_in({1, 2, 6, 8})) put_field(9, 25, c.user_dataphone);
    if (type_in({1, 2, 3, 6, 8})) {
        txt::gotoxy(38, 24);
        FieldCopy date(c.user_lastdate);
        display_date(date.text);
    }
    if (type_in({1, 2, 6, 8})) put_number(38, 25, c.user_numcalls);
    if (type_in({2})) {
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
    if (type_in({1, 2, 4, 6, 8})) {
        put_text(1, 24, c.ln_status_line[5]);
        if (c.ln_info_type == 6) {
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
    if (type_in({1, 2, 8})) {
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
    const bool known = type_in({1, 2, 8});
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
    if (type_in({1, 2, 8})) {
        put_text(1, 24, c.ln_status_line[12]);
        put_number(18, 24, c.user_messages);
        put_number(39, 24, c.user_lastread);
    } else {
        put_text(1, 24, kBlanks);
    }
    if (type_in({1, 2, 3, 8})) {
        put_text(1, 25, c.ln_status_line[13]);
        if (type_in({1, 2})) put_number(18, 25, c.user_net_credit);
        if (type_in({2, 3})) put_field(39, 25, c.user_handle);
    } else {
        put_text(1, 25, kBlanks);
    }
}

// Page 6: the sysop's comment and the caller's reason for chat.
void draw_chat_reason() {
    const ln_control_t& c = ln_control;
    blank_rows();
    put_corner(block);
    if (c.ln_info_type == 2) put_field(1, 24, c.user_comment);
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

}  // namespace

// Back to program start, for tests.
void reset_statusline_state() {
    status_line = 0;
    user_text = {};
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

// Keep the changing fields of page 1, or the clock of page 4, current.
void refresh_statusline() {
    const ln_control_t& c = ln_control;
    if (!c.ln_status_on || (status_line != 1 && status_line != 4)) return;
    store_cursor();
    txt::textattr(kStatusAttr);
    txt::window(1, 1, txt::kCols, txt::kRows);
    if (status_line == 1) {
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
    } else {
        display_time();
    }
    restore_cursor();
}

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
    if (!ln_control.ln_status_on) return;
    if (page < 1 || page > 10 || page == 7 || page == 8) return;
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
    switch (page) {
    case 1: draw_caller(); break;
    case 2: draw_phones(); break;
    case 3: draw_transfers(); break;
    case 4: draw_system(); break;
    case 5: draw_messages(); break;
    case 6: draw_chat_reason(); break;
    case 9: draw_help(); break;
    case 10: draw_off(); break;
    default: break;
    }
    if (page != 10) txt::window(1, 1, txt::kCols, 23);
    txt::textattr(user_text.attribute);
    txt::gotoxy(user_text.curx, user_text.cury);
}
