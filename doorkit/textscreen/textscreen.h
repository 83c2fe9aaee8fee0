// SPDX-License-Identifier: MIT
// Local text screen: an in-memory 80x25 PC text screen of (character,
// attribute) cells with a text window, a cursor and a current attribute.
//
// This unit owns the sysop's picture of the call and knows nothing of escape
// codes, serial lines or terminals; consoles read it to show it, tests read
// it to check it. Positions are 1-based, column first. Cursor positions are
// relative to the window; rectangles are in whole-screen positions.
// Character bytes are CP437 glyphs, 0x80-0xFF included (never UTF-8).
#pragma once

#include <cstdint>
#include <cstddef>

namespace txt {

constexpr int kCols = 80;
constexpr int kRows = 25;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct TextInfo {
    uint8_t winleft, wintop, winright, winbottom;
    uint8_t attribute, normattr;
    uint8_t currmode;
    uint8_t screenheight, screenwidth;
    uint8_t curx, cury;  // within the window
};

// The whole state of the screen; a value type so tests can compare screens.
struct Screen {
    Cell cells[kRows][kCols];
    int win_left = 1, win_top = 1, win_right = kCols, win_bottom = kRows;
    int cur_x = 1, cur_y = 1;  // whole-screen position of the cursor
    uint8_t attr = 0x07;
    bool scrolling = true;
    bool operator==(const Screen&) const = default;
};

// The one screen of the program.
Screen& screen();
// Back to the start state: blank cells in 07h, whole-screen window, cursor 1,1.
void reset();
// A counter raised by every change of cells or cursor, so a console can skip
// a redraw cheaply when nothing has changed.
uint64_t generation();
// Whole-screen cell, 1-based; out-of-range positions give a blank cell.
Cell cell_at(int x, int y);

void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();
int wherey();
void cputs(const char* text);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void putch(int c);
void textattr(int attribute);
void textcolor(int colour);
void textbackground(int colour);
void clrscr();
void clreol();
int gettext(int left, int top, int right, int bottom, void* buffer);
int puttext(int left, int top, int right, int bottom, const void* buffer);
int movetext(int left, int top, int right, int bottom, int destleft, int desttop);
void gettextinfo(TextInfo* info);
void set_scrolling(bool on);
bool scrolling();

// Keyboard for the setup utility. Keys come from whatever reader is
// installed (the sysop console) as 16-bit BIOS codes.
using KeyReader = uint16_t (*)();
void set_key_reader(KeyReader reader);
// A key without echo; for a key without a character, 0 and then its scan code.
int getch();
// Echoed line input: buf[0] is the maximum plus one, buf[1] receives the
// count, the text starts at buf[2]. Returns buf + 2.
char* cgets(char* buf);

// BEL written to the screen rings whatever bell is installed.
using BellSink = void (*)();
void set_bell_sink(BellSink sink);

}  // namespace txt
