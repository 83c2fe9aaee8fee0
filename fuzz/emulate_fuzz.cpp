// SPDX-License-Identifier: MIT
// libFuzzer target for the terminal emulation. The first byte picks the
// caller's mode (bit 0 ANSI, bit 1 AVATAR) and whether a box is drawn at the
// end (bit 2, from the last four bytes); every other byte goes through
// ln_emulate. Whatever the bytes, the cursor must stay inside the door
// window and the window itself must not move; ASan and UBSan watch every
// buffer. The caller's text fields are filled to the brim, unterminated,
// so the display codes must not read past them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_platform.h"

namespace {

// The local screen is still the door's: window rows 1-23, cursor inside it.
void check_screen() {
    const txt::Screen& s = txt::screen();
    if (s.win_left != 1 || s.win_top != 1 || s.win_right != 80 || s.win_bottom != 23) std::abort();
    if (s.cur_x < s.win_left || s.cur_x > s.win_right || s.cur_y < s.win_top || s.cur_y > s.win_bottom) std::abort();
}

void fill_caller_fields() {
    ln_control_t& c = ln_control;
    std::memset(c.user_name, 'N', sizeof c.user_name);
    std::memset(c.user_location, 'L', sizeof c.user_location);
    std::memset(c.user_handle, 'H', sizeof c.user_handle);
    std::memset(c.system_last_caller, 'C', sizeof c.system_last_caller);
    std::memset(c.event_starttime, '9', sizeof c.event_starttime);
    c.user_time_used = 65535;
    c.user_flags[2] = -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    lintel::FakePlatform fp;
    const uint8_t mode = data[0];
    fp.start_remote(38400, mode & 1, mode & 2);
    ln_control.user_timelimit = 60;
    fill_caller_fields();
    try {
        for (size_t i = 1; i < size; ++i) {
            ln_emulate(data[i]);
            check_screen();
        }
        if ((mode & 4) && size >= 5) {
            const auto arg = [&](size_t from_end) {
                return static_cast<int16_t>(static_cast<int8_t>(data[size - from_end]));
            };
            ln_draw_box(arg(4), arg(3), arg(2), arg(1));
            check_screen();
        }
    } catch (const lintel::ExitCalled&) {
        // 0x0B "X" hangs up: the door would end here.
    }
    return 0;
}
