// SPDX-License-Identifier: MIT
// The caller's bytes: every sequence the kit builds for the caller's
// terminal, for each caller mode, as a pure function of its inputs. Nothing
// here sends, draws locally or reads the control record; the output
// operations choose the mode and do the local half themselves.
//
// Each function writes into the caller's buffer and returns the number of
// bytes written; 0 means there is nothing to send for that mode (or the
// buffer is too small, which the kit's fixed buffers never are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lintel::encode {

// The caller's terminal: plain text, ANSI escape sequences, AVATAR codes.
enum class Mode : uint8_t { ascii, ansi, avatar };

// Room for any one sequence below except repeat and the ASCII clear to the
// end of the line, which need up to 255 and 160 bytes.
constexpr size_t kMaxSequence = 24;
constexpr size_t kMaxLine = 160;

// Attribute `to` for a terminal showing `from` (FFh: not known, so the whole
// attribute is sent). ANSI sends only what changed; AVATAR any change whole.
size_t attribute(Mode mode, uint8_t from, uint8_t to, std::span<char> out);

// The cursor to (row, col), 1-based.
size_t cursor(Mode mode, int16_t row, int16_t col, std::span<char> out);

// Clear from the cursor, at `column` (1-based), to the end of the 80-column
// line and leave the cursor where it was. ASCII does it with blanks and as
// many backspaces, which is also what the local screen is given.
size_t clear_to_end_of_line(Mode mode, int column, std::span<char> out);

// `count` copies of `ch`: one AVATAR code, else the copies themselves.
size_t repeat(Mode mode, char ch, uint8_t count, std::span<char> out);

// Clear `rows` x `columns` from the cursor in `attribute`: one AVATAR code;
// the other modes have no such sequence and draw blanks instead (0 here).
size_t clear_area(Mode mode, uint8_t attribute, uint8_t rows, uint8_t columns, std::span<char> out);

// Clear the whole screen and home the cursor, the terminal then showing
// `attribute` (FFh: not known).
size_t clear_screen(Mode mode, uint8_t attribute, std::span<char> out);

// The plain 7-bit form of a CP437 byte, one character for one, so a line
// keeps its columns: box lines as + - |, accented letters without their
// accents, blocks and shades as blanks, a sign without a near form as '?'.
// Bytes below 80h are returned as they are.
char ascii_of(uint8_t byte);
// The longest line a plain-text caller is sent: one short of the 80
// columns, where terminals differ about wrapping.
constexpr size_t kPlainLine = 79;

// The end of the call: leave the terminal readable for whatever comes next.
// ANSI: the attribute reset and the cursor at the start of the line below
// `last_row` (the lowest row drawn, 0 for none: the next line).
size_t end_of_call(Mode mode, int last_row, std::span<char> out);

}  // namespace lintel::encode
