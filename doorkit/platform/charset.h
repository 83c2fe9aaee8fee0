// SPDX-License-Identifier: MIT
// Code page 437 and Unicode: the glyph of every CP437 byte, UTF-8 encoding
// for callers on UTF-8 terminals, and the way back for their keys.
//
// CP437 bytes 0x80-0xFF are glyphs (box drawing, accents, Greek), never C1
// controls; 0x00-0x1F have glyphs too (for a screen that shows cells), but on
// the caller's line they stay controls, since ANSI and the kit's own line ends
// are made of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lintel {

// Unicode code point of the glyph a PC shows for this byte (0 shows blank).
uint32_t cp437_glyph(uint8_t byte);

// The byte as UTF-8 for the caller's line: controls (0x00-0x1F, 0x7F) pass
// unchanged, everything else becomes its glyph. Returns 1-3 bytes in out.
size_t cp437_to_utf8(uint8_t byte, uint8_t out[4]);

// The CP437 byte for a code point a caller typed: ASCII and controls as they
// are, the glyphs of 0x80-0xFF back to their byte, anything else '?'.
uint8_t unicode_to_cp437(uint32_t code_point);

// Incremental UTF-8 decoder for received bytes, which may split a character
// across reads. Malformed input (stray continuation bytes, overlong forms,
// surrogates, truncated sequences) yields U+FFFD, so the caller sees '?'.
class Utf8Decoder {
public:
    static constexpr uint32_t kReplacement = 0xFFFD;
    // Feed one byte; returns how many code points (0-2) were completed into
    // out. Two when a broken sequence is followed by a byte that stands alone.
    int feed(uint8_t byte, uint32_t out[2]);
    void reset() { need_ = 0; }

private:
    uint32_t code_ = 0;
    uint32_t min_ = 0;  // smallest code point this length may encode
    int need_ = 0;      // continuation bytes still expected
};

}  // namespace lintel
