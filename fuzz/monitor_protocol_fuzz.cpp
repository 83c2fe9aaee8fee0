// SPDX-License-Identifier: MIT
// Fuzz target: bytes from the far end of a door's monitor socket, read as
// messages the way both ends read them: each frame applied to a screen,
// each hello's fields looked up. Whatever comes in, the readers stay in
// bounds and end, a message never runs past the bytes, and a cursor a frame
// sets lies on the screen. Then the screen the frames made, and its cells
// turned about, go through encode_frame and apply_frame: the far screen
// ends the same as the near one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor_protocol.h"

using namespace lintel;
using namespace lintel::monitor;

namespace {

bool same_screen(const txt::Screen& a, const txt::Screen& b) {
    if (a.cur_x != b.cur_x || a.cur_y != b.cur_y) return false;
    for (int y = 0; y < txt::kRows; ++y)
        for (int x = 0; x < txt::kCols; ++x)
            if (!(a.cells[y][x] == b.cells[y][x])) return false;
    return true;
}

// `next` sent to a monitor that shows `prev`: it must end showing `next`.
void frame_comes_through(const txt::Screen& prev, const txt::Screen& next) {
    static uint8_t out[kMaxFrame];
    const size_t n = encode_frame(prev.cells, prev.cur_x, prev.cur_y, next, out, sizeof out);
    static txt::Screen far;
    far = prev;
    if (n > 0) {
        Message m{};
        if (next_message(out, n, m) != n || m.type != kFrame) std::abort();
        if (!apply_frame(m.payload, m.length, far)) std::abort();
    }
    if (!same_screen(far, next)) std::abort();
    // Every cell, as a monitor that has just attached gets it.
    const size_t all = encode_frame(nullptr, 0, 0, next, out, sizeof out);
    Message m{};
    if (all == 0 || next_message(out, all, m) != all) std::abort();
    far = txt::Screen{};
    if (!apply_frame(m.payload, m.length, far) || !same_screen(far, next)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static txt::Screen screen;
    screen = txt::Screen{};
    screen.cur_x = screen.cur_y = 1;
    size_t at = 0;
    Message m{};
    while (size_t used = next_message(data + at, size - at, m)) {
        if (used > size - at || m.payload + m.length > data + size) std::abort();
        at += used;
        if (m.type == kFrame) {
            (void)apply_frame(m.payload, m.length, screen);
            if (screen.cur_x < 1 || screen.cur_x > txt::kCols || screen.cur_y < 1 || screen.cur_y > txt::kRows)
                std::abort();
        } else if (m.type == kHello) {
            const std::string hello(reinterpret_cast<const char*>(m.payload), m.length);
            for (const char* key : {"node", "caller", "minutes", "pid"}) {
                const std::string value = hello_field(hello, key);
                if (value.find('\n') != std::string::npos) std::abort();
            }
        }
    }
    static txt::Screen turned;
    turned = screen;
    for (int y = 0; y < txt::kRows; ++y)
        for (int x = 0; x < txt::kCols; ++x) turned.cells[y][x] = screen.cells[txt::kRows - 1 - y][txt::kCols - 1 - x];
    turned.cur_x = txt::kCols + 1 - screen.cur_x;
    turned.cur_y = txt::kRows + 1 - screen.cur_y;
    frame_comes_through(screen, turned);
    frame_comes_through(turned, screen);
    frame_comes_through(screen, screen);
    return 0;
}
