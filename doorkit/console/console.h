// SPDX-License-Identifier: MIT
// Sysop console: shows the local text screen on a terminal and reads the
// sysop's keys as 16-bit BIOS codes (scan code high, character low).
//
// Backends: a terminal through ncursesw, headless (no terminal: the screen
// is kept but shown nowhere, and there are no local keys), and a fake for
// tests that records what was shown and injects keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "textscreen.h"

namespace lintel {

class SysopConsole {
public:
    virtual ~SysopConsole() = default;
    // True when a key is waiting; never blocks.
    virtual bool key_waiting() = 0;
    // The next key; only called after key_waiting() said yes.
    virtual uint16_t read_key() = 0;
    // Bring the terminal up to date with the screen (only changed cells).
    virtual void present(const txt::Screen& screen) = 0;
    // Descriptor that becomes readable when a key may be waiting, or -1.
    virtual int wait_fd() const { return -1; }
    // Milliseconds until the console has something timed to do of its own
    // (done by key_waiting), -1 for nothing: the kernel's wait ends by then.
    virtual int due_in_ms() const { return -1; }
    // Give the terminal back in its normal mode (a shell runs) and take it
    // again afterwards, redrawing everything.
    virtual void suspend() {}
    virtual void resume() {}
    virtual void bell() {}
    // True once the sysop's terminal has gone away (EIO, hang-up).
    virtual bool lost() const { return false; }
    // Restore the terminal for good (program end, signals).
    virtual void shutdown() {}
    // True when the screen is shown nowhere (no terminal).
    virtual bool headless() const { return false; }
    // Columns and rows of the terminal, 0 when headless.
    virtual int columns() const { return 0; }
    virtual int rows() const { return 0; }
    // A line of the console's own below the 25 rows of the screen, shown
    // when the terminal has a 26th row (the monitor's status line).
    virtual void set_footer(const char* /*text*/) {}
};

// Console on the terminal of standard input/output (ncursesw), or nullptr
// when there is no usable terminal.
std::unique_ptr<SysopConsole> make_terminal_console();
// The same on a terminal given by its descriptors (a pty in tests); the
// descriptors stay the caller's.
std::unique_ptr<SysopConsole> make_terminal_console_on(int in_fd, int out_fd);
std::unique_ptr<SysopConsole> make_headless_console();

// The console with a sysop monitor socket at socket_path added: monitors
// that connect there (the same user or root only) watch the screen and type
// local keys. `describe` gives the hello lines a monitor's listing shows.
// Returns the console unchanged when the socket cannot be made, or when a
// live door already answers there. `allow_key`, when given, vets each key a
// monitor types (false drops it).
std::unique_ptr<SysopConsole> make_monitored_console(std::unique_ptr<SysopConsole> inner,
                                                     const std::string& socket_path,
                                                     std::function<std::string()> describe,
                                                     std::function<bool(uint16_t)> allow_key = nullptr);

// A blocking key read for programs without a kernel (the setup utility):
// presents the screen and waits for the next key; 0 when no key can ever
// come (headless, or the terminal has gone).
uint16_t wait_key(SysopConsole& console);

}  // namespace lintel
