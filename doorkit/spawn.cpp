// SPDX-License-Identifier: MIT
// Running another program in the middle of a call (the sysop's shell key
// is the kernel's). ln_spawn hands the local terminal to the program and then puts the
// door back exactly as it was: the whole local screen with its status line,
// the window, colour and cursor, the working directory; the inactivity
// timer starts afresh and whatever the caller typed meanwhile is dropped.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel.h"
#include "lintel.h"
#include "platform.h"
#include "startup.h"
#include "statusline.h"
#include "textscreen.h"

namespace lintel {

namespace {

constexpr size_t kCommandMax = 123;

// The whole local screen, character and attribute per cell, row by row.
uint8_t screen_buffer[txt::kCols * txt::kRows * 2];
char saved_directory[PATH_MAX];

// The command through /bin/sh, the way system() runs it, with the sysop's
// terminal in its normal mode meanwhile. True when it ran and exited 0.
bool run_command(const char* command) {
    drain_output();  // the program may write to the caller's line too
    std::fflush(nullptr);
    SysopConsole* console = platform().console;
    if (console) console->suspend();
    const int status = std::system(command);
    if (console) console->resume();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

}  // namespace lintel

using namespace lintel;

int ln_spawn(const char* command) {
    if (!inited) ln_init();
    store_cursor();
    txt::window(1, 1, txt::kCols, txt::kRows);
    txt::gettext(1, 1, txt::kCols, txt::kRows, screen_buffer);
    txt::textattr(0x07);
    txt::clrscr();

    const bool have_directory = ::getcwd(saved_directory, sizeof saved_directory) != nullptr;

    // A null or empty command has nothing to run; an overlong one is refused.
    bool ok = false;
    if (command && *command && std::strlen(command) <= kCommandMax) ok = run_command(command);

    note_activity();
    txt::puttext(1, 1, txt::kCols, txt::kRows, screen_buffer);
    restore_cursor();
    flush_all();  // redraw the sysop's screen now, not at the next pass
    ln_clear_keybuffer();

    // If the directory has gone meanwhile, the door stays wherever it is.
    if (have_directory) {
        [[maybe_unused]] const int rc = ::chdir(saved_directory);
    }
    return ok ? 1 : 0;
}
