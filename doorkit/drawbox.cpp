// SPDX-License-Identifier: MIT
// Box drawing: ln_draw_box frames a rectangle with the characters of
// ln_box_chars on both screens and blanks its inside. It needs cursor
// positioning, so ASCII callers get nothing. AVATAR callers get one
// clear-area sequence for the inside, which ln_emulate also carries out on
// the local screen; ANSI callers get the blanks row by row.
#include "encoder.h"
#include "lintel.h"
#include "output.h"

using namespace lintel;

// Frame and blank a rectangle on both screens; 1 when drawn, 0 when not.
int16_t ln_draw_box(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (!ln_control.user_ansi && !ln_control.user_avatar) return 0;
    if (left < 1 || top < 1 || right > 80 || bottom > 25) return 0;
    // A box needs a right edge right of its left edge and a bottom below its top.
    if (right <= left || bottom <= top) return 0;

    const char* box = ln_control.ln_box_chars;
    const uint8_t inner = static_cast<uint8_t>(right - left - 1);

    ln_set_cursor(top, left);
    ln_putch(box[0]);
    ln_repeat(box[1], inner);
    ln_putch(box[2]);

    if (bottom - top > 1) {  // with the edges touching there is no inside to draw
        if (ln_control.user_avatar) {
            ln_set_cursor(static_cast<int16_t>(top + 1), left);
            ln_putch(box[3]);
            // Clear area: the caller's terminal and the local screen clear the
            // inside in one go, starting right of the left edge.
            char clear[encode::kMaxSequence];
            const size_t n = encode::clear_area(encode::Mode::avatar, cur_attrib,
                                                static_cast<uint8_t>(bottom - top - 1), inner, clear);
            for (size_t i = 0; i < n; ++i) ln_emulate(static_cast<uint8_t>(clear[i]));
            ln_set_cursor(static_cast<int16_t>(top + 1), right);
            ln_putch(box[3]);
            for (int16_t row = static_cast<int16_t>(top + 2); row < bottom; ++row) {
                ln_set_cursor(row, left);
                ln_putch(box[3]);
                ln_set_cursor(row, right);
                ln_putch(box[3]);
            }
        } else {
            for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
                ln_set_cursor(row, left);
                ln_putch(box[3]);
                ln_repeat(' ', inner);
                ln_putch(box[3]);
            }
        }
    }

    ln_set_cursor(bottom, left);
    ln_putch(box[4]);
    ln_repeat(box[1], inner);
    ln_putch(box[5]);
    return 1;
}
