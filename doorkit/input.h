// SPDX-License-Identifier: MIT
// The key queue (input.cpp): 64 bytes the kernel fills from both keyboards.
#pragma once

#include <cstdint>

namespace lintel {

// Head (next free) and tail (next to read); equal when empty.
extern uint16_t b_head;
extern uint16_t b_tail;
// Queue one byte; lost when the queue is full.
void add_to_buffer(uint8_t ch);

// For tests.
int16_t get_char();
void reset_input_state();

}  // namespace lintel
