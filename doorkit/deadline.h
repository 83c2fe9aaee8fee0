// SPDX-License-Identifier: MIT
// When the kernel next has something to do by itself. Its waits sleep until
// then and no sooner: every timed behaviour of the kernel (inactivity, the
// time limit's minutes, the status line's refresh, the line's carrier wire
// and stalled output, the console's own such as a monitor's attach wait) is
// counted here, in kernel_due_ms, and nowhere else.
#pragma once

#include <cstdint>

namespace lintel {

class SerialLine;

// Milliseconds from now until the next kernel pass could change something
// without any input, or -1 when nothing timed is pending (kernel.cpp).
int kernel_due_ms();

// What the status line's periodic refresh would change on the page shown,
// at the wall-clock time given (seconds): 0 something now, a number of
// seconds until something would (page 4's clock), -1 nothing ever until the
// door itself changes a field (statusline.cpp).
int64_t status_change_in_s(int64_t unix_now);

// Ticks from now until a problem report shown over the status line has had
// its minute and the page comes back, -1 when none is shown (statusline.cpp).
int64_t problem_ends_in_ticks(int32_t now);
// A problem has been reported that the status line has not yet taken: the
// next pass shows it, so that pass is due now (statusline.cpp).
bool problem_not_yet_shown();

// The caller's line takes no more output for now (output.cpp). Keeps the
// kernel running, so the time limit, inactivity, the sysop's keys and a
// hang-up work while output waits, and sleeps until the line takes more,
// input comes or something is due. False once waiting is over for good
// (a hang-up): the bytes that do not fit are then dropped.
bool wait_for_line_room(SerialLine& line);

}  // namespace lintel
