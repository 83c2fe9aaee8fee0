// Door start-up: ln_init, once per run. It reads the drop file, stores the
// kit's defaults around it, prepares the sysop's screen with its status
// line, opens the caller's line and starts the kernel's timers; a missing
// drop file or line ends the program with a critical error instead.
//
// Owns `inited`, `default_path`, `ipath` and `_ln_dv`.
#include <cstdio>
#include <cstring>

#include "control.h"
#include "dropfile.h"
#include "kernel.h"
#include "lintel.h"
#include "monitor.h"
#include "platform.h"
#include "startup.h"
#include "textscreen.h"

namespace lintel {

uint8_t inited = 0;
char default_path[60];
char ipath[60];
namespace {
uint8_t _ln_dv = 0;  // no DOS multitasker here: always 0
}  // namespace

void reset_startup_state() {
    inited = 0;
    default_path[0] = ipath[0] = '\0';
    _ln_dv = 0;
}

namespace {

// A start-up failure: the reason on standard output, one more line end,
// and the program ends with error level 0.
[[noreturn]] void critical_error(const char* reason) {
    std::fputs("Critical Error [Lintel]: ", stdout);
    std::fputs(reason, stdout);
    std::fputs("\n\n", stdout);
    std::fflush(stdout);
    program_exit(0);
}

// The line codes of the driver's set-line call: only these speeds are set.
bool settable_speed(uint32_t baud) {
    static const uint32_t speeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    for (uint32_t s : speeds)
        if (s == baud) return true;
    return false;
}

// The drop-file directory: the program's, else the kit's fallback, else
// the current directory.
void choose_directory() {
    const ln_control_t& c = ln_control;
    const char* source = c.info_path[0] ? c.info_path : default_path[0] ? default_path : "./";
    const size_t n = strnlen(source, sizeof ipath - 1);
    std::memcpy(ipath, source, n);
    ipath[n] = '\0';
    if (!default_path[0]) std::memcpy(default_path, ipath, n + 1);
}

}  // namespace
}  // namespace lintel

using namespace lintel;

void ln_init() {
    if (inited) return;
    inited = 1;  // first, so a kit call made while starting does not start again

    _ln_dv = 0;  // no DOS multitasker to share the processor with
    install_signal_handlers();

    ln_control_t& c = ln_control;
    const bool no_dropfile = (c.ln_disable & 0x01) != 0;
    // Without a drop file the program's own EXITINFO switches stand.
    const int8_t program_extended = c.ln_extended_info;
    const int8_t program_ra = c.ln_ra_info;
    set_defaults_before_dropfile();

    if (no_dropfile) {
        c.ln_info_type = LN_NO_DROPFILE;
        c.ln_extended_info = program_extended;
        c.ln_ra_info = program_ra;
    } else {
        choose_directory();
        if (c.ln_rbbs_node < 1 || c.ln_rbbs_node > 9) c.ln_rbbs_node = 1;
        switch (read_dropfile()) {
            case 1: critical_error("Door information file missing.");
            case 2: critical_error("Invalid door caller information file");
            default: break;
        }
    }

    set_defaults_after_dropfile();

    last_activity = last_minute = last_statup = now_ticks();

    // The caller on standard input/output leaves no terminal for the sysop.
    const bool socket_line = door32_fd >= 0;
    // The monitor socket goes in the node directory: the sysop's way into a
    // headless node.
    open_console(c.baud != 0 && line_uses_stdio() && !socket_line, add_sysop_monitor);
    txt::textattr(0x07);
    txt::window(1, 1, 80, 25);
    txt::clrscr();
    txt::window(1, 1, 80, 23);
    txt::gotoxy(1, 1);
    ln_set_statusline(1);

    if (c.baud != 0) {
        SerialLine& line = socket_line ? open_serial_fd(door32_fd, door32_telnet) : open_serial(c.port);
        if (!line.init(c.port)) {
            shutdown_platform();  // give the terminal back so the message shows
            critical_error("Fossil driver not installed.");
        }
        if (settable_speed(c.baud)) line.set_rate(c.baud);
    }

    ln_set_attrib(0x07);

    if (!c.ln_nocopyright) {
        ln_disp_str(kBanner);
        ln_disp_str("\n\r");
    }
}
