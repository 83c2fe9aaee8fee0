// SPDX-License-Identifier: MIT
// Colours and cursor: PC attributes and positions turned into the caller's
// sequences by the encoder (sending only what changed), and the same change
// applied to the local screen.
#include "encoder.h"
#include "lintel.h"
#include "output.h"
#include "textscreen.h"

namespace lintel {

uint8_t cur_attrib = 0xFF;

}  // namespace lintel

using namespace lintel;

void ln_set_attrib(int16_t attribute_arg) {
    const uint8_t attribute = static_cast<uint8_t>(attribute_arg);
    char seq[encode::kMaxSequence];
    if (ln_control.user_avatar && attribute != cur_attrib) {
        const size_t n = encode::attribute(encode::Mode::avatar, cur_attrib, attribute, seq);
        cur_attrib = attribute;
        txt::textattr(attribute);
        ln_disp(seq, static_cast<int16_t>(n), 0);
    }
    if (!ln_control.user_ansi) return;

    const size_t n = encode::attribute(encode::Mode::ansi, cur_attrib, attribute, seq);
    if (n > 0) ln_disp(seq, static_cast<int16_t>(n), 0);
    cur_attrib = attribute;
    txt::textattr(attribute);
}

void ln_set_cursor(int16_t row, int16_t col) {
    char seq[encode::kMaxSequence];
    if (ln_control.user_avatar) {
        txt::gotoxy(col, row);
        const size_t n = encode::cursor(encode::Mode::avatar, row, col, seq);
        ln_disp(seq, static_cast<int16_t>(n), 0);
    }
    if (ln_control.user_ansi) {
        const size_t n = encode::cursor(encode::Mode::ansi, row, col, seq);
        ln_disp(seq, static_cast<int16_t>(n), 0);
        txt::gotoxy(col, row);
    }
}
