// SPDX-License-Identifier: MIT
// Input: the 64-byte key queue that the kernel fills from both keyboards,
// and the operations that empty it.
#include "input.h"
#include "kernel.h"
#include "lintel.h"
#include "platform.h"
#include "startup.h"

namespace lintel {

namespace {
uint8_t input_buffer[64];
}  // namespace
uint16_t b_head;
uint16_t b_tail;

void reset_input_state() { b_head = b_tail = 0; }

void add_to_buffer(uint8_t ch) {
    uint16_t next = static_cast<uint16_t>((b_head + 1) % 64);
    if (next == b_tail) return;  // full: the byte is lost
    input_buffer[b_head] = ch;
    b_head = next;
}

int16_t get_char() {
    if (b_head == b_tail) return 0;
    uint8_t ch = input_buffer[b_tail];
    b_tail = static_cast<uint16_t>((b_tail + 1) % 64);
    return ch;
}

}  // namespace lintel

using namespace lintel;

int16_t ln_get_key(int16_t wait) {
    if (!inited) ln_init();
    for (;;) {
        ln_kernal();
        if (b_head != b_tail) return get_char();
        if (!wait) return 0;
        giveup_slice();
    }
}

void ln_clear_keybuffer() {
    b_head = b_tail = 0;
    if (!inited) ln_init();
    if (ln_control.baud != 0) {
        if (SerialLine* line = platform().serial) line->purge_input();
    }
    ln_kernal();
}

void ln_input_str(char* buffer, int16_t max_len, uint8_t min_char, uint8_t max_char) {
    int16_t position = 0;
    if (!inited) ln_init();
    for (;;) {
        uint8_t key = static_cast<uint8_t>(ln_get_key(1));
        if (key == '\r') {
            buffer[position] = '\0';
            ln_disp_str("\n\r");
            return;
        }
        if (key == '\b' && position > 0) {
            ln_disp_str("\b \b");
            --position;
            continue;
        }
        if (key >= min_char && key <= max_char && position < max_len) {
            const char echo[2] = {static_cast<char>(key), '\0'};
            ln_disp_str(echo);
            buffer[position++] = static_cast<char>(key);
        }
    }
}
