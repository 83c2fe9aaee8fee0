// SPDX-License-Identifier: MIT
// The glyphs of code page 437: the Unicode character a PC shows for each
// byte. Bytes 0x00-0x1F and 0x7F have glyphs too (a text screen shows cells,
// not controls); 0x00 shows as a blank. And the one UTF-8 encoder for those
// glyphs, wherever they leave as UTF-8 (the caller's line, the web page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace txt {

char32_t cp437_glyph(uint8_t byte);

// A code point as UTF-8 (1 to 4 bytes) in out; returns how many. One above
// U+10FFFF is taken as U+FFFD.
size_t utf8_encode(char32_t cp, uint8_t out[4]);
void append_utf8(std::string& out, char32_t cp);

}  // namespace txt
