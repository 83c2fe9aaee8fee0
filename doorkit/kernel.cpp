// SPDX-License-Identifier: MIT
// The kernel: the kit's heartbeat, run from inside every input and output
// call. One pass watches the hang-up signal and the carrier, the caller's
// idleness and time limit, carries out the sysop's local keys and the
// program's hot keys, keeps the status line current and moves the bytes the
// caller sent into the key queue. Any check may end the call via ln_exit.
//
// Owns the kernel's timers and flags, ln_kernal, ln_carrier, giveup_slice
// and kernel_due_ms, the one place that knows when the next pass is due.
// The timers are written here alone; start-up, chat and a spawned program
// move them through the verbs in kernel.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chat.h"
#include "deadline.h"
#include "kernel.h"
#include "keyqueue.h"
#include "lintel.h"
#include "output.h"
#include "platform.h"
#include "statusline.h"

namespace lintel {

uint8_t kernal_active;
uint8_t in_chat;
uint8_t sysop_key;
char _last_control_key;

namespace {

// What the kernel keeps from one pass to the next: its timers, in ticks of
// the kit's clock, and what a pass leaves for the next.
struct KernelState {
    int32_t last_activity = 0;  // the last key from either keyboard
    int32_t last_minute = 0;    // the start of the minute of the time limit now running
    int32_t last_statup = 0;    // the last periodic status-line refresh
    uint8_t warned = 0;         // the inactivity warning shown for this idle period
    // ln_status_on at the end of the last pass: ln_init always turns the
    // status line on and draws page 1, so a pass sees no change until the
    // program switches it.
    uint8_t last_status = 1;
    uint16_t last_local_key = 0;  // the key code last read from the local keyboard
    char warning_text[80] = {};   // the time warning, formatted
    // A pass left local keys in the console (after a hot key, or with no
    // room in the key queue): the next pass is due at once, not at the next
    // timer.
    bool local_keys_left = false;
};

KernelState state;

// Ticks of the periods the kernel measures.
constexpr int32_t kTicksPerSecond = 18;
constexpr int32_t kWarningLead = 90;
constexpr int32_t kTicksPerMinute = 1092;
constexpr int32_t kStatusRefresh = 100;

// Keys that reach the queue as 0 followed by their scan code.
constexpr uint16_t kTwoByteKeys[] = {0x0F00, 0x4700, 0x4B00, 0x4D00, 0x4F00, 0x5200, 0x5300};

// start + period < now, as signed 32-bit numbers that wrap rather than
// overflow (the sum is formed unsigned and read back as signed).
bool period_passed(int32_t start, int32_t period, int32_t now) {
    auto end = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(period));
    return end < now;
}

// Record a stop or pause key for the file display.
void note_control_key(uint8_t ch) {
    switch (ch) {
    case 0x03:
    case 0x0B:
    case 'S':
    case 's': _last_control_key = 's'; break;
    case 'P':
    case 'p': _last_control_key = 'p'; break;
    default: break;
    }
}

// Clears the guard however the pass is left, including an exit seam that
// throws (the tests' FakeExit) or an ln_exit that returns (ln_noexit).
struct PassGuard {
    PassGuard() { kernal_active = 1; }
    ~PassGuard() { kernal_active = 0; }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;
};

// A key that no sysop function took: a hot key (true), or bytes for the queue.
bool ordinary_local_key(uint16_t key) {
    int count = ln_control.ln_num_keys;
    if (count > 16) count = 16;
    for (int i = 0; i < count; ++i) {
        if (static_cast<uint16_t>(ln_control.ln_hot_key[i]) == key) {
            ln_control.ln_last_hot = static_cast<int16_t>(key);
            return true;
        }
    }
    for (uint16_t two_byte : kTwoByteKeys) {
        if (key == two_byte) {
            add_to_buffer(0);
            add_to_buffer(static_cast<uint8_t>(key >> 8));
            sysop_key = 1;
            return false;
        }
    }
    auto ch = static_cast<uint8_t>(key & 0xFF);
    add_to_buffer(ch);
    note_control_key(ch);
    sysop_key = 1;
    return false;
}

enum class KeyResult { carry_on, refresh_now, call_ended, hot_key };

KeyResult hang_up(uint16_t) {
    ln_exit(2, 1);
    return KeyResult::call_ended;
}

// The caller goes back to the BBS.
KeyResult drop_to_bbs(uint16_t) {
    ln_exit(5, 0);
    return KeyResult::call_ended;
}

}  // namespace

// The shell key's sequence, run with the kernel's guard set: the command
// processor named by COMSPEC, else by SHELL; neither runs nothing.
void sysop_shell() {
    if (ln_control.ln_cbefore_shell) ln_control.ln_cbefore_shell();
    display_text(ln_control.ln_before_shell);
    const char* command = std::getenv("COMSPEC");
    if (!command || !*command) command = std::getenv("SHELL");
    ln_spawn(command);
    display_text(ln_control.ln_after_shell);
    if (ln_control.ln_cafter_shell) ln_control.ln_cafter_shell();
}

namespace {

KeyResult dos_shell(uint16_t) {
    sysop_shell();
    return KeyResult::carry_on;
}

// The chat key starts chat, or ends the one running.
KeyResult chat_key(uint16_t) {
    if (in_chat) {
        in_chat = 0;
    } else {
        // Chat's own input and output run full kernel passes, which is
        // how the chat key and Esc come back here to end it.
        kernal_active = 0;
        in_chat = 1;
        chat();
        kernal_active = 1;
    }
    return KeyResult::carry_on;
}

KeyResult toggle_sysop_next(uint16_t) {
    ln_control.sysop_next = ln_control.sysop_next ? 0 : 1;
    return KeyResult::refresh_now;
}

bool chat_running_and_esc(uint16_t key) { return (key & 0xFF) == 0x1B && in_chat; }

KeyResult end_chat(uint16_t) {
    in_chat = 0;
    return KeyResult::carry_on;
}

KeyResult lock_out(uint16_t) {
    ln_control.user_security = 0;
    ln_exit(2, 1);
    return KeyResult::call_ended;
}

bool is_status_key(uint16_t key) { return status_page_for_key(key) != 0; }

// A status key for the page already shown, or while the status line is
// off, is consumed all the same.
KeyResult show_status_page(uint16_t key) {
    const uint8_t page = status_page_for_key(key);
    if (status_line != page && ln_control.ln_status_on) ln_set_statusline(page);
    return KeyResult::carry_on;
}

KeyResult toggle_keyboard(uint16_t) {
    ln_control.ln_user_keyboard_on = ln_control.ln_user_keyboard_on ? 0 : 1;
    return KeyResult::refresh_now;
}

bool below_a_day(uint16_t) { return ln_control.user_timelimit < 1440; }

KeyResult more_time(uint16_t) {
    --ln_control.user_time_used;
    ++ln_control.user_timelimit;
    return KeyResult::refresh_now;
}

bool time_left(uint16_t) { return ln_control.user_timelimit > 0; }

KeyResult less_time(uint16_t) {
    ++ln_control.user_time_used;
    --ln_control.user_timelimit;
    return KeyResult::refresh_now;
}

// The sysop's keys in the order they are tried: the first row whose key
// (when it names one) and condition (when it has one) hold takes the key.
struct SysopKey {
    uint16_t ln_control_t::*key;      // the key's field; nullptr: the condition alone
    bool (*condition)(uint16_t key);  // nullptr: none
    KeyResult (*action)(uint16_t key);
};

constexpr SysopKey kSysopKeys[] = {
    {&ln_control_t::key_hangup, nullptr, hang_up},
    {&ln_control_t::key_drop2bbs, nullptr, drop_to_bbs},
    {&ln_control_t::key_dosshell, nullptr, dos_shell},
    {&ln_control_t::key_chat, nullptr, chat_key},
    {&ln_control_t::key_sysopnext, nullptr, toggle_sysop_next},
    {nullptr, chat_running_and_esc, end_chat},
    {&ln_control_t::key_lockout, nullptr, lock_out},
    {nullptr, is_status_key, show_status_page},  // key_status, its eight entries in order
    {&ln_control_t::key_keyboardoff, nullptr, toggle_keyboard},
    {&ln_control_t::key_moretime, below_a_day, more_time},
    {&ln_control_t::key_lesstime, time_left, less_time},
};

// Step 5: one local key through the sysop functions, first match wins; a
// key no row takes is an ordinary key.
KeyResult local_key(uint16_t key) {
    for (const SysopKey& row : kSysopKeys) {
        if (row.key && ln_control.*row.key != key) continue;
        if (row.condition && !row.condition(key)) continue;
        return row.action(key);
    }
    return ordinary_local_key(key) ? KeyResult::hot_key : KeyResult::carry_on;
}

}  // namespace

// Back to program start, for tests.
void reset_kernel_state() {
    kernal_active = in_chat = sysop_key = 0;
    _last_control_key = 0;
    state = KernelState{};
}

KernelTimes kernel_times() { return {state.last_activity, state.last_minute, state.last_statup, state.warned != 0}; }

// The kit's clock: 18.2 ticks a second from a monotonic source.
int32_t now_ticks() { return clock().ticks(); }

void restart_timers() { state.last_activity = state.last_minute = state.last_statup = now_ticks(); }

void note_activity() { state.last_activity = now_ticks(); }

void restart_minute() { state.last_minute = now_ticks(); }

int kernel_due_ms() {
    const ln_control_t& c = ln_control;
    const int32_t now = now_ticks();
    constexpr int64_t kNever = INT64_MAX;
    int64_t due = kNever;  // ticks from now
    // Ticks until start + period < now first holds (0: it does already).
    auto passes = [now](int32_t start, int32_t period) -> int64_t {
        if (period_passed(start, period, now)) return 0;
        const auto end = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(period));
        return static_cast<int64_t>(end) + 1 - now;
    };
    auto consider = [&due](int64_t ticks) {
        if (ticks < due) due = ticks;
    };

    if (hangup_signalled()) consider(0);
    // Local keys the last pass left: the next one takes them.
    if (state.local_keys_left && buffer_room() >= 2) consider(0);

    // Inactivity: the warning once, then the time-out.
    if (c.ln_inactivity != 0) {
        const auto limit = static_cast<int16_t>(static_cast<int32_t>(c.ln_inactivity) * kTicksPerSecond);
        const int64_t timeout = passes(state.last_activity, limit);
        const int64_t warning = passes(state.last_activity, static_cast<int32_t>(limit) - kWarningLead);
        if (timeout == 0) consider(0);
        else if (warning == 0) consider(state.warned ? timeout : 0);
        else consider(warning);
    }

    // The time limit's next minute, counted (and shown) even when not enforced.
    consider(passes(state.last_minute, kTicksPerMinute));
    if (c.user_timelimit <= 0 && !(c.ln_disable & 0x04)) consider(0);

    // The status line: switched on or off, or a refresh that would show
    // something new (page 1's fields, page 4's clock), never sooner than
    // the refresh period allows.
    if (state.last_status != static_cast<uint8_t>(c.ln_status_on)) consider(0);
    const int64_t change_s = status_change_in_s(clock().unix_time());
    if (change_s >= 0) {
        const int64_t refresh = passes(state.last_statup, kStatusRefresh);
        const int64_t change = (change_s * 182 + 9) / 10;  // seconds to ticks, rounded up
        consider(refresh > change ? refresh : change);
    }

    // A problem reported since the last pass is shown at once; one over the
    // status line gives the page back after its minute, at a refresh.
    if (problem_not_yet_shown()) consider(0);
    if (const int64_t problem = problem_ends_in_ticks(now); problem >= 0) {
        const int64_t refresh = passes(state.last_statup, kStatusRefresh);
        consider(refresh > problem ? refresh : problem);
    }

    int64_t ms = due == kNever ? -1 : clock().ms_until(static_cast<int32_t>(now + due), now);
    auto consider_ms = [&ms](int other) {
        if (other >= 0 && (ms < 0 || other < ms)) ms = other;
    };
    // The line's own: a carrier-detect wire to look at, output that waits.
    if (c.baud != 0 && platform().serial) consider_ms(platform().serial->due_in_ms(!(c.ln_disable & 0x02)));
    // The console's own: a monitor connection whose attach wait ends.
    if (platform().console) consider_ms(platform().console->due_in_ms());
    // Called just after a pass: what is still due now, that pass could not
    // do (an ln_exit that returned under ln_noexit). Look again a tick
    // later rather than spin.
    if (ms == 0) ms = 55;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

// Idle time for the rest of the system: sleep until input may be ready or
// the kernel has something to do.
void giveup_slice() { idle_wait(kernel_due_ms(), true); }

}  // namespace lintel

using namespace lintel;

// Carrier-detect bit of the line: 80h while the caller is there, 0 locally.
int ln_carrier() {
    if (ln_control.baud == 0) return 0;
    SerialLine* line = platform().serial;
    return line && line->status().carrier ? 0x80 : 0;
}

int64_t ln_unix_time() { return lintel::clock().unix_time(); }

// One pass of the heartbeat; nested calls return at once.
void ln_kernal() {
    if (kernal_active) return;
    PassGuard guard;
    ln_control_t& c = ln_control;
    Platform& p = platform();

    // Carrier (and the BBS or the sysop's terminal going away).
    if (hangup_signalled()) {
        ln_exit(1, 0);
        return;
    }
    if (c.baud != 0 && !(c.ln_disable & 0x02) && p.serial && !p.serial->status().carrier) {
        ln_exit(1, 0);
        return;
    }

    // Inactivity. The product is formed in 16 signed bits on purpose: a
    // limit above 1820 seconds wraps negative and ends the call at once.
    {
        const int32_t now = now_ticks();
        const auto limit = static_cast<int16_t>(static_cast<int32_t>(c.ln_inactivity) * kTicksPerSecond);
        if (period_passed(state.last_activity, limit, now)) {
            if (c.ln_inactivity != 0) {
                display_text(c.ln_inactivity_timeout);
                ln_exit(4, 1);
                return;
            }
        } else if (period_passed(state.last_activity, static_cast<int32_t>(limit) - kWarningLead, now)) {
            if (!state.warned && c.ln_inactivity != 0) {
                display_text(c.ln_inactivity_warning);
                state.warned = 1;
            }
        } else {
            state.warned = 0;
        }
    }

    // One minute of the time limit at most per pass, measured from now so
    // a long gap is not charged twice.
    {
        const int32_t now = now_ticks();
        if (period_passed(state.last_minute, kTicksPerMinute, now)) {
            state.last_minute = now;
            --c.user_timelimit;
            if (c.user_timelimit <= 3 && !(c.ln_disable & 0x04) && c.ln_time_warning) {
                std::snprintf(state.warning_text, sizeof state.warning_text, c.ln_time_warning, c.user_timelimit);
                ln_disp_str(state.warning_text);
            }
        }
    }

    // The sysop's local keyboard: every key waiting, in order, so that a
    // burst (a monitor's, a pasted one) is all applied before the door
    // sleeps again. Two stops leave the rest waiting in the console for the
    // next pass, due at once: a hot key, so the program sees each one, and
    // a key queue with no room for the next key's bytes, which then waits
    // until the program has read some rather than being lost.
    bool refresh_now = false;
    state.local_keys_left = false;
    while (p.console && p.console->key_waiting()) {
        if (buffer_room() < 2) {
            state.local_keys_left = true;
            break;
        }
        state.last_local_key = p.console->read_key();
        state.last_activity = now_ticks();
        const KeyResult result = local_key(state.last_local_key);
        if (result == KeyResult::call_ended) return;
        if (result == KeyResult::refresh_now) refresh_now = true;
        if (result == KeyResult::hot_key) {
            state.local_keys_left = p.console->key_waiting();
            break;
        }
    }

    // The status line switched on or off since the last pass.
    if (!refresh_now && state.last_status != static_cast<uint8_t>(c.ln_status_on)) {
        ln_set_statusline(1);
        state.last_status = static_cast<uint8_t>(c.ln_status_on);
    }

    // Periodic refresh of the changing fields.
    {
        const int32_t now = now_ticks();
        if (refresh_now || period_passed(state.last_statup, kStatusRefresh, now)) {
            state.last_statup = now;
            refresh_statusline();
        }
    }
    // A problem reported since the last pass, shown now rather than at the
    // next refresh.
    show_new_problem();

    // Everything the caller has sent so far.
    if (c.baud != 0 && p.serial) {
        while (p.serial->status().data_waiting) {
            state.last_activity = now_ticks();
            uint8_t ch = p.serial->receive();
            if (c.ln_user_keyboard_on) {
                add_to_buffer(ch);
                note_control_key(ch);
                sysop_key = 0;
            }
        }
    }

    // Time used up.
    if (c.user_timelimit <= 0 && !(c.ln_disable & 0x04)) {
        display_text(c.ln_no_time);
        ln_exit(3, 0);
        return;
    }

    pass_done();
}
