// SPDX-License-Identifier: MIT
// The door <-> monitor messages: frames that carry exactly the changed
// cells and rebuild the screen, message framing under split delivery, and
// malformed frames refused without touching memory outside the screen.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "monitor_protocol.h"
#include "textscreen.h"

using namespace lintel::monitor;

namespace {

txt::Screen blank() { return txt::Screen{}; }

// Encode prev -> next, apply to a copy of prev, return the frame size.
size_t round_trip(const txt::Screen& prev, const txt::Screen& next, txt::Screen& rebuilt, bool whole = false) {
    std::vector<uint8_t> out(kMaxFrame);
    size_t n = encode_frame(whole ? nullptr : prev.cells, prev.cur_x, prev.cur_y, next, out.data(), out.size());
    rebuilt = prev;
    if (n == 0) return 0;
    Message msg{};
    EXPECT_EQ(next_message(out.data(), n, msg), n);
    EXPECT_EQ(msg.type, kFrame);
    EXPECT_TRUE(apply_frame(msg.payload, msg.length, rebuilt));
    return n;
}

TEST(MonitorFrames, WholeAndChangedCellsRebuildTheScreen) {
    std::mt19937 rng(7);
    txt::Screen prev = blank();
    for (int step = 0; step < 200; ++step) {
        txt::Screen next = prev;
        // A handful of changed cells, now and then a run or a whole row.
        int changes = 1 + static_cast<int>(rng() % (step % 10 == 0 ? 400 : 6));
        for (int i = 0; i < changes; ++i) {
            auto& c = next.cells[rng() % txt::kRows][rng() % txt::kCols];
            c.ch = static_cast<uint8_t>(rng());
            c.attr = static_cast<uint8_t>(rng());
        }
        next.cur_x = 1 + static_cast<int>(rng() % 80);
        next.cur_y = 1 + static_cast<int>(rng() % 25);
        txt::Screen rebuilt;
        round_trip(prev, next, rebuilt);
        ASSERT_TRUE(rebuilt == next) << "step " << step;
        txt::Screen whole;
        round_trip(blank(), next, whole, true);
        ASSERT_TRUE(whole == next) << "step " << step;
        prev = next;
    }
}

TEST(MonitorFrames, SizeFollowsTheChange) {
    txt::Screen prev = blank();
    txt::Screen rebuilt;
    EXPECT_EQ(round_trip(prev, prev, rebuilt), 0u);  // nothing changed, nothing sent

    txt::Screen moved = prev;
    moved.cur_x = 10;
    EXPECT_EQ(round_trip(prev, moved, rebuilt), kHeaderSize + 2);  // the cursor alone

    txt::Screen one = prev;
    one.cells[23][40] = {'X', 0x1F};
    EXPECT_EQ(round_trip(prev, one, rebuilt), kHeaderSize + 2 + 3 + 2);

    // Two changes three cells apart are one run; further apart, two.
    txt::Screen near = prev, far = prev;
    near.cells[0][0] = near.cells[0][3] = {'A', 7};
    far.cells[0][0] = far.cells[0][4] = {'A', 7};
    EXPECT_EQ(round_trip(prev, near, rebuilt), kHeaderSize + 2 + 3 + 4 * 2);
    EXPECT_EQ(round_trip(prev, far, rebuilt), kHeaderSize + 2 + 2 * (3 + 2));
    EXPECT_TRUE(rebuilt == far);

    EXPECT_EQ(round_trip(prev, prev, rebuilt, true), kHeaderSize + 2 + 25 * (3 + 160));
}

TEST(MonitorFrames, MalformedFramesAreRefused) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},                                // no cursor
        {1, 1, 0, 1, 1, 'x', 7},           // row 0
        {1, 1, 26, 1, 1, 'x', 7},          // row 26
        {1, 1, 1, 0, 1, 'x', 7},           // column 0
        {1, 1, 1, 80, 2, 'x', 7, 'y', 7},  // runs past column 80
        {1, 1, 1, 1, 0},                   // empty run
        {1, 1, 1, 1, 3, 'x', 7},           // fewer cells than counted
        {1, 1, 1, 1},                      // a run header cut short
    };
    for (const auto& frame : bad) {
        txt::Screen s = blank();
        EXPECT_FALSE(apply_frame(frame.data(), frame.size(), s)) << testing::PrintToString(frame);
    }
    // A cursor off the screen is ignored, the cells still taken.
    std::vector<uint8_t> frame = {0, 99, 25, 80, 1, 'z', 0x4E};
    txt::Screen s = blank();
    EXPECT_TRUE(apply_frame(frame.data(), frame.size(), s));
    EXPECT_EQ(s.cells[24][79], (txt::Cell{'z', 0x4E}));
    EXPECT_EQ(s.cur_x, 1);
}

TEST(MonitorMessages, SplitDeliveryAndLimits) {
    std::vector<uint8_t> stream(64);
    size_t n = put_message(stream.data(), stream.size(), kKey, "\x00\x23", 2);
    n += put_message(stream.data() + n, stream.size() - n, kAttach, nullptr, 0);
    n += put_message(stream.data() + n, stream.size() - n, kHello, "node=3\ncaller=Ann\n", 18);
    stream.resize(n);
    std::vector<uint8_t> types;
    // Fed one byte at a time, every message comes out once and whole.
    std::vector<uint8_t> pending;
    for (uint8_t b : stream) {
        pending.push_back(b);
        Message m{};
        size_t used = next_message(pending.data(), pending.size(), m);
        if (used) {
            types.push_back(m.type);
            if (m.type == kHello) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload), m.length), "node=3\ncaller=Ann\n");
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
        }
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{kKey, kAttach, kHello}));
    uint8_t small[4];
    EXPECT_EQ(put_message(small, sizeof small, kKey, "ab", 2), 0u);  // no room: nothing written
    std::vector<uint8_t> big(0x10000);
    std::vector<uint8_t> out(0x10010);
    EXPECT_EQ(put_message(out.data(), out.size(), kHello, big.data(), big.size()), 0u);  // over 16 bits
}

TEST(MonitorMessages, HelloFields) {
    const std::string hello = "node=12\ncaller=Ann Example\nminutes=-3\nnodes=9\n";
    EXPECT_EQ(hello_field(hello, "node"), "12");
    EXPECT_EQ(hello_field(hello, "caller"), "Ann Example");
    EXPECT_EQ(hello_field(hello, "minutes"), "-3");
    EXPECT_EQ(hello_field(hello, "nodes"), "9");
    EXPECT_EQ(hello_field(hello, "pid"), "");
    EXPECT_EQ(hello_field("", "node"), "");
}

}  // namespace
