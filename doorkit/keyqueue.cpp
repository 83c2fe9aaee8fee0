// SPDX-License-Identifier: MIT
// The key queue: a ring of 64 bytes. The kernel is its one producer, the
// input operations and chat its consumers; nothing else sees its indices.
//
// Owns the queue's record.
#include "keyqueue.h"

namespace lintel {

namespace {

constexpr uint16_t kSize = 64;

struct KeyQueue {
    uint8_t input_buffer[kSize] = {};  // the ring
    uint16_t b_head = 0;               // the next free slot
    uint16_t b_tail = 0;               // the next byte to read; equal to b_head when empty
};

KeyQueue queue;

}  // namespace

void reset_keyqueue_state() { queue = KeyQueue{}; }

void add_to_buffer(uint8_t ch) {
    const auto next = static_cast<uint16_t>((queue.b_head + 1) % kSize);
    if (next == queue.b_tail) return;  // full: the byte is lost
    queue.input_buffer[queue.b_head] = ch;
    queue.b_head = next;
}

int16_t get_char() {
    if (buffer_empty()) return 0;
    const uint8_t ch = queue.input_buffer[queue.b_tail];
    queue.b_tail = static_cast<uint16_t>((queue.b_tail + 1) % kSize);
    return ch;
}

bool buffer_empty() { return queue.b_head == queue.b_tail; }

void clear_buffer() { queue.b_head = queue.b_tail = 0; }

int buffer_room() { return kSize - 1 - (queue.b_head + kSize - queue.b_tail) % kSize; }

}  // namespace lintel
