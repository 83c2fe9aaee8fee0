// Door shutdown: ln_exit. The program's last save, the drop file written
// back, the caller's line released (hung up when asked), the sysop's screen
// tidied and the error level handed to the BBS. No state of its own.
#include "kit.h"
#include "platform.h"

using namespace lintel;

void ln_exit(int16_t errorlevel, int8_t term_call) {
    ln_control_t& c = ln_control;
    if (c.ln_before_exit) c.ln_before_exit();

    write_dropfile();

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
