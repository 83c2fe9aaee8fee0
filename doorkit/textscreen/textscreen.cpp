// SPDX-License-Identifier: MIT
// Local text screen: cells, window, cursor and attribute of an 80x25 PC
// text screen, kept in memory. All functions here work on whole-screen
// coordinates internally; the public ones take window-relative cursor
// positions where the PC console did.
#include "textscreen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace txt {
namespace {

// Keeps an 80x25 text screen in memory and changes it the way a PC console would. Text from cputs,
// cprintf and putch passes byte by byte through write_char, which handles control characters,
// wrapping and scrolling inside the current window. The public calls share one screen, so the
// window, attribute and cursor set by one call govern the next. Changes to cells or cursor raise a
// counter that a display can poll. Keys arrive through an installed reader; getch splits them into
// bytes and cgets builds an echoed line from those.
Screen the_screen;
uint64_t changes = 0;
KeyReader key_reader = nullptr;
BellSink bell_sink = nullptr;
// -1 means nothing is waiting; a stored scan code lies in 0 to 255, so the two can't be confused.
int pending_scan = -1;  // second half of an extended key for getch

Screen& s() { return the_screen; }

void touch() { ++changes; }

bool in_screen(int x, int y) { return x >= 1 && x <= kCols && y >= 1 && y <= kRows; }

void blank_rows(int top, int bottom, int left, int right, uint8_t attr) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) s().cells[y - 1][x - 1] = Cell{' ', attr};
}

// Scroll the window up one row, the new bottom row blank.
void scroll_window_up() {
    Screen& sc = s();
    // Runs from the top down, so each row is copied before it is overwritten. The index y without
    // the -1 is the row below, since positions are 1-based.
    for (int y = sc.win_top; y < sc.win_bottom; ++y)
        for (int x = sc.win_left; x <= sc.win_right; ++x) sc.cells[y - 1][x - 1] = sc.cells[y][x - 1];
    blank_rows(sc.win_bottom, sc.win_bottom, sc.win_left, sc.win_right, sc.attr);
}

// Move to the start of the next row, scrolling when below the window.
void line_feed() {
    Screen& sc = s();
    if (sc.cur_y < sc.win_bottom) {
        ++sc.cur_y;
    } else if (sc.scrolling) {
        scroll_window_up();
    }
}

void write_char(uint8_t c) {
    Screen& sc = s();
    switch (c) {
    case '\a':
        // Returns before touch(), as a bell changes neither cell nor cursor.
        if (bell_sink) bell_sink();
        return;
    case '\b':
        if (sc.cur_x > sc.win_left) --sc.cur_x;
        break;
    case '\n': line_feed(); break;
    case '\r': sc.cur_x = sc.win_left; break;
    default:
        sc.cells[sc.cur_y - 1][sc.cur_x - 1] = Cell{c, sc.attr};
        // The wrap happens at once, not at the next character: with scrolling on, filling the
        // window's bottom right cell scrolls the window immediately.
        if (sc.cur_x < sc.win_right) {
            ++sc.cur_x;
        } else if (sc.cur_y < sc.win_bottom) {
            sc.cur_x = sc.win_left;
            ++sc.cur_y;
        } else if (sc.scrolling) {
            sc.cur_x = sc.win_left;
            scroll_window_up();
        }
        // With scrolling off the cursor stays on the last cell.
        break;
    }
    touch();
}

}  // namespace

Screen& screen() { return the_screen; }

// The key reader, the bell and the change counter survive; the counter goes up rather than back to
// 0, so a console comparing it still sees a change.
void reset() {
    the_screen = Screen{};
    pending_scan = -1;
    touch();
}

uint64_t generation() { return changes; }

Cell cell_at(int x, int y) {
    if (!in_screen(x, y)) return Cell{};
    return s().cells[y - 1][x - 1];
}

void window(int left, int top, int right, int bottom) {
    // A bad rectangle is ignored whole, which keeps the window inside the cell array for the
    // unchecked writes elsewhere.
    if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom) return;
    Screen& sc = s();
    sc.win_left = left;
    sc.win_top = top;
    sc.win_right = right;
    sc.win_bottom = bottom;
    sc.cur_x = left;
    sc.cur_y = top;
    touch();
}

void gotoxy(int x, int y) {
    Screen& sc = s();
    // With a window starting at column 11, x = 5 gives whole-screen column 15.
    int ax = sc.win_left + x - 1;
    int ay = sc.win_top + y - 1;
    if (x < 1 || y < 1 || ax > sc.win_right || ay > sc.win_bottom) return;
    sc.cur_x = ax;
    sc.cur_y = ay;
    touch();
}

int wherex() { return s().cur_x - s().win_left + 1; }
int wherey() { return s().cur_y - s().win_top + 1; }

void cputs(const char* text) {
    for (const char* p = text; *p; ++p) write_char(static_cast<uint8_t>(*p));
}

int cprintf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Output is cut to 511 characters, but the returned count is the full formatted length.
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    cputs(text);
    return n;
}

void putch(int c) { write_char(static_cast<uint8_t>(c)); }

// No touch() here: the attribute affects only cells written later.
void textattr(int attribute) { s().attr = static_cast<uint8_t>(attribute); }
void textcolor(int colour) {
    // 128 added to the colour makes it blink.
    s().attr = static_cast<uint8_t>((s().attr & 0x70) | (colour & 0x8F));
}
void textbackground(int colour) { s().attr = static_cast<uint8_t>((s().attr & 0x8F) | ((colour & 0x07) << 4)); }

void clrscr() {
    Screen& sc = s();
    blank_rows(sc.win_top, sc.win_bottom, sc.win_left, sc.win_right, sc.attr);
    sc.cur_x = sc.win_left;
    sc.cur_y = sc.win_top;
    touch();
}

void clreol() {
    Screen& sc = s();
    for (int x = sc.cur_x; x <= sc.win_right; ++x) sc.cells[sc.cur_y - 1][x - 1] = Cell{' ', sc.attr};
    touch();
}

namespace {
bool valid_rect(int l, int t, int r, int b) { return in_screen(l, t) && in_screen(r, b) && l <= r && t <= b; }
}  // namespace

// The buffer takes two bytes a cell, row by row: 4000 for the whole screen. On a bad rectangle it
// is left untouched.
int gettext(int left, int top, int right, int bottom, void* buffer) {
    if (!valid_rect(left, top, right, bottom)) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const Cell& c = s().cells[y - 1][x - 1];
            *out++ = c.ch;
            *out++ = c.attr;
        }
    return 1;
}

int puttext(int left, int top, int right, int bottom, const void* buffer) {
    if (!valid_rect(left, top, right, bottom)) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            Cell& c = s().cells[y - 1][x - 1];
            c.ch = *in++;
            c.attr = *in++;
        }
    touch();
    return 1;
}

int movetext(int left, int top, int right, int bottom, int destleft, int desttop) {
    int destright = destleft + (right - left);
    int destbottom = desttop + (bottom - top);
    if (!valid_rect(left, top, right, bottom) || !valid_rect(destleft, desttop, destright, destbottom)) return 0;
    // Through a copy, so overlapping rectangles come out right.
    Cell copy[kRows][kCols];
    std::memcpy(copy, s().cells, sizeof copy);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            s().cells[desttop + (y - top) - 1][destleft + (x - left) - 1] = copy[y - 1][x - 1];
    touch();
    return 1;
}

void gettextinfo(TextInfo* info) {
    const Screen& sc = s();
    info->winleft = static_cast<uint8_t>(sc.win_left);
    info->wintop = static_cast<uint8_t>(sc.win_top);
    info->winright = static_cast<uint8_t>(sc.win_right);
    info->winbottom = static_cast<uint8_t>(sc.win_bottom);
    info->attribute = sc.attr;
    info->normattr = 0x07;
    info->currmode = 3;  // 80x25 colour text
    info->screenheight = kRows;
    info->screenwidth = kCols;
    info->curx = static_cast<uint8_t>(wherex());
    info->cury = static_cast<uint8_t>(wherey());
}

void set_scrolling(bool on) { s().scrolling = on; }
bool scrolling() { return s().scrolling; }

void set_key_reader(KeyReader reader) { key_reader = reader; }
void set_bell_sink(BellSink sink) { bell_sink = sink; }

int getch() {
    if (pending_scan >= 0) {
        int scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    if (!key_reader) return 0;
    // The low byte is the character, the high byte the scan code: 0x4B00 returns 0 now and 0x4B on
    // the next call.
    uint16_t key = key_reader();
    int ch = key & 0xFF;
    if (ch == 0) {
        pending_scan = key >> 8;
        return 0;
    }
    return ch;
}

char* cgets(char* buf) {
    // Read as unsigned, so sizes above 127 work. A buf[0] of 11 accepts 10 characters, and the
    // buffer then needs 13 bytes: two of header, the text and the closing zero.
    int max = static_cast<uint8_t>(buf[0]) - 1;
    if (max < 0) max = 0;
    int count = 0;
    for (;;) {
        int c = getch();
        if (c == 0) {
            // The scan code must be fetched here, or the next round would take it for a typed
            // character.
            int scan = getch();
            if (scan == 0x4B && count > 0) {  // Left arrow deletes like Backspace
                --count;
                cputs("\b \b");
            }
            continue;
        }
        if (c == '\r') break;
        if (c == '\b') {
            if (count > 0) {
                --count;
                cputs("\b \b");
            }
            continue;
        }
        // Once the line is full, further characters are dropped without echo, and the loop still
        // waits for Enter.
        if (count < max) {
            buf[2 + count++] = static_cast<char>(c);
            putch(c);
        }
    }
    buf[1] = static_cast<char>(count);
    buf[2 + count] = '\0';
    return buf + 2;
}

}  // namespace txt
