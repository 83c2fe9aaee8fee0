// SPDX-License-Identifier: MIT
// How the game's screens reach the caller. Each screen is described once,
// as texts at places in colours; a caller with ANSI or AVATAR gets it placed
// and coloured (each call here is then the kit call it names, byte for
// byte), a caller with neither gets the same words as plain lines: 7-bit
// ASCII, at most 79 characters, CR LF, a new line wherever the screen goes
// to another row, what is only decoration left out. That is how a blind
// caller's screen reader, or a text-only terminal, can follow the game.
//
// In plain text a line is sent when it ends; a text followed by a wait for
// a key (key()) is a prompt, sent at once with the cursor after it.
#pragma once

#include <cstdint>
#include <span>

#include "lintel.h"

namespace gorvex::view {

// The caller has neither ANSI nor AVATAR: plain lines.
bool plain();

// The cursor to row, col. Plain: another row starts another line.
void at(int16_t row, int16_t col);
// The colour (ln_set_attrib); nothing in plain text.
void colour(int16_t attribute);
// Text as it is (ln_disp_str). Plain: a part of the line; LF ends the line,
// CR and the blanks a line starts with are left out.
void text(const char* string);
// ln_printf; plain: the same text without its colour escapes.
void printf(const char* format, ...) LN_PRINTF_FORMAT;
// Only the placed screen has it (bars, bands, erasing blanks).
void decoration(const char* string);
// The placed screen has `placed`, plain text `words` in its place.
void placed_or_plain(const char* placed, const char* words);
// Only plain text has this line (what the placed screen shows by where it
// stands, plain text says in words).
void plain_line(const char* line);
// Clears the screen (ln_clr_scr), a pending line sent first.
void clear();
// A pending line sent, then the wait (ln_delay).
void delay(int milliseconds);
// A pending text sent as a prompt, then the next key (ln_get_key(1)).
int16_t key();
// A pending line sent (before the door ends, say).
void flush();

// A table for plain text: the columns' headings, then its rows, each
// column padded to its width and parted by two blanks. The caller's own
// row is marked '*' in the first column.
struct Column {
    const char* heading;
    uint8_t width;
    bool right;  // numbers stand to the right
};
void table_heading(std::span<const Column> columns);
void table_row(std::span<const Column> columns, std::span<const char* const> cells, bool own);

// For tests: forget any pending line.
void reset();

}  // namespace gorvex::view
