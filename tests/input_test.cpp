// SPDX-License-Identifier: MIT
// Key queue and line input.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "test_util.h"

using lintel::FakePlatform;

namespace {

TEST(KeyQueue, HoldsSixtyThreeInOrder) {
    FakePlatform fp;
    fp.start_local();
    // The 64th key (i = 63, an 'L') finds the queue full and is dropped; the 63 before it stay
    // intact, and an empty queue then reads as 0.
    for (int i = 0; i < 64; ++i) lintel::add_to_buffer(static_cast<uint8_t>('A' + (i % 26)));
    for (int i = 0; i < 63; ++i) EXPECT_EQ(lintel::get_char(), 'A' + (i % 26));
    EXPECT_EQ(lintel::get_char(), 0);
}

TEST(KeyQueue, WrapsAround) {
    FakePlatform fp;
    fp.start_local();
    // Five rounds of 40 put 200 bytes through a queue that holds 63, so its positions must wrap.
    // Values start at 1 because 0 means empty.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 40; ++i) lintel::add_to_buffer(static_cast<uint8_t>(i + 1));
        for (int i = 0; i < 40; ++i) ASSERT_EQ(lintel::get_char(), i + 1);
    }
}

TEST(GetKey, NoWaitReturnsZeroAndRemoteBytesArrive) {
    FakePlatform fp;
    fp.start_remote();
    EXPECT_EQ(ln_get_key(0), 0);
    // The explicit length keeps the NUL and the 'y' after it; a plain literal would end at "x".
    fp.serial.push(std::string("x\0y", 3));
    EXPECT_EQ(ln_get_key(0), 'x');
    EXPECT_EQ(ln_get_key(0), 0);  // a received NUL reads as 0
    EXPECT_EQ(ln_get_key(1), 'y');
}

TEST(GetKey, WaitsUntilAKeyArrives) {
    FakePlatform fp;
    fp.start_local();
    int polls = 0;
    fp.console.on_poll = [&](lintel::FakeConsole& c) {
        if (++polls == 5) c.push_key(0x1E61);  // 'a'
    };
    EXPECT_EQ(ln_get_key(1), 'a');
    EXPECT_GE(fp.clock.sleeps, 1);  // waited, did not spin
}

TEST(ClearKeybuffer, EmptiesQueueAndPurgesLine) {
    FakePlatform fp;
    fp.start_remote();
    // One key is queued and three bytes are still on the line, so clearing only one of the two
    // would leave something to read.
    lintel::add_to_buffer('q');
    fp.serial.push("abc");
    ln_clear_keybuffer();
    EXPECT_EQ(ln_get_key(0), 0);
    EXPECT_NE(std::find(fp.serial.calls.begin(), fp.serial.calls.end(), "purge_in"), fp.serial.calls.end());
}

TEST(InputStr, EditingAndLimits) {
    struct Case {
        std::string keys;
        int max_len;
        uint8_t min_char;
        std::string result;
        std::string echoed;
    };
    // In the second case each backspace echoes "\b \b" to wipe a character, so "abc" shrinks to
    // "a" before 'x' is added. Characters beyond max_len or below min_char are neither stored nor
    // echoed.
    const Case cases[] = {
        {"abc\r", 10, 32, "abc", "abc\n\r"},
        {"abc\b\bx\r", 10, 32, "ax", "abc\b \b\b \bx\n\r"},
        {"abcdef\r", 3, 32, "abc", "abc\n\r"},
        {"a\x01\x1b"
         "b\r",
         10, 32, "ab", "ab\n\r"},
        {"xyz\r", 0, 32, "", "\n\r"},
        {"\b"
         "a\r",
         10, 0, "\ba", "\ba\n\r"},  // backspace at 0 stored like a character
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        fp.start_remote(38400, false, false);
        fp.serial.push(c.keys);
        char buffer[32] = {};
        ln_input_str(buffer, static_cast<int16_t>(c.max_len), c.min_char, 255);
        EXPECT_EQ(std::string(buffer), c.result) << c.keys;
        EXPECT_EQ(fp.serial.take(), c.echoed) << c.keys;
    }
}

}  // namespace
