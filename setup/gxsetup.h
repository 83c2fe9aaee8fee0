// SPDX-License-Identifier: MIT
// The setup utility: menu, configuration dialog, timed display, closing.
//
// Everything is drawn on the local text screen (txt::); keys and waits go
// through a SetupHost, so tests run the whole utility on a scripted host
// with no terminal and no sleeping, and the program runs it on the sysop's
// terminal console.
#pragma once

#include <cstdint>

namespace gxsetup {

// Where the utility's keys come from and how it waits.
class SetupHost {
public:
    virtual ~SetupHost() = default;
    // The next key as a BIOS code (scan code high, character low); blocks.
    virtual uint16_t next_key() = 0;
    // Show the screen as it is and wait this long.
    virtual void delay_ms(int milliseconds) = 0;
};

// Key codes getkey() gives for the menu's keys (256 + scan code).
constexpr int kKeyF1 = 315;
constexpr int kKeyF3 = 317;
constexpr int kKeyF10 = 324;

// The settings file, in the current directory.
constexpr const char* kSettingsFile = "GORVEX.CFG";

// One key without echo: its character, or 256 + scan code for a key without one.
int getkey();
void draw_menu();
// The whole screen into the save buffer (cursor first moved to 42,11), and back.
void save_screen();
void restore_screen();
void config_dialog(SetupHost& host);
void timed_display(SetupHost& host);
void closing_screen(SetupHost& host);

// The whole utility on a host: returns the exit code.
int run_setup(SetupHost& host);

}  // namespace gxsetup

// The program: checks the terminal, then runs the utility on it.
int gxsetup_main();
