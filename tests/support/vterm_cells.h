// SPDX-License-Identifier: MIT
// libvterm's cells read back as the kit's text-screen cells, for the tests
// that render the caller's bytes with libvterm (feed it testutil's
// as_vterm_input): the byte each cell shows and its PC attribute. Only
// tests that link libvterm include this.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <utility>

#include "textscreen.h"

namespace testutil {

// A terminal's indexed colour as a PC colour (fallback for any other).
inline uint8_t pc_colour(const VTermColor& colour, uint8_t fallback) {
    constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return fallback;
    const uint8_t idx = colour.indexed.idx;
    if (idx < 8) return kAnsiToPc[idx];
    if (idx < 16) return kAnsiToPc[idx - 8] | 0x08;
    return fallback;
}

// The cell at row, col (0-based): a private-use glyph back to its byte, an
// empty cell a blank; bold as the bright colours, reverse swapped.
inline txt::Cell vterm_cell(VTermScreen* screen, int row, int col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    txt::Cell out;
    const uint32_t ch = cell.chars[0];
    out.ch = ch == 0                          ? ' '
             : (ch >= 0xE000 && ch <= 0xE0FF) ? static_cast<uint8_t>(ch - 0xE000)
                                              : static_cast<uint8_t>(ch);
    uint8_t fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : pc_colour(cell.fg, 7);
    uint8_t bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : pc_colour(cell.bg, 0) & 0x07;
    if (cell.attrs.bold) fg |= 0x08;
    if (cell.attrs.reverse) std::swap(fg, bg);
    out.attr = static_cast<uint8_t>(fg | (bg << 4) | (cell.attrs.blink ? 0x80 : 0));
    return out;
}

}  // namespace testutil
