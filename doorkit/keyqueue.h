// SPDX-License-Identifier: MIT
// The key queue (keyqueue.cpp): 64 bytes the kernel fills from both
// keyboards and the input operations empty. It sits below the kernel and
// the input operations alike and calls neither.
#pragma once

#include <cstdint>

namespace lintel {

// Queue one byte; lost when the queue is full (63 bytes wait at most).
void add_to_buffer(uint8_t ch);
// The next byte, removed, or 0 when the queue is empty.
int16_t get_char();
// Nothing waits in the queue.
bool buffer_empty();
// Drop everything that waits.
void clear_buffer();
// Free bytes in the queue.
int buffer_room();

// For tests.
void reset_keyqueue_state();

}  // namespace lintel
