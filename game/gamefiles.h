// SPDX-License-Identifier: MIT
// Small helpers for the game's own files: text lines written with LF and
// read with CR LF or LF (files brought over from DOS work), and numbers
// read the way the settings file has always been read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace gorvex {

// The longest text line the game keeps; the rest of a longer line is skipped.
constexpr int kLineChars = 78;

// Reads the next line into buf without its line end (CR LF or LF), at most
// 78 characters. False at the end of the file.
bool read_text_line(std::FILE* in, char (&buf)[80]);

// Reads the rest of a file into bytes: limit + 1 bytes at most, so a file
// longer than limit shows as such without being read whole. False when
// reading failed.
bool read_rest(std::FILE* in, std::size_t limit, std::string& bytes);

// Leading blanks, a sign, then digits up to the first other character; no
// digits gives 0. Kept in 16 bits, wrapping as a 16-bit store does.
int16_t parse_number(const char* text);

// A byte of stored text (a caller's name, a hall-of-fame line) as the door
// shows it: control bytes as '?', so what one caller's name holds never
// acts on another caller's terminal; CP437 glyphs as they are.
inline uint8_t shown_byte(uint8_t byte) { return (byte < 0x20 || byte == 0x7F) ? '?' : byte; }
// The same over a text, in place, up to its NUL.
inline void show_as_text(char* text) {
    for (; *text; ++text) *text = static_cast<char>(shown_byte(static_cast<uint8_t>(*text)));
}

}  // namespace gorvex
