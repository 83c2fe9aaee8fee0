// SPDX-License-Identifier: MIT
// The setup utility on the sysop's terminal: the sysop console shows the
// text screen and gives the keys, waits are real sleeps that keep the
// terminal drawn (a resize mid-wait redraws). Keys typed during a wait stay
// in the terminal's input until the menu reads them.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "console.h"
#include "gxsetup.h"
#include "textscreen.h"

namespace {

// The sysop's terminal went away: end the program.
struct TerminalGone {};

class TerminalHost final : public gxsetup::SetupHost {
public:
    explicit TerminalHost(lintel::SysopConsole& console) : console_(console) {}

    uint16_t next_key() override {
        uint16_t key = lintel::wait_key(console_);
        if (key == 0) throw TerminalGone{};
        return key;
    }

    void delay_ms(int milliseconds) override {
        console_.present(txt::screen());
        timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
        // A signal (a resize) cuts the sleep short: draw, then sleep the rest.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) console_.present(txt::screen());
    }

private:
    lintel::SysopConsole& console_;
};

}  // namespace

int gxsetup_main() {
    std::unique_ptr<lintel::SysopConsole> console = lintel::make_terminal_console();
    if (!console) {
        std::fprintf(stderr, "gxsetup: run me on a terminal (standard input and output must be a terminal).\n");
        return 1;
    }
    if (console->columns() < txt::kCols || console->rows() < txt::kRows) {
        int cols = console->columns();
        int rows = console->rows();
        console->shutdown();
        std::fprintf(stderr,
                     "gxsetup: this terminal is %d columns by %d rows; gxsetup needs at least 80 by 25. "
                     "Enlarge the window and run it again.\n",
                     cols, rows);
        return 1;
    }
    TerminalHost host(*console);
    int code = 1;
    try {
        code = gxsetup::run_setup(host);
        console->present(txt::screen());
    } catch (const TerminalGone&) {
        code = 1;
    }
    console->shutdown();
    return code;
}
