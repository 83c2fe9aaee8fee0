// SPDX-License-Identifier: MIT
// The sysop's status line (statusline.cpp): the page shown, its periodic
// refresh, and saving the door's cursor around drawing on rows 24-25.
#pragma once

#include <cstdint>

namespace lintel {

// The page on show (0 before the first).
extern uint8_t status_line;
// The page the sysop's key shows (from key_status), 0 when it is no page key.
uint8_t status_page_for_key(uint16_t key);
// Keep the changing fields of the page on show current (and show a problem
// reported since the last look).
void refresh_statusline();
// A problem reported since the status line last looked: over row 24 for
// its minute where the console has no row of its own below the screen.
// Each kernel pass looks.
void show_new_problem();
// Save and put back the local screen's window, attribute and cursor.
void store_cursor();
void restore_cursor();

// For tests.
void reset_statusline_state();

}  // namespace lintel
