// SPDX-License-Identifier: MIT
// Terminal emulation for the sysop's screen. ln_emulate takes the bytes of
// prepared screens one at a time: each goes to the caller unchanged (the
// caller's terminal interprets it) and is interpreted here for the local
// text screen, which has no terminal of its own.
//
// Two parsers that never see each other's bytes: ANSI escape sequences
// (ESC "[" decimal parameters, final byte) and AVATAR codes (raw argument
// bytes after 0x19 and 0x16), plus the display codes after 0x06 and 0x0B
// that show the caller's details on both screens. Each parser's state is
// one record of this file, reset by assignment; it survives between calls,
// so a sequence may span calls and lines of a file.
//
// CP437 bytes 0x80-0xFF are glyphs here, never C1 controls or UTF-8; only
// BEL, BS, LF and CR act (through the text screen's putch).
//
// Outside input must never reach past the screen or the buffers:
//  - cursor targets outside the text window are refused and the cursor
//    stays (ANSI H/f and A-D after limiting to rows 1-25 / columns 1-80,
//    AVATAR move and single steps);
//  - AVATAR fills, clears and scrolls are cut at the edges of the text
//    window (the door's window, so the status line below it is never
//    written); what is left empty after cutting is refused;
//  - at most 3 digits and 10 parameters are held, a pattern holds at most
//    127 bytes, counts are 0-255.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "emulate.h"
#include "lintel.h"
#include "output.h"
#include "textscreen.h"

namespace lintel {

namespace {

constexpr uint8_t ansi_color[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kMaxParams = 10;
constexpr int kMaxDigits = 3;

enum AvatarState : uint8_t {
    kIdle = 0,
    kRepeatChar = 1,
    kRepeatCount = 2,
    kCommand = 3,
    kAttribute = 4,
    kMoveRow = 5,
    kMoveColumn = 6,
    kScrollCount = 7,
    kScrollTop = 8,
    kScrollLeft = 9,
    kScrollBottom = 10,
    kScrollRight = 11,
    kClearAttr = 14,
    kFillAttr = 15,
    kFillChar = 16,
    kAreaLines = 17,
    kAreaColumns = 18,
    kPatternLength = 19,
    kPatternBytes = 20,
    kUserCode = 21,
    kSystemCode = 22,
};

// The ANSI parser's state; a program's start is its starting values.
struct AnsiParser {
    uint8_t seq_level = 0;   // 0 outside a sequence, 1 after ESC, 2 after ESC "["
    char param_str[4] = {};  // the digits of the parameter being read
    uint8_t param_str_len = 0;
    uint8_t param[kMaxParams] = {};
    uint16_t param_empty = 0;  // bit i: parameter i was empty (";;"), so 255 stays a value
    uint8_t num_params = 0;
    uint8_t saved_x = 1;  // the saved cursor, column and row
    uint8_t saved_y = 1;
};

// The AVATAR parser's and the display codes' state.
struct AvatarParser {
    uint8_t avt_seq = kIdle;   // the parser's state
    uint8_t avt_insert = 0;    // insert mode
    uint8_t def_attr = 7;      // the attribute a form feed sets
    uint8_t prev_param = 0;    // the first argument of two-byte sequences
    int16_t scroll_lines = 0;  // lines (signed), kept attribute or pattern length
    uint8_t scroll_y1 = 0, scroll_x1 = 0, scroll_y2 = 0, scroll_x2 = 0;
    uint8_t repeat_str[129] = {};  // the pattern of the pattern repeat, or a display code's text
    uint8_t repeat_count = 0;
};

AnsiParser ansi;
AvatarParser avt;

constexpr uint8_t kEsc = 0x1B;

// ---- the local screen, in window-relative positions ----

struct Window {
    int width, height;  // in cells
    int dx, dy;         // add to a window position for the whole-screen one
};

// The text window's size and where it lies on the screen.
Window window_now() {
    txt::TextInfo info;
    txt::gettextinfo(&info);
    return {info.winright - info.winleft + 1, info.winbottom - info.wintop + 1, info.winleft - 1, info.wintop - 1};
}

// Fill a window rectangle with ch in the current attribute, cut at the
// window's edges; the cursor stays and nothing scrolls.
void fill_rect(int left, int top, int right, int bottom, uint8_t ch) {
    const Window w = window_now();
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, w.width);
    bottom = std::min(bottom, w.height);
    if (right < left || bottom < top) return;
    const int x = txt::wherex();
    const int y = txt::wherey();
    const bool was_scrolling = txt::scrolling();
    txt::set_scrolling(false);  // the bottom right cell must not scroll the window
    for (int row = top; row <= bottom; ++row) {
        txt::gotoxy(left, row);
        for (int col = left; col <= right; ++col) txt::putch(ch);
    }
    txt::gotoxy(x, y);
    txt::set_scrolling(was_scrolling);
}

// Bytes the text screen acts on rather than showing as a glyph.
bool acts_on_screen(uint8_t ch) { return ch == '\a' || ch == '\b' || ch == '\n' || ch == '\r'; }

// ---- ANSI ----

// The digits held become the next parameter (low 8 bits), or an empty one.
void push_param() {
    if (ansi.param_str_len == 0) {
        ansi.param[ansi.num_params] = 0xFF;
        ansi.param_empty |= static_cast<uint16_t>(1u << ansi.num_params);
    } else {
        ansi.param_str[ansi.param_str_len] = '\0';
        ansi.param[ansi.num_params] = static_cast<uint8_t>(std::atoi(ansi.param_str) & 0xFF);
        ansi.param_empty &= static_cast<uint16_t>(~(1u << ansi.num_params));
    }
    ++ansi.num_params;
    ansi.param_str_len = 0;
}

// Parameter i was given and not left empty.
bool has_param(int i) { return i < ansi.num_params && !(ansi.param_empty & (1u << i)); }

// The first parameter as a count, 1 when there is none.
int count_param() { return has_param(0) ? ansi.param[0] : 1; }

// Relative move, limited to rows 1-25 and columns 1-80.
void move_cursor_by(int dx, int dy) {
    const int x = std::clamp(txt::wherex() + dx, 1, 80);
    const int y = std::clamp(txt::wherey() + dy, 1, 25);
    txt::gotoxy(x, y);  // refused outside the window
}

// A B C D: relative moves by the first parameter.
void cursor_up() { move_cursor_by(0, -count_param()); }
void cursor_down() { move_cursor_by(0, count_param()); }
void cursor_right() { move_cursor_by(count_param(), 0); }
void cursor_left() { move_cursor_by(-count_param(), 0); }

// H and f: absolute position, row first.
void cursor_position() {
    if (ansi.num_params == 0) return;  // ESC [H leaves the cursor where it is
    const int row = has_param(0) ? ansi.param[0] : 1;
    const int col = (ansi.num_params >= 2 && has_param(1)) ? ansi.param[1] : 1;
    txt::gotoxy(col, row);
}

// J: only 2 (the whole screen) is carried out locally.
void erase_display() {
    if (has_param(0) && ansi.param[0] == 2) txt::clrscr();
}

// K: to the end of the line.
void erase_line() { txt::clreol(); }

// m: each parameter changes the local attribute in turn.
void set_colours() {
    for (int i = 0; i < ansi.num_params; ++i) {
        if (!has_param(i)) continue;
        const uint8_t p = ansi.param[i];
        const uint8_t a = txt::screen().attr;
        int next = -1;
        if (p == 0) {
            next = 0x07;
        } else if (p == 1) {
            next = a | 0x08;
        } else if (p == 2) {
            next = a & ~0x08;
        } else if (p == 4) {
            next = (a & ~0x07) | 0x01;  // underline shows as blue, as on a colour PC
        } else if (p == 5) {
            next = a | 0x80;
        } else if (p == 7) {
            next = ((a << 4) | (a >> 4)) & 0xFF;
        } else if (p == 8) {
            next = 0;
        } else if (p >= 30 && p <= 37) {
            next = (a & ~0x07) | ansi_color[p - 30];
        } else if (p >= 40 && p <= 47) {
            next = (a & ~0x70) | (ansi_color[p - 40] << 4);
        }
        if (next >= 0) txt::textattr(next);
    }
}

// s and u: save and restore the cursor.
void save_cursor() {
    ansi.saved_x = static_cast<uint8_t>(txt::wherex());
    ansi.saved_y = static_cast<uint8_t>(txt::wherey());
}

void restore_saved_cursor() { txt::gotoxy(ansi.saved_x, ansi.saved_y); }

struct AnsiFinal {
    uint8_t final;
    void (*act)();
};

// The final bytes acted on, sorted; every other final does nothing.
constexpr AnsiFinal kAnsiFinals[] = {
    {'A', cursor_up},       {'B', cursor_down},   {'C', cursor_right},         {'D', cursor_left},
    {'H', cursor_position}, {'J', erase_display}, {'K', erase_line},           {'f', cursor_position},
    {'m', set_colours},     {'s', save_cursor},   {'u', restore_saved_cursor},
};
static_assert(std::is_sorted(std::begin(kAnsiFinals), std::end(kAnsiFinals),
                             [](const AnsiFinal& a, const AnsiFinal& b) { return a.final < b.final; }));

// The action of a final byte, if it has one.
void ansi_final(uint8_t ch) {
    const auto* found = std::lower_bound(std::begin(kAnsiFinals), std::end(kAnsiFinals), ch,
                                         [](const AnsiFinal& f, uint8_t c) { return f.final < c; });
    if (found != std::end(kAnsiFinals) && found->final == ch) found->act();
}

// One byte while an ANSI sequence is open (seq_level 1 or 2).
void ansi_byte(uint8_t ch) {
    if (ansi.seq_level == 1) {
        if (ch == '[') {
            ansi.seq_level = 2;
            ansi.param_str_len = 0;
            ansi.num_params = 0;
            ansi.param_empty = 0;
            return;
        }
        ansi.seq_level = 0;  // not a sequence after all: show what came
        txt::putch(kEsc);
        txt::putch(ch);
        return;
    }
    if (ch >= '0' && ch <= '9') {
        if (ansi.param_str_len < kMaxDigits) {
            ansi.param_str[ansi.param_str_len++] = static_cast<char>(ch);
        } else {
            ansi.seq_level = 0;  // a fourth digit abandons the sequence and is dropped
        }
        return;
    }
    if (ch == ';') {
        if (ansi.num_params >= kMaxParams) {
            ansi.seq_level = 0;
        } else {
            push_param();
        }
        return;
    }
    ansi.seq_level = 0;
    if (ansi.param_str_len > 0 && ansi.num_params < kMaxParams) push_param();
    ansi_final(ch);
}

// ---- AVATAR ----

// Insert mode: make room at the cursor, the last column falls off.
void shift_line_right() {
    const Window w = window_now();
    const int x = txt::wherex();
    const int y = txt::wherey() + w.dy;
    if (x >= w.width) return;
    txt::movetext(x + w.dx, y, w.width - 1 + w.dx, y, x + 1 + w.dx, y);
}

// Delete the character at the cursor, the line closing up behind it.
void delete_char() {
    const Window w = window_now();
    const int x = txt::wherex();
    const int y = txt::wherey();
    if (x < w.width) txt::movetext(x + 1 + w.dx, y + w.dy, w.width + w.dx, y + w.dy, x + w.dx, y + w.dy);
    fill_rect(w.width, y, w.width, y, ' ');
}

// Scroll the kept area up (avt.scroll_lines > 0) or down, blanks coming in.
void scroll_area() {
    const Window w = window_now();
    const int x1 = std::max<int>(avt.scroll_x1, 1);
    const int y1 = std::max<int>(avt.scroll_y1, 1);
    const int x2 = std::min<int>(avt.scroll_x2, w.width);
    const int y2 = std::min<int>(avt.scroll_y2, w.height);
    if (x2 < x1 || y2 < y1) return;
    const int n = std::abs(avt.scroll_lines);
    if (n == 0 || n > y2 - y1) {
        fill_rect(x1, y1, x2, y2, ' ');
        return;
    }
    if (avt.scroll_lines > 0) {  // up
        txt::movetext(x1 + w.dx, y1 + n + w.dy, x2 + w.dx, y2 + w.dy, x1 + w.dx, y1 + w.dy);
        fill_rect(x1, y2 - n + 1, x2, y2, ' ');
    } else {  // down
        txt::movetext(x1 + w.dx, y1 + w.dy, x2 + w.dx, y2 - n + w.dy, x1 + w.dx, y1 + n + w.dy);
        fill_rect(x1, y1, x2, y1 + n - 1, ' ');
    }
}

// Clear or fill area: lines and columns from the cursor, in the kept attribute.
void fill_at_cursor(uint8_t columns) {
    txt::textattr(avt.scroll_lines);
    if (avt.scroll_y1 == 0 || columns == 0) return;
    const int x = txt::wherex();
    const int y = txt::wherey();
    fill_rect(x, y, x + columns - 1, y + avt.scroll_y1 - 1, avt.scroll_x2);
}

// The collected pattern, count times, with no line break between copies.
void show_pattern(uint8_t count) {
    for (int copy = 0; copy < count; ++copy)
        for (int i = 0; i < avt.repeat_count; ++i) txt::putch(avt.repeat_str[i]);
}

struct AvatarCommand {
    bool insert_off;
    uint8_t next;
    void (*act)();
};

constexpr AvatarCommand kIgnored = {false, kIdle, nullptr};

// Commands after 0x16, indexed by the command byte.
constexpr AvatarCommand kAvatarCommands[26] = {
    kIgnored,
    {true, kAttribute, nullptr},
    {true, kIdle, [] { txt::textattr(txt::screen().attr | 0x80); }},
    {true, kIdle,
     [] {
         if (txt::wherey() > 1) txt::gotoxy(txt::wherex(), txt::wherey() - 1);
     }},
    {true, kIdle,
     [] {
         if (txt::wherey() < 25) txt::gotoxy(txt::wherex(), txt::wherey() + 1);
     }},
    {true, kIdle,
     [] {
         if (txt::wherex() > 1) txt::gotoxy(txt::wherex() - 1, txt::wherey());
     }},
    {true, kIdle,
     [] {
         if (txt::wherex() < 80) txt::gotoxy(txt::wherex() + 1, txt::wherey());
     }},
    {true, kIdle, txt::clreol},
    {true, kMoveRow, nullptr},
    {false, kIdle, [] { avt.avt_insert = 1; }},
    {false, kScrollCount, [] { avt.scroll_lines = -1; }},  // up; the sign is turned by the count
    {false, kScrollCount, [] { avt.scroll_lines = 1; }},   // down
    {false, kClearAttr, nullptr},
    {false, kFillAttr, nullptr},
    {false, kIdle, delete_char},
    kIgnored,
    kIgnored,
    kIgnored,
    kIgnored,
    kIgnored,
    kIgnored,
    kIgnored,
    kIgnored,
    kIgnored,
    kIgnored,
    {false, kPatternLength, nullptr},
};

// The byte after 0x16.
void avatar_command(uint8_t ch) {
    avt.avt_seq = kIdle;
    if (ch >= std::size(kAvatarCommands)) return;
    const AvatarCommand& command = kAvatarCommands[ch];
    if (command.insert_off) avt.avt_insert = 0;
    avt.avt_seq = command.next;
    if (command.act) command.act();
}

// ---- display codes ----

// A text field of ln_control, never read past its end.
template <size_t N>
void send_field(const char (&field)[N]) {
    ln_disp(field, static_cast<int16_t>(strnlen(field, N)), 1);
}

// ON/OFF display codes.
void send_on_off(bool on) { ln_disp_str(on ? "ON" : "OFF"); }

// One flag set as eight X or - marks, bit 0 first.
void send_flag_set(int set) {
    char text[9];
    for (int bit = 0; bit < 8; ++bit) text[bit] = (ln_control.user_flags[set] >> bit) & 1 ? 'X' : '-';
    text[8] = '\0';
    ln_disp_str(text);
}

// The caller's name up to its first blank.
void send_first_name() {
    const char* name = ln_control.user_name;
    const size_t limit = strnlen(name, sizeof ln_control.user_name);
    const char* blank = static_cast<const char*>(std::memchr(name, ' ', limit));
    ln_disp(name, static_cast<int16_t>(blank ? blank - name : limit), 1);
}

struct DisplayCode {
    uint8_t code;
    void (*send)();
};

const ln_control_t& rec = ln_control;

// After 0x06: the caller's details.
constexpr DisplayCode kUserCodes[] = {
    {'A', [] { send_field(rec.user_name); }},
    {'B', [] { send_field(rec.user_location); }},
    {'C', [] { send_field(rec.user_password); }},
    {'D', [] { send_field(rec.user_dataphone); }},
    {'E', [] { send_field(rec.user_homephone); }},
    {'F', [] { send_field(rec.user_lastdate); }},
    {'G', [] { send_field(rec.user_lasttime); }},
    {'H', [] { send_flag_set(0); }},
    {'I', [] { send_flag_set(1); }},
    {'J', [] { send_flag_set(2); }},
    {'K', [] { send_flag_set(3); }},
    {'L', [] { ln_printf("%d", rec.user_net_credit); }},
    {'M', [] { ln_printf("%u", rec.user_messages); }},
    {'N', [] { ln_printf("%u", rec.user_lastread); }},
    {'O', [] { ln_printf("%u", rec.user_security); }},
    {'P', [] { ln_printf("%u", rec.user_numcalls); }},
    {'Q', [] { ln_printf("%u", rec.user_uploads); }},
    {'R', [] { ln_printf("%u", rec.user_upk); }},
    {'S', [] { ln_printf("%u", rec.user_downloads); }},
    {'T', [] { ln_printf("%u", rec.user_downk); }},
    {'U', [] { ln_printf("%d", rec.user_time_used); }},
    {'V', [] { ln_printf("%u", rec.user_screen_length); }},
    {'W', send_first_name},
    {'X', [] { send_on_off(rec.user_ansi); }},
    {'Y', [] { send_on_off(rec.user_attribute & 0x04); }},
    {'Z', [] { send_on_off(rec.user_attribute & 0x02); }},
    {'0', [] { send_on_off(rec.user_attribute & 0x40); }},
    {'1', [] { send_on_off(rec.user_attribute & 0x80); }},
    {'2', [] { send_on_off(rec.user_attrib2 & 0x01); }},
    {'3', [] { send_field(rec.user_handle); }},
    {'4', [] { send_field(rec.user_firstcall); }},
    {'5', [] { send_field(rec.user_birthday); }},
    {'6', [] { send_field(rec.user_subdate); }},
    {'8', [] { send_on_off(rec.user_attrib2 & 0x02); }},
    {'9', [] { ln_printf("%u:%u", rec.user_uploads, rec.user_downloads); }},
    {':', [] { ln_printf("%u:%u", rec.user_upk, rec.user_downk); }},
    {';', [] { send_on_off(rec.user_attrib2 & 0x04); }},
};

// After 0x0B: the system's details, and the hang-up code.
constexpr DisplayCode kSystemCodes[] = {
    {'A', [] { ln_printf("%lu", static_cast<unsigned long>(static_cast<uint32_t>(rec.system_calls))); }},
    {'B', [] { send_field(rec.system_last_caller); }},
    {'M', [] { ln_printf("%d", rec.user_time_used); }},
    {'N', [] { ln_disp_str("00"); }},
    {'Q', [] { ln_printf("%d", rec.user_timelimit); }},
    {'R', [] { ln_printf("%u", static_cast<unsigned>(rec.baud)); }},
    {'V', [] { send_field(rec.event_starttime); }},
    {'X', [] { ln_exit(2, 1); }},
};

// Expand a display code from its table; unknown codes do nothing.
template <size_t N>
void expand(const DisplayCode (&table)[N], uint8_t code) {
    for (const DisplayCode& d : table)
        if (d.code == code) return d.send();
}

// One byte in the AVATAR parser; false for the bytes of a display code,
// which the caller never receives.
bool avatar_byte(uint8_t ch) {
    switch (avt.avt_seq) {
    case kIdle:
        switch (ch) {
        case 0x06: avt.avt_seq = kUserCode; return false;
        case 0x0B: avt.avt_seq = kSystemCode; return false;
        case 0x0C:
            avt.avt_insert = 0;
            txt::textattr(avt.def_attr);
            txt::clrscr();
            return true;
        case 0x19:
            avt.avt_insert = 0;
            avt.avt_seq = kRepeatChar;
            return true;
        case 0x16: avt.avt_seq = kCommand; return true;
        default:
            // Insert mode makes room for glyphs; controls act as usual.
            if (avt.avt_insert && !acts_on_screen(ch)) shift_line_right();
            txt::putch(ch);
            return true;
        }
    case kRepeatChar:
        avt.prev_param = ch;
        avt.avt_seq = kRepeatCount;
        return true;
    case kRepeatCount:
        avt.avt_seq = kIdle;
        for (int i = 0; i < ch; ++i) txt::putch(avt.prev_param);
        return true;
    case kCommand: avatar_command(ch); return true;
    case kAttribute:
        avt.avt_seq = kIdle;
        txt::textattr(ch);
        return true;
    case kMoveRow:
        avt.prev_param = ch;
        avt.avt_seq = kMoveColumn;
        return true;
    case kMoveColumn:
        avt.avt_seq = kIdle;
        txt::gotoxy(ch, avt.prev_param);  // refused outside the window
        return true;
    case kScrollCount:
        avt.scroll_lines = static_cast<int16_t>(avt.scroll_lines < 0 ? ch : -ch);
        avt.avt_seq = kScrollTop;
        return true;
    case kScrollTop:
        avt.scroll_y1 = ch;
        avt.avt_seq = kScrollLeft;
        return true;
    case kScrollLeft:
        avt.scroll_x1 = ch;
        avt.avt_seq = kScrollBottom;
        return true;
    case kScrollBottom:
        avt.scroll_y2 = ch;
        avt.avt_seq = kScrollRight;
        return true;
    case kScrollRight:
        avt.scroll_x2 = ch;
        avt.avt_seq = kIdle;
        scroll_area();
        return true;
    case kClearAttr:
        avt.scroll_lines = ch & 0x7F;
        avt.scroll_x2 = ' ';
        avt.avt_seq = kAreaLines;
        return true;
    case kFillAttr:
        avt.scroll_lines = ch & 0x7F;
        avt.avt_seq = kFillChar;
        return true;
    case kFillChar:
        avt.scroll_x2 = ch;
        avt.avt_seq = kAreaLines;
        return true;
    case kAreaLines:
        avt.scroll_y1 = ch;
        avt.avt_seq = kAreaColumns;
        return true;
    case kAreaColumns:
        avt.avt_seq = kIdle;
        fill_at_cursor(ch);
        return true;
    case kPatternLength:
        avt.scroll_lines = ch & 0x7F;
        avt.repeat_count = 0;
        avt.avt_seq = kPatternBytes;
        return true;
    case kPatternBytes:
        if (avt.repeat_count < avt.scroll_lines) {
            avt.repeat_str[avt.repeat_count++] = ch;
            return true;
        }
        avt.avt_seq = kIdle;
        show_pattern(ch);
        return true;
    case kUserCode:
        avt.avt_seq = kIdle;
        expand(kUserCodes, ch);
        return false;
    case kSystemCode:
        avt.avt_seq = kIdle;
        expand(kSystemCodes, ch);
        return false;
    default:
        avt.avt_seq = kIdle;  // not a state of the parser: start afresh
        return true;
    }
}

}  // namespace

// A new screen: no sequence open, insert off, the default attribute. The
// cursor an earlier screen saved stays saved, for one that restores it.
void reset_emulation() {
    ansi = AnsiParser{.saved_x = ansi.saved_x, .saved_y = ansi.saved_y};
    avt = AvatarParser{};
}

// Every piece of emulation state back to program start, for tests.
void reset_emulation_state() {
    ansi = AnsiParser{};
    avt = AvatarParser{};
}

namespace {

// One byte: to the parser whose sequence is open, then to the caller.
void emulate_one(uint8_t ch) {
    bool echo = true;
    if (ansi.seq_level == 0) {
        if (avt.avt_seq == kIdle && ch == kEsc) ansi.seq_level = 1;
        else echo = avatar_byte(ch);
    } else {
        ansi_byte(ch);
    }
    if (echo) transmit_with_wait(ch);
}

}  // namespace

// A display file's byte: its end-of-file mark outside any sequence ends the
// file there; a door calling ln_emulate with 1Ah gets it shown like any byte.
bool emulate_byte(uint8_t ch) {
    if (ansi.seq_level == 0 && avt.avt_seq == kIdle && ch == kEndOfFileMark) return false;
    emulate_one(ch);
    return true;
}

}  // namespace lintel

// One byte of a prepared screen, shown locally and sent to the caller.
void ln_emulate(int16_t ch) { lintel::emulate_one(static_cast<uint8_t>(ch & 0xFF)); }
