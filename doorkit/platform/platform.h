// SPDX-License-Identifier: MIT
// The platform layers the kit stands on, behind narrow interfaces: the
// serial line, the sysop console, the clock and the program exit. Tests
// install fakes. The rest of the kit reaches the line, the console, time,
// signals and waiting only through these; it calls Linux itself in named
// places alone, for what it owns: the node directory and its files
// (nodedir.cpp, dropfile.cpp, exitinfo.cpp), the program a sysop runs
// (spawn.cpp; the shell key reads COMSPEC and SHELL in kernel.cpp), the
// monitor socket's path (monitor.cpp), syslog (report.cpp), the local time
// of the status line's clock (statusline.cpp) and the line setting in the
// environment (line_choice.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console.h"
#include "serial.h"
#include "serial_lines.h"

namespace lintel {

// Ticks of 18.2 a second from a monotonic source: no midnight wrap.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int32_t ticks() = 0;
    virtual void sleep_ms(int milliseconds) = 0;
    // Milliseconds from now until ticks() first reads `tick` (0 when it
    // already has); now is a reading just taken.
    virtual int64_t ms_until(int32_t tick, int32_t now) {
        const int64_t left = static_cast<int64_t>(tick) - now;
        return left <= 0 ? 0 : (left * 10000 + 181) / 182;
    }
    // A wait for input on a clock that is not the real one (tests): there is
    // nothing to poll, so the time passes. -1: no deadline.
    virtual void wait(int timeout_ms) { sleep_ms(timeout_ms < 0 ? 55 : timeout_ms); }
    // Wall-clock time for dates and the status line's clock.
    virtual int64_t unix_time() = 0;
};

// Ending the program with an error level: one seam, so tests observe it.
class ProgramExit {
public:
    virtual ~ProgramExit() = default;
    [[noreturn]] virtual void exit(int errorlevel) = 0;
};

struct Platform {
    SerialLine* serial = nullptr;     // nullptr until ln_init opens the line
    SysopConsole* console = nullptr;  // nullptr until ln_init picks one
    Clock* clock = nullptr;
    ProgramExit* exit = nullptr;
};

// The platform in use. Missing clock and exit default to the Linux ones.
Platform& platform();
Clock& clock();
// Open the real line (the one line_choice chose) / console (owned here)
// unless a test installed one.
SerialLine& open_line(const LineSettings& line);
// `wrap`, when given, may put another console around the one opened (the
// kit adds the monitor socket this way).
using ConsoleWrap = std::unique_ptr<SysopConsole> (*)(std::unique_ptr<SysopConsole>);
SysopConsole& open_console(bool caller_on_stdio, ConsoleWrap wrap = nullptr);
// Standard input is a terminal the BBS opened for the door: the controlling
// terminal of a session the door or its parent leads (forkpty's way), not
// one merely inherited from a BBS running in the sysop's terminal.
bool stdin_is_own_terminal();
// The program's command line, its arguments quoted, for start-up reports.
std::string program_arguments();
[[noreturn]] void program_exit(int errorlevel);

// Descriptors 0-2 that a program was started without are opened on
// /dev/null, so nothing the kit (or anyone) opens later takes their place
// and passes for the caller's line or the place messages go. Run before
// the kit opens anything (install_signal_handlers does it first); once.
void hold_standard_descriptors();
// Whether descriptor 0, 1 or 2 was closed when hold_standard_descriptors ran.
bool standard_descriptor_was_closed(int fd);

// Set by SIGHUP/SIGTERM: the next kernel pass ends the call as carrier lost.
bool hangup_signalled();
// The handlers, once per run (SIGPIPE and SIGXFSZ ignored), and SIGHUP and
// SIGTERM unblocked; a later call changes nothing.
void install_signal_handlers();
// Readable once a hang-up or termination signal has come (the handler
// writes to a pipe), so no wait sleeps through one; -1 before the handlers.
int signal_wait_fd();

// The one blocking wait of a kernel that has nothing to do: output the line
// takes leaves first, then sleep until the caller's line or the sysop's
// console may have input (when `input`), the line can take output that
// waits, a hang-up or termination signal, or timeout_ms (-1: none).
void idle_wait(int timeout_ms, bool input);
// A pause of the given time that watches no input: output keeps leaving as
// the line takes it, and a hang-up or termination signal ends it early.
void pause_ms(int milliseconds);
// Everything sent so far out of the door, waiting as long as the line keeps
// taking it (before another program writes to the caller's line).
void drain_output();

// Put everything sent so far in front of the caller and the sysop.
void flush_all();
// The end of a kernel pass: output to the caller leaves when due (a wait or
// a delay flushes at once); the sysop's screen shows what changed.
void pass_done();

// Restore terminals and flush lines; run on every exit path.
void shutdown_platform();

}  // namespace lintel
