// SPDX-License-Identifier: MIT
// Input: the operations that read the key queue (keyqueue.cpp) the kernel
// fills from both keyboards.
#include "kernel.h"
#include "keyqueue.h"
#include "lintel.h"
#include "platform.h"
#include "startup.h"

using namespace lintel;

int16_t ln_get_key(int16_t wait) {
    if (!inited) ln_init();
    for (;;) {
        ln_kernal();
        if (!buffer_empty()) return get_char();
        if (!wait) return 0;
        giveup_slice();
    }
}

void ln_clear_keybuffer() {
    clear_buffer();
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
