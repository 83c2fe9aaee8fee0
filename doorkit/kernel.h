// SPDX-License-Identifier: MIT
// The kernel (kernel.cpp): the timers and flags other kit files read or
// restart, and the kit's clock and idle wait.
#pragma once

#include <cstdint>

namespace lintel {

// Ticks of the caller's last key (inactivity), of the last minute charged
// to the time limit and of the last status-line refresh.
extern int32_t last_activity;
extern int32_t last_minute;
extern int32_t last_statup;
// Chat is on (the chat key toggles it; Esc ends it).
extern uint8_t in_chat;
// 1 when the last key came from the sysop's keyboard, 0 from the caller.
extern uint8_t sysop_key;
// The last stop ('s') or pause ('p') key seen, for the file display.
extern char _last_control_key;
// Idle time for the rest of the system: sleeps until input comes or the
// kernel's next deadline (kernel_due_ms).
void giveup_slice();
// A kernel pass is running (nested passes return at once; output that
// waits inside one must not wait for input).
extern uint8_t kernal_active;
// The kit's clock: 18.2 ticks a second from a monotonic source.
int32_t now_ticks();

// For tests.
extern uint8_t warned;
void reset_kernel_state();

}  // namespace lintel
