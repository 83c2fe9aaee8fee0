// SPDX-License-Identifier: MIT
// What a running door and a sysop monitor say to each other over the door's
// Unix-domain socket. Every message is a type byte, a 16-bit little-endian
// payload length and the payload.
//
//   door -> monitor   'H' hello: "key=value\n" lines (node, caller, minutes, pid)
//                     'F' frame: cursor column and row, then runs of changed
//                         cells: row, column, count, count x (char, attr)
//                     'B' the door rang its bell
//                     'R' role: 1 = this monitor's keys are taken, 0 = watching
//                     'X' refused: 32-bit count of this monitor's keys the
//                         door had no room for (never applied)
//   monitor -> door   'A' attach: start sending frames (a lister never does)
//                     'K' key: a 16-bit BIOS key code, taken as a local key
//
// Pure encoding and decoding only; sockets live in the console and the
// monitor program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "textscreen.h"

namespace lintel::monitor {

// The socket's name in a node directory.
constexpr const char* kSocketName = "lintel.sock";

enum : uint8_t {
    kHello = 'H',
    kFrame = 'F',
    kBell = 'B',
    kRole = 'R',
    kRefused = 'X',
    kAttach = 'A',
    kKey = 'K',
};

constexpr size_t kHeaderSize = 3;
// Room enough for any frame: every cell plus a run header per row.
constexpr size_t kMaxFrame = kHeaderSize + 2 + txt::kRows * (3 * 27 + 2 * txt::kCols);

// A whole message into out; returns its size, 0 when it does not fit.
size_t put_message(uint8_t* out, size_t room, uint8_t type, const void* payload, size_t length);

// The frame message that turns `prev` into `next` (every cell when prev is
// nullptr); runs close over gaps of two cells or less. Returns its size, or
// 0 when nothing differs (cursor included) and prev was given.
size_t encode_frame(const txt::Cell (*prev)[txt::kCols], int prev_x, int prev_y, const txt::Screen& next, uint8_t* out,
                    size_t room);

struct Message {
    uint8_t type;
    const uint8_t* payload;
    size_t length;
};

// The first whole message in bytes; returns the bytes it takes, 0 when it
// has not all arrived.
size_t next_message(const uint8_t* bytes, size_t n, Message& message);

// Apply a frame's payload to a screen; false (screen untouched past the
// fault) when it is malformed.
bool apply_frame(const uint8_t* payload, size_t length, txt::Screen& screen);

// The value of one "key=value" line of a hello, "" when absent.
std::string hello_field(const std::string& hello, const std::string& key);

}  // namespace lintel::monitor
