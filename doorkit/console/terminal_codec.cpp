// SPDX-License-Identifier: MIT
// CP437 <-> Unicode, PC attribute -> terminal style, terminal bytes -> BIOS
// key codes. Everything here is a table plus a few lines that read it.
#include "terminal_codec.h"

#include <array>

#include "cp437.h"

namespace lintel {
namespace {

// US-layout scan code of each ASCII byte (control characters included:
// Ctrl+letter keeps its letter's scan code).
constexpr std::array<uint8_t, 128> kScanCodes = [] {
    std::array<uint8_t, 128> t{};
    const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i) {
            t[static_cast<uint8_t>(rows[r][i])] = static_cast<uint8_t>(first[r] + i);
            t[static_cast<uint8_t>(shifted[r][i])] = static_cast<uint8_t>(first[r] + i);
        }
    for (int c = 1; c <= 26; ++c) t[c] = t['a' + c - 1];
    t[' '] = 0x39;
    t[0x00] = 0x03;  // Ctrl-@
    t[0x08] = 0x0E;  // Backspace
    t[0x09] = 0x0F;  // Tab
    t[0x0A] = 0x1C;  // Ctrl-Enter
    t[0x0D] = 0x1C;  // Enter
    t[0x1B] = 0x01;  // Esc
    t[0x1C] = 0x2B;
    t[0x1D] = 0x1B;
    t[0x1E] = 0x07;
    t[0x1F] = 0x0C;
    return t;
}();

// The keys without a character, each with its Shift, Ctrl and Alt codes.
struct SpecialKey {
    uint16_t normal, shift, ctrl, alt;
};
enum Special {
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PgUp,
    PgDn,
    Ins,
    Del,
    kNone
};
constexpr SpecialKey kSpecial[] = {
    {0x3B00, 0x5400, 0x5E00, 0x6800}, {0x3C00, 0x5500, 0x5F00, 0x6900}, {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00}, {0x3F00, 0x5800, 0x6200, 0x6C00}, {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00}, {0x4200, 0x5B00, 0x6500, 0x6F00}, {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100}, {0x8500, 0x8700, 0x8900, 0x8B00}, {0x8600, 0x8800, 0x8A00, 0x8C00},
    {0x4800, 0x4800, 0x8D00, 0x9800}, {0x5000, 0x5000, 0x9100, 0xA000}, {0x4B00, 0x4B00, 0x7300, 0x9B00},
    {0x4D00, 0x4D00, 0x7400, 0x9D00}, {0x4700, 0x4700, 0x7700, 0x9700}, {0x4F00, 0x4F00, 0x7500, 0x9F00},
    {0x4900, 0x4900, 0x8400, 0x9900}, {0x5100, 0x5100, 0x7600, 0xA100}, {0x5200, 0x5200, 0x9200, 0xA200},
    {0x5300, 0x5300, 0x9300, 0xA300},
};
static_assert(sizeof kSpecial / sizeof kSpecial[0] == kNone);

// "ESC [ n ~" numbers (xterm, VT220, rxvt, the Linux console).
struct TildeKey {
    int number;
    Special key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, Home}, {2, Ins}, {3, Del}, {4, End}, {5, PgUp}, {6, PgDn}, {7, Home}, {8, End},  {11, F1},  {12, F2},
    {13, F3},  {14, F4}, {15, F5}, {17, F6}, {18, F7},  {19, F8},  {20, F9},  {21, F10}, {23, F11}, {24, F12},
};

// Final letters of "ESC [ x", "ESC [ 1 ; m x" and "ESC O x".
struct LetterKey {
    uint8_t letter;
    Special key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', Up},  {'B', Down}, {'C', Right}, {'D', Left}, {'H', Home},
    {'F', End}, {'P', F1},   {'Q', F2},    {'R', F3},   {'S', F4},
};

constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kShiftTab = 0x0F00;
constexpr uint16_t kEnter = 0x1C0D;
constexpr size_t kMaxSequence = 16;

Special tilde_key(int number) {
    for (const auto& t : kTildeKeys)
        if (t.number == number) return t.key;
    return kNone;
}

Special letter_key(uint8_t letter) {
    for (const auto& l : kLetterKeys)
        if (l.letter == letter) return l.key;
    return kNone;
}

// The code for a special key under an xterm modifier parameter (1 + bits:
// 1 Shift, 2 Alt, 4 Ctrl). Ctrl wins over Alt over Shift, as one BIOS code
// can carry only one of them.
uint16_t with_modifier(Special key, int modifier) {
    const SpecialKey& k = kSpecial[key];
    int bits = modifier > 1 ? modifier - 1 : 0;
    if (bits & 4) return k.ctrl;
    if (bits & 2) return k.alt;
    if (bits & 1) return k.shift;
    return k.normal;
}

// An ordinary byte below 80h as its BIOS code.
uint16_t ascii_key(uint8_t b) {
    if (b == 0x7F) return 0x0E08;  // most terminals send DEL for Backspace
    return static_cast<uint16_t>(kScanCodes[b] << 8 | b);
}

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

// "ESC [ ..." or "ESC O ...", starting at the ESC.
DecodedKey decode_sequence(const uint8_t* in, size_t n, bool more) {
    const bool ss3 = in[1] == 'O';
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (!ss3 && n >= 3 && in[2] == '[') {
        if (n == 3) return more ? DecodedKey{0, 0} : DecodedKey{0, 3};
        uint8_t c = in[3];
        if (c >= 'A' && c <= 'E') return {kSpecial[F1 + (c - 'A')].normal, 4};
        return {0, 4};
    }
    int params[2] = {0, 0};
    int count = 0;
    size_t i = 2;
    for (; i < n && i < kMaxSequence; ++i) {
        uint8_t c = in[i];
        if (is_digit(c)) {
            if (count == 0) count = 1;
            if (count <= 2 && params[count - 1] < 1000) params[count - 1] = params[count - 1] * 10 + (c - '0');
        } else if (c == ';') {
            count = count == 0 ? 2 : count + 1;
        } else if (c >= 0x20 && c <= 0x3F) {
            // Other parameter or intermediate bytes: not a key we know.
            params[0] = -1;
        } else {
            break;
        }
    }
    if (i >= kMaxSequence) return {0, i};  // runaway: drop it
    if (i == n) {
        if (more) return {0, 0};
        // Cut short: ESC [ or ESC O alone is Alt-[ or Alt-O.
        if (i == 2) return {alt_key(ascii_key(in[1])), 2};
        return {0, n};
    }
    const uint8_t final = in[i];
    const size_t used = i + 1;
    if (final < 0x40 || final > 0x7E) return {0, i};  // a control byte ends it
    if (params[0] < 0) return {0, used};
    if (ss3) {
        // ESC O with an optional modifier digit before the letter.
        if (final == 'M') return {kEnter, used};
        Special k = letter_key(final);
        return {k == kNone ? uint16_t{0} : with_modifier(k, params[0]), used};
    }
    if (final == 'Z') return {kShiftTab, used};
    if (final == '~' || final == '^' || final == '@') {
        Special k = tilde_key(params[0]);
        if (k == kNone) return {0, used};
        int modifier = count >= 2 ? params[1] : 1;
        if (final != '~') modifier = 5;  // rxvt's Ctrl forms
        return {with_modifier(k, modifier), used};
    }
    Special k = letter_key(final);
    if (k == kNone) return {0, used};
    return {with_modifier(k, count >= 2 ? params[1] : 1), used};
}

// Bytes 80h-FFh: a UTF-8 character (taken as its CP437 glyph), or, when
// they are no valid UTF-8, a terminal that sets bit 7 for Meta.
DecodedKey decode_high(const uint8_t* in, size_t n, bool more) {
    const uint8_t b = in[0];
    size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    auto meta = [&]() -> DecodedKey {
        uint8_t low = b & 0x7F;
        return {low >= 0x20 && low < 0x7F ? alt_key(ascii_key(low)) : uint16_t{0}, 1};
    };
    if (len == 0) return meta();
    char32_t cp = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if (i >= n) return more ? DecodedKey{0, 0} : meta();
        if ((in[i] & 0xC0) != 0x80) return meta();
        cp = cp << 6 | (in[i] & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, len};
    uint8_t ch = 0;
    if (!unicode_to_cp437(cp, ch) || ch < 0x80) return {0, len};
    return {ch, len};
}

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) { return txt::cp437_glyph(ch); }

bool unicode_to_cp437(char32_t cp, uint8_t& ch) {
    if (cp >= 0x20 && cp < 0x7F) {
        ch = static_cast<uint8_t>(cp);
        return true;
    }
    for (int i = 1; i < 256; ++i)
        if (txt::cp437_glyph(static_cast<uint8_t>(i)) == cp && i != 0x20) {
            ch = static_cast<uint8_t>(i);
            return true;
        }
    return false;
}

int curses_colour(int pc_colour) {
    static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kMap[pc_colour & 7] + (pc_colour & 8);
}

int colour_pair(int fg, int bg, ColourMode mode, int pairs) {
    if (mode == ColourMode::mono) return 0;
    const int width = mode == ColourMode::sixteen ? 16 : 8;
    fg &= width - 1;
    bg &= 7;
    int pair = fg + bg * width;
    if (pairs > width * 8) return pair + 1;
    // Swap light grey on black with black on black so the former is pair 0.
    if (pair == 7) return 0;
    if (pair == 0) return 7;
    return pair;
}

CellStyle style_for(uint8_t attr, ColourMode mode, int pairs) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    uint8_t flags = (attr & 0x80) ? kStyleBlink : 0;
    switch (mode) {
    case ColourMode::sixteen: return {colour_pair(fg, bg, mode, pairs), flags};
    case ColourMode::eight:
        if (fg & 8) flags |= kStyleBold;
        return {colour_pair(fg & 7, bg, mode, pairs), flags};
    case ColourMode::mono: break;
    }
    if (fg & 8) flags |= kStyleBold;
    if (bg != 0) flags |= kStyleReverse;
    return {0, flags};
}

uint16_t alt_key(uint16_t key) {
    const uint8_t ch = key & 0xFF;
    const uint8_t scan = key >> 8;
    if (ch == 0) {
        for (const auto& k : kSpecial)
            if (k.normal == key) return k.alt;
        return key;
    }
    switch (key) {
    case kEsc: return 0x0100;
    case 0x0E08: return 0x0E00;
    case 0x0F09: return 0xA500;
    case kEnter: return 0x1C00;
    default: break;
    }
    if (ch < 0x21 || ch > 0x7E) return key;
    // The digit row has Alt codes of its own (Alt-1 7800h ... Alt-= 8300h).
    if (scan >= 0x02 && scan <= 0x0D) return static_cast<uint16_t>((scan + 0x76) << 8);
    return static_cast<uint16_t>(scan << 8);
}

DecodedKey decode_key(const uint8_t* in, size_t n, bool more) {
    if (n == 0) return {0, 0};
    const uint8_t b = in[0];
    if (b >= 0x80) return decode_high(in, n, more);
    if (b != 0x1B) return {ascii_key(b), 1};
    if (n == 1) return more ? DecodedKey{0, 0} : DecodedKey{kEsc, 1};
    if (in[1] == '[' || in[1] == 'O') return decode_sequence(in, n, more);
    // ESC before another key is Alt (ESC ESC [ A: Alt-Up; ESC ESC: Alt-Esc).
    if (in[1] == 0x1B) {
        if (n == 2) return more ? DecodedKey{0, 0} : DecodedKey{alt_key(kEsc), 2};
        if (in[2] != '[' && in[2] != 'O') return {kEsc, 1};
        DecodedKey inner = decode_sequence(in + 1, n - 1, more);
        if (inner.used == 0) return inner;
        return {inner.key ? alt_key(inner.key) : uint16_t{0}, inner.used + 1};
    }
    DecodedKey inner = decode_key(in + 1, n - 1, more);
    if (inner.used == 0) return inner;
    return {inner.key ? alt_key(inner.key) : uint16_t{0}, inner.used + 1};
}

}  // namespace lintel
