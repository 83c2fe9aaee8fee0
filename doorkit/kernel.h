// SPDX-License-Identifier: MIT
// The kernel (kernel.cpp): the flags other kit files share with it, the
// verbs that move its timers, and the kit's clock and idle wait.
#pragma once

#include <cstdint>

namespace lintel {

// All timers from now: the idle period, the minute of the time limit and
// the status line's refresh (start-up).
void restart_timers();
// A key or its equal now: the idle period starts afresh (a spawned program
// returning).
void note_activity();
// The minute of the time limit starts now, so the time meanwhile is not
// charged (chat, all the while it runs).
void restart_minute();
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

// For tests: the timers as they stand.
struct KernelTimes {
    int32_t last_activity;
    int32_t last_minute;
    int32_t last_statup;
    bool warned;
};
KernelTimes kernel_times();
// The shell key's texts, hooks and ln_spawn of the command processor.
void sysop_shell();
void reset_kernel_state();

}  // namespace lintel
