// SPDX-License-Identifier: MIT
// Door shutdown: ln_exit. The program's last save, the drop file written
// back, the caller's line released (hung up when asked), the sysop's screen
// tidied and the error level handed to the BBS. No state of its own.
#include "dropfile.h"
#include "encoder.h"
#include "lintel.h"
#include "output.h"
#include "platform.h"
#include "textscreen.h"

using namespace lintel;

namespace {

// The lowest row of the door's window with anything drawn on it (a glyph or
// a background colour), 0 when it is blank.
int last_drawn_row() {
    const txt::Screen& sc = txt::screen();
    for (int row = sc.win_bottom; row >= sc.win_top; --row) {
        for (int col = sc.win_left; col <= sc.win_right; ++col) {
            const txt::Cell cell = txt::cell_at(col, row);
            if ((cell.ch != ' ' && cell.ch != 0) || (cell.attr & 0x70)) return row;
        }
    }
    return 0;
}

// Whatever the BBS prints after the door must not come out in the door's
// last colour in the middle of its last screen: an ANSI caller gets the
// attribute reset and a fresh line below what was drawn, reached from the
// cursor by relative moves (the caller's screen may have more rows than the
// door's window, and may have scrolled where the window did not). Straight to the
// line, with no kernel pass and no waiting for room (this runs while the
// call ends, perhaps because the line stopped taking anything).
void leave_terminal_readable() {
    SerialLine* line = platform().serial;
    if (ln_control.baud == 0 || !line) return;
    char seq[encode::kMaxSequence];
    const size_t n = encode::end_of_call(caller_mode(), last_drawn_row(), txt::screen().cur_y, seq);
    for (size_t i = 0; i < n && !line->output_full(); ++i) line->transmit(static_cast<uint8_t>(seq[i]));
}

}  // namespace

void ln_exit(int16_t errorlevel, int8_t term_call) {
    ln_control_t& c = ln_control;
    if (c.ln_before_exit) c.ln_before_exit();

    write_dropfile();
    if (!term_call) leave_terminal_readable();  // a caller hung up on reads nothing more

    // A local call has no line to release, so nothing is hung up either.
    if (c.baud != 0) {
        if (SerialLine* line = platform().serial) {
            line->drain();  // the caller sees the last screen before the line drops
            if (term_call) line->lower_dtr();
            line->deinit();
        }
    }

    if (c.ln_noexit) return;

    txt::window(1, 1, 80, 25);
    txt::textattr(0x07);
    if (c.ln_clear_on_exit) txt::clrscr();
    program_exit(errorlevel);
}
