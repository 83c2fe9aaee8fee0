// SPDX-License-Identifier: MIT
// CP437 <-> Unicode (the glyph table lives with the text screen) and the UTF-8 coding the caller's line uses when
// the UTF-8 setting is on.
#include "charset.h"

#include "cp437.h"

namespace lintel {

uint32_t cp437_glyph(uint8_t byte) { return byte == 0 ? 0 : txt::cp437_glyph(byte); }

size_t cp437_to_utf8(uint8_t byte, uint8_t out[4]) {
    if (byte < 0x80) {
        out[0] = byte;  // ASCII, and controls stay controls
        return 1;
    }
    return txt::utf8_encode(txt::cp437_glyph(byte), out);  // every glyph of 0x80-0xFF is below U+10000
}

uint8_t unicode_to_cp437(uint32_t code_point) {
    if (code_point < 0x80) return static_cast<uint8_t>(code_point);
    // 128 glyphs, looked up only for the keys a caller types.
    for (int b = 0x80; b <= 0xFF; ++b)
        if (txt::cp437_glyph(static_cast<uint8_t>(b)) == code_point) return static_cast<uint8_t>(b);
    return '?';
}

int Utf8Decoder::feed(uint8_t byte, uint32_t out[2]) {
    int n = 0;
    if (need_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (byte & 0x3F);
            if (--need_ > 0) return 0;
            bool bad = code_ < min_ || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF);
            out[0] = bad ? kReplacement : code_;
            return 1;
        }
        // The sequence broke off: report it, then read this byte afresh.
        need_ = 0;
        out[n++] = kReplacement;
    }
    if (byte < 0x80) {
        out[n++] = byte;
    } else if ((byte & 0xE0) == 0xC0) {
        code_ = byte & 0x1F, min_ = 0x80, need_ = 1;
    } else if ((byte & 0xF0) == 0xE0) {
        code_ = byte & 0x0F, min_ = 0x800, need_ = 2;
    } else if ((byte & 0xF8) == 0xF0) {
        code_ = byte & 0x07, min_ = 0x10000, need_ = 3;
    } else {
        out[n++] = kReplacement;  // stray continuation byte, or 0xF8-0xFF
    }
    return n;
}

}  // namespace lintel
