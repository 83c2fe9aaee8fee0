// SPDX-License-Identifier: MIT
// Encoding and decoding of the door <-> monitor messages.
#include "monitor_protocol.h"

#include <cstring>

namespace lintel::monitor {
namespace {

// Unchanged cells a run may swallow rather than start a new run.
constexpr int kMergeGap = 2;

}  // namespace

size_t put_message(uint8_t* out, size_t room, uint8_t type, const void* payload, size_t length) {
    if (length > 0xFFFF || room < kHeaderSize + length) return 0;
    out[0] = type;
    out[1] = static_cast<uint8_t>(length & 0xFF);
    out[2] = static_cast<uint8_t>(length >> 8);
    if (length) std::memcpy(out + kHeaderSize, payload, length);
    return kHeaderSize + length;
}

size_t encode_frame(const txt::Cell (*prev)[txt::kCols], int prev_x, int prev_y, const txt::Screen& next, uint8_t* out,
                    size_t room) {
    if (room < kMaxFrame) return 0;
    uint8_t* p = out + kHeaderSize;
    *p++ = static_cast<uint8_t>(next.cur_x);
    *p++ = static_cast<uint8_t>(next.cur_y);
    bool changed = !prev || prev_x != next.cur_x || prev_y != next.cur_y;
    for (int y = 0; y < txt::kRows; ++y) {
        int x = 0;
        while (x < txt::kCols) {
            if (prev && prev[y][x] == next.cells[y][x]) {
                ++x;
                continue;
            }
            // A run from x to its last changed cell, closing over short gaps.
            int end = x;
            int last = x;
            while (end + 1 < txt::kCols) {
                int probe = end + 1;
                if (!prev || !(prev[y][probe] == next.cells[y][probe])) {
                    last = end = probe;
                } else if (probe - last <= kMergeGap) {
                    end = probe;
                } else {
                    break;
                }
            }
            const int count = last - x + 1;
            *p++ = static_cast<uint8_t>(y + 1);
            *p++ = static_cast<uint8_t>(x + 1);
            *p++ = static_cast<uint8_t>(count);
            for (int i = 0; i < count; ++i) {
                *p++ = next.cells[y][x + i].ch;
                *p++ = next.cells[y][x + i].attr;
            }
            changed = true;
            x = last + 1;
        }
    }
    if (!changed) return 0;
    const size_t length = static_cast<size_t>(p - out) - kHeaderSize;
    out[0] = kFrame;
    out[1] = static_cast<uint8_t>(length & 0xFF);
    out[2] = static_cast<uint8_t>(length >> 8);
    return kHeaderSize + length;
}

size_t next_message(const uint8_t* bytes, size_t n, Message& message) {
    if (n < kHeaderSize) return 0;
    const size_t length = bytes[1] | static_cast<size_t>(bytes[2]) << 8;
    if (n < kHeaderSize + length) return 0;
    message = {bytes[0], bytes + kHeaderSize, length};
    return kHeaderSize + length;
}

bool apply_frame(const uint8_t* payload, size_t length, txt::Screen& screen) {
    if (length < 2) return false;
    const int cx = payload[0];
    const int cy = payload[1];
    size_t i = 2;
    while (i < length) {
        if (length - i < 3) return false;
        const int row = payload[i];
        const int col = payload[i + 1];
        const int count = payload[i + 2];
        i += 3;
        if (row < 1 || row > txt::kRows || col < 1 || count < 1 || col + count - 1 > txt::kCols) return false;
        if (length - i < static_cast<size_t>(count) * 2) return false;
        for (int k = 0; k < count; ++k) {
            screen.cells[row - 1][col - 1 + k] = txt::Cell{payload[i], payload[i + 1]};
            i += 2;
        }
    }
    if (cx >= 1 && cx <= txt::kCols && cy >= 1 && cy <= txt::kRows) {
        screen.cur_x = cx;
        screen.cur_y = cy;
    }
    return true;
}

std::string hello_field(const std::string& hello, const std::string& key) {
    size_t pos = 0;
    while (pos < hello.size()) {
        size_t end = hello.find('\n', pos);
        if (end == std::string::npos) end = hello.size();
        if (hello.compare(pos, key.size(), key) == 0 && pos + key.size() < end && hello[pos + key.size()] == '=')
            return hello.substr(pos + key.size() + 1, end - pos - key.size() - 1);
        pos = end + 1;
    }
    return "";
}

}  // namespace lintel::monitor
