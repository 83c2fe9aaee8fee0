// SPDX-License-Identifier: MIT
// The pure halves of the terminal console: CP437 glyphs as Unicode, PC
// attributes as terminal colours, and terminal key bytes as 16-bit BIOS key
// codes (scan code high, character low). No terminal I/O here, so each piece
// is tested as a table of cases.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lintel {

// The Unicode code point that shows a CP437 byte (0x00 shows as a blank).
char32_t cp437_to_unicode(uint8_t ch);
// The CP437 byte for a code point, false when CP437 has no such glyph.
bool unicode_to_cp437(char32_t cp, uint8_t& ch);

// How many colours the terminal can show.
enum class ColourMode { mono, eight, sixteen };

// Style flags of a cell on the terminal.
enum : uint8_t { kStyleBold = 1, kStyleBlink = 2, kStyleReverse = 4 };

struct CellStyle {
    int pair;       // colour pair number (0 in mono mode)
    uint8_t flags;  // kStyle* bits
    bool operator==(const CellStyle&) const = default;
};

// Terminal colour number (curses order: red 1, blue 4) of a PC colour 0-15.
int curses_colour(int pc_colour);
// Pair number of a PC foreground/background in the given mode, for a
// terminal with `pairs` colour pairs. Pair 0 is the terminal's own default
// colours, so it is left alone when there are pairs to spare; otherwise
// light grey on black takes it.
int colour_pair(int fg, int bg, ColourMode mode, int pairs);
// How a PC attribute byte is shown: bright as a bright colour or bold, blink
// as blink, background as the pair's background (or reverse in mono).
CellStyle style_for(uint8_t attr, ColourMode mode, int pairs);

// One key decoded from the start of a run of terminal bytes.
struct DecodedKey {
    uint16_t key;  // BIOS code; 0 when the bytes make no key (dropped)
    size_t used;   // bytes taken; 0 when they are the start of a longer key
};

// Decode the first key in bytes[0..n). When more_may_follow is true an
// unfinished escape or UTF-8 sequence waits for more bytes (used 0); when
// false (the Esc delay has passed) it stands for what it is, so a lone ESC
// is the Esc key and ESC + letter is Alt + letter.
DecodedKey decode_key(const uint8_t* bytes, size_t n, bool more_may_follow);

// The Alt variant of a BIOS key code (Alt-H for 'h', Alt-F1 for F1), or the
// key itself when the keyboard has none.
uint16_t alt_key(uint16_t key);

}  // namespace lintel
