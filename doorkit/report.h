// SPDX-License-Identifier: MIT
// Telling the sysop what went wrong: every failure that loses or refuses
// data (a file that could not be locked, written or renamed, a damaged
// table repaired, a planted symlink, a start that failed) goes to syslog
// and, once the kit runs, onto the sysop's screen. Never to the caller.
#pragma once

#include <cstdint>

namespace lintel {

// Report one problem: syslog (LOG_USER, the program's name as ident) and the
// sysop's screen. The text names the file, the error and what was done.
void report_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The last problem reported ("" when none), for the sysop's screen and tests.
const char* last_problem();
// How many problems have been reported: the status line takes each new one
// on its next pass, and nothing here calls up to it.
uint32_t problem_count();

void reset_report_state();

}  // namespace lintel
