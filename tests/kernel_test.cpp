// SPDX-License-Identifier: MIT
// The kernel pass on the fake platform: the ways it ends a call, its
// warnings, the sysop keys and hot keys, and the bytes it queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "deadline.h"
#include "fake_platform.h"
#include "test_util.h"

using lintel::ExitCalled;
using lintel::FakePlatform;
using testutil::row_text;

namespace {

constexpr uint16_t kAltH = 0x2300, kAltD = 0x2000, kAltJ = 0x2400, kAltC = 0x2E00, kAltN = 0x3100;
constexpr uint16_t kAltL = 0x2600, kAltK = 0x2500, kUp = 0x4800, kDown = 0x5000, kEsc = 0x011B;
constexpr uint16_t kF2 = 0x3C00, kF3 = 0x3D00;

// One pass; the error level it ended the call with, or -1.
int pass() {
    try {
        ln_kernal();
        return -1;
    } catch (const ExitCalled& e) {
        return e.level;
    }
}

// Everything waiting in the key queue, taken out.
std::string queued() {
    std::string out;
    while (!lintel::buffer_empty()) out.push_back(static_cast<char>(lintel::get_char()));
    return out;
}

bool dtr_lowered(const FakePlatform& fp) {
    return std::find(fp.serial.calls.begin(), fp.serial.calls.end(), "dtr") != fp.serial.calls.end();
}

// A remote caller at 2400 bps with an hour left and security 100, started
// at tick 1000.
void start_caller(FakePlatform& fp) {
    ln_control.user_timelimit = 60;
    ln_control.user_security = 100;
    fp.start_remote(2400, false, false);
    fp.serial.take();
}

struct Kernel : ::testing::Test {
    FakePlatform fp;

    void SetUp() override { start_caller(fp); }

    int pass_with_key(uint16_t key) {
        fp.console.push_key(key);
        return pass();
    }
    bool dtr_lowered() const { return ::dtr_lowered(fp); }
};

// Security as it stood when ln_exit began, i.e. what is written back.
uint16_t security_at_exit;
void note_security() { security_at_exit = ln_control.user_security; }

TEST(KernelExit, SysopKeysThatEndTheCall) {
    struct Case {
        uint16_t key;
        int level;
        bool hang_up;
        uint16_t security;
    };
    for (const Case& c : {Case{kAltH, 2, true, 100}, Case{kAltL, 2, true, 0}, Case{kAltD, 5, false, 100}}) {
        SCOPED_TRACE(c.key);
        FakePlatform fp;
        start_caller(fp);
        ln_control.ln_before_exit = note_security;
        security_at_exit = 12345;
        fp.console.push_key(c.key);
        EXPECT_EQ(pass(), c.level);
        EXPECT_EQ(security_at_exit, c.security);
        EXPECT_EQ(dtr_lowered(fp), c.hang_up);
        EXPECT_EQ(fp.serial.take(), "");  // no message to the caller
    }
}

TEST_F(Kernel, CarrierAndHangUpSignal) {
    fp.serial.carrier_present = false;
    ln_control.ln_disable = 0x02;  // carrier not watched
    EXPECT_EQ(pass(), -1);
    ln_control.ln_disable = 0;
    EXPECT_EQ(pass(), 1);
    EXPECT_FALSE(dtr_lowered());
    EXPECT_EQ(fp.serial.take(), "");
}

TEST(KernelLocal, NoCarrierCheckButTheHangUpSignalStillEnds) {
    FakePlatform fp;
    ln_control.user_timelimit = 60;
    fp.start_local();
    fp.serial.carrier_present = false;
    fp.serial.push("x");  // no modem reading in local mode either
    ln_kernal();
    EXPECT_TRUE(lintel::buffer_empty());
    fp.console.push_key(0x1E61);
    ln_kernal();
    EXPECT_EQ(lintel::get_char(), 'a');
    fp.console.is_lost = true;  // the sysop's terminal went away
    EXPECT_EQ(pass(), 1);
}

TEST_F(Kernel, InactivityWarnsOnceThenTimesOut) {
    ln_control.ln_inactivity = 10;  // 180 ticks after the last key at 1000
    const std::string warning = "Inactivity timeout in 5 seconds...\n\r\n\r";
    fp.clock.now = 1090;
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(fp.serial.take(), "");
    fp.clock.now = 1091;
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(fp.serial.take(), warning);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(fp.serial.take(), "");  // once per idle period

    // A key starts a new idle period, which warns again.
    fp.serial.push("k");
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(pass(), -1);
    EXPECT_FALSE(lintel::kernel_times().warned);
    fp.clock.now = 1091 + 91;
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(fp.serial.take(), warning);

    fp.clock.now = 1091 + 180;
    EXPECT_EQ(pass(), -1);
    fp.clock.now = 1091 + 181;
    EXPECT_EQ(pass(), 4);
    EXPECT_EQ(fp.serial.take(), "User sleeping at keyboard, inactivity timeout...\n\r\n\r");
    EXPECT_TRUE(dtr_lowered());
}

TEST(KernelExit, InactivityLimitsOutsideTheRange) {
    struct Case {
        int16_t seconds;
        int32_t idle;
        int level;
    };
    // 0 is no limit at all; above 1820 the 16-bit product wraps negative and
    // the next pass ends the call.
    for (const Case& c : {Case{0, 1000000, -1}, Case{1820, 32760, -1}, Case{1821, 0, 4}, Case{-5, 0, 4}}) {
        SCOPED_TRACE(c.seconds);
        FakePlatform fp;
        start_caller(fp);
        ln_control.ln_disable = 0x04;  // the minute count must not interfere
        ln_control.ln_inactivity = c.seconds;
        fp.clock.advance(c.idle);
        EXPECT_EQ(pass(), c.level);
        if (c.seconds == 0) {
            EXPECT_EQ(fp.serial.take(), "");
        }
    }
}

TEST_F(Kernel, TimeLimitWarnsAtThreeTwoOneAndEndsAtZero) {
    ln_control.user_timelimit = 5;
    ln_control.ln_inactivity = 0;
    auto warning = [](int minutes) {
        return "Warning, only " + std::to_string(minutes) + " minute(s) remaining today...\n\r\n\r";
    };
    fp.clock.advance(1092);  // not yet: the minute must be exceeded
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.user_timelimit, 5);
    fp.clock.advance(1);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.user_timelimit, 4);
    EXPECT_EQ(fp.serial.take(), "");
    for (int left = 3; left >= 1; --left) {
        fp.clock.advance(1093);
        EXPECT_EQ(pass(), -1);
        EXPECT_EQ(fp.serial.take(), warning(left));
    }
    fp.clock.advance(1093);
    EXPECT_EQ(pass(), 3);  // the warning at 0 and the end in one pass
    EXPECT_EQ(fp.serial.take(), warning(0) + "Sorry, you have used up your time for today...\n\r\n\r");
    EXPECT_FALSE(dtr_lowered());
}

TEST_F(Kernel, OneMinuteAtMostPerPassCountedFromNow) {
    ln_control.ln_inactivity = 0;
    fp.clock.advance(10 * 1092);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.user_timelimit, 59);
    EXPECT_EQ(lintel::kernel_times().last_minute, fp.clock.now);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.user_timelimit, 59);
}

TEST_F(Kernel, NoTimeLeftAtStart) {
    ln_control.user_timelimit = 0;
    EXPECT_EQ(pass(), 3);
    EXPECT_EQ(fp.serial.take(), "Sorry, you have used up your time for today...\n\r\n\r");
}

TEST_F(Kernel, TimeLimitNotEnforcedRunsBelowZeroSilently) {
    ln_control.user_timelimit = 1;
    ln_control.ln_inactivity = 0;
    ln_control.ln_disable = 0x04;
    for (int i = 0; i < 3; ++i) {
        fp.clock.advance(1093);
        EXPECT_EQ(pass(), -1);
    }
    EXPECT_EQ(ln_control.user_timelimit, -2);
    EXPECT_EQ(fp.serial.take(), "");
    EXPECT_EQ(row_text(25, 24, 33), "-2 mins   ");  // page 1 refreshed meanwhile
}

TEST_F(Kernel, MoreAndLessTime) {
    struct Case {
        uint16_t key;
        int16_t before;
        int16_t after;
        uint16_t used_after;  // time used starts at 10
        std::string buffered;
    };
    const Case cases[] = {
        {kUp, 60, 61, 9, ""},
        {kDown, 60, 59, 11, ""},
        {kUp, 1440, 1440, 10, std::string(1, '\0')},  // at the limit: an ordinary key
        {kDown, 0, 0, 10, std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " at " << c.before);
        ln_control.user_timelimit = c.before;
        ln_control.user_time_used = 10;
        ln_control.ln_disable = c.before == 0 ? 0x04 : 0;  // keep a 0 limit from ending the call
        EXPECT_EQ(pass_with_key(c.key), -1);
        EXPECT_EQ(ln_control.user_timelimit, c.after);
        EXPECT_EQ(ln_control.user_time_used, c.used_after);
        EXPECT_EQ(queued(), c.buffered);
        // Refreshed in the same pass, not 100 ticks later.
        if (c.after != c.before) {
            const std::string shown = std::to_string(c.after);
            EXPECT_EQ(row_text(25, 24, 23 + static_cast<int>(shown.size())), shown);
        }
    }
}

TEST_F(Kernel, LessTimeAtOneMinuteEndsTheCallInThatPass) {
    ln_control.user_timelimit = 1;
    EXPECT_EQ(pass_with_key(kDown), 3);
}

TEST_F(Kernel, SameCodeOnTwoKeysTheEarlierWins) {
    // Chat shares the hang-up key: hang-up comes first.
    ln_control.key_chat = kAltH;
    EXPECT_EQ(pass_with_key(kAltH), 2);
}

TEST_F(Kernel, SameCodeStatusBeforeKeyboardOffAndSysopBeforeHotKey) {
    ln_control.key_keyboardoff = kF2;
    ln_control.ln_num_keys = 1;
    ln_control.ln_hot_key[0] = static_cast<int16_t>(kAltN);
    EXPECT_EQ(pass_with_key(kF2), -1);
    EXPECT_EQ(lintel::status_line, 2);
    EXPECT_EQ(ln_control.ln_user_keyboard_on, 1);
    EXPECT_EQ(pass_with_key(kAltN), -1);
    EXPECT_EQ(ln_control.sysop_next, 1);
    EXPECT_EQ(ln_control.ln_last_hot, 0);
}

TEST_F(Kernel, HotKeysAreNeverBuffered) {
    ln_control.ln_num_keys = 2;
    ln_control.ln_hot_key[0] = 0x1E00;  // Alt-A
    ln_control.ln_hot_key[1] = 0x1F73;  // 's', which would also be a stop key
    ln_control.ln_hot_key[2] = 0x2064;  // 'd', beyond ln_num_keys
    EXPECT_EQ(pass_with_key(0x1F73), -1);
    EXPECT_EQ(ln_control.ln_last_hot, 0x1F73);
    EXPECT_EQ(lintel::_last_control_key, 0);
    EXPECT_EQ(pass_with_key(0x2064), -1);
    EXPECT_EQ(ln_control.ln_last_hot, 0x1F73);  // kept until the program clears it
    EXPECT_EQ(pass_with_key(0x1E00), -1);
    EXPECT_EQ(ln_control.ln_last_hot, 0x1E00);
    EXPECT_EQ(queued(), "d");
    // The caller's bytes are never hot keys.
    ln_control.ln_last_hot = 0;
    fp.serial.push("s");
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.ln_last_hot, 0);
    EXPECT_EQ(queued(), "s");
}

// A burst of local keys (a monitor's, a paste) is all applied in the pass
// that finds it, in order; only a hot key (so the program sees each) and a
// full key queue (so nothing is lost) leave the rest for the next pass,
// which is then due at once.
TEST_F(Kernel, ABurstOfLocalKeysIsAllTakenInOnePass) {
    for (int i = 0; i < 10; ++i) fp.console.push_key(kDown);
    fp.console.push_key(kUp);
    fp.console.push_key(0x1E61);  // 'a'
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.user_timelimit, 51);
    EXPECT_EQ(queued(), "a");
    EXPECT_TRUE(fp.console.keys.empty());
    EXPECT_EQ(row_text(25, 24, 25), "51") << "refreshed in the same pass";
    EXPECT_GT(lintel::kernel_due_ms(), 0) << "nothing left to do";

    // Two hot keys: one a pass.
    ln_control.ln_num_keys = 2;
    ln_control.ln_hot_key[0] = 0x1E00;
    ln_control.ln_hot_key[1] = 0x3000;
    fp.console.push_key(0x1E00);
    fp.console.push_key(kDown);
    fp.console.push_key(0x3000);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.ln_last_hot, 0x1E00);
    EXPECT_EQ(lintel::kernel_due_ms(), 55) << "the rest at once (a tick on)";
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.ln_last_hot, 0x3000);
    EXPECT_EQ(ln_control.user_timelimit, 50);
    EXPECT_TRUE(fp.console.keys.empty());

    // More keys than the queue holds: they wait in the console, in order.
    std::string typed;
    for (int i = 0; i < 100; ++i) typed.push_back(static_cast<char>('a' + i % 26));
    fp.console.push_text(typed);
    EXPECT_EQ(pass(), -1);
    EXPECT_FALSE(fp.console.keys.empty());
    std::string got = queued();
    EXPECT_EQ(got.size(), 62u);
    EXPECT_EQ(lintel::kernel_due_ms(), 55);
    EXPECT_EQ(pass(), -1);
    got += queued();
    EXPECT_EQ(got, typed);
}

TEST_F(Kernel, LocalKeysIntoTheQueue) {
    struct Case {
        uint16_t key;
        std::string bytes;
    };
    const Case cases[] = {
        {0x1E61, "a"},
        {kEsc, "\x1b"},  // outside chat Esc is an ordinary key
        {0x0F00, std::string("\0\x0f", 2)},
        {0x4700, std::string("\0\x47", 2)},
        {0x4B00, std::string("\0\x4b", 2)},
        {0x4D00, std::string("\0\x4d", 2)},
        {0x4F00, std::string("\0\x4f", 2)},
        {0x5200, std::string("\0\x52", 2)},
        {0x5300, std::string("\0\x53", 2)},  // its scan code 'S' is no stop key
        {0x4900, std::string(1, '\0')},      // Page Up: a single 0
        {0x8500, std::string(1, '\0')},      // F11
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        lintel::sysop_key = 0;
        EXPECT_EQ(pass_with_key(c.key), -1);
        EXPECT_EQ(queued(), c.bytes);
        EXPECT_EQ(lintel::sysop_key, 1);
        EXPECT_EQ(lintel::_last_control_key, 0);
    }
    EXPECT_EQ(lintel::in_chat, 0);
}

TEST_F(Kernel, StopAndPauseFromEitherSide) {
    struct Step {
        bool local;
        char ch;
        char recorded;
    };
    const Step steps[] = {{false, 'p', 'p'}, {true, 'x', 'p'},  {false, '\x0b', 's'}, {true, 'P', 'p'},
                          {true, 's', 's'},  {false, 'P', 'p'}, {false, '\x03', 's'}, {false, 'q', 's'},
                          {true, 'p', 'p'},  {false, 'S', 's'}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.local ? "local " : "remote ") << static_cast<int>(s.ch));
        if (s.local) {
            fp.console.push_key(static_cast<uint8_t>(s.ch));
        } else {
            fp.serial.push(std::string(1, s.ch));
        }
        EXPECT_EQ(pass(), -1);
        EXPECT_EQ(lintel::_last_control_key, s.recorded);
        EXPECT_EQ(lintel::sysop_key, s.local ? 1 : 0);
        EXPECT_EQ(queued(), std::string(1, s.ch));
    }
}

TEST_F(Kernel, KeyboardOffDiscardsTheCallerButKeepsHimAwake) {
    ln_control.ln_inactivity = 10;
    EXPECT_EQ(pass_with_key(kAltK), -1);
    EXPECT_EQ(ln_control.ln_user_keyboard_on, 0);
    EXPECT_EQ(row_text(24, 58, 67), "[Keyboard]");
    EXPECT_EQ(txt::cell_at(58, 24).attr, 0xF0);
    fp.clock.now = 1170;
    fp.serial.push("hello");
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(queued(), "");
    EXPECT_TRUE(fp.serial.incoming.empty());  // read, all of it, and dropped
    fp.clock.now = 1170 + 175;                // idle measured from the discarded bytes
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(pass_with_key(kAltK), -1);
    EXPECT_EQ(ln_control.ln_user_keyboard_on, 1);
    EXPECT_EQ(row_text(24, 58, 67), std::string(10, ' '));
    fp.serial.push("hi");
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(queued(), "hi");
}

TEST_F(Kernel, SysopNextShownAtOnce) {
    EXPECT_EQ(pass_with_key(kAltN), -1);
    EXPECT_EQ(ln_control.sysop_next, 1);
    EXPECT_EQ(row_text(25, 35, 39), "[SN] ");
    EXPECT_EQ(pass_with_key(kAltN), -1);
    EXPECT_EQ(ln_control.sysop_next, 0);
    EXPECT_EQ(row_text(25, 35, 39), "     ");
}

TEST_F(Kernel, StatusKeysAreConsumedEvenWhenTheyDoNothing) {
    EXPECT_EQ(pass_with_key(kF2), -1);
    EXPECT_EQ(lintel::status_line, 2);
    EXPECT_EQ(row_text(24, 1, 7), "Voice#:");
    // The page already shown is not drawn again.
    txt::puttext(1, 24, 1, 24, "#\x70");
    EXPECT_EQ(pass_with_key(kF2), -1);
    EXPECT_EQ(row_text(24, 1, 1), "#");
    // Nor any page while the status line is frozen.
    ln_control.ln_status_on = 0;
    EXPECT_EQ(pass_with_key(kF3), -1);
    EXPECT_EQ(lintel::status_line, 2);
    EXPECT_EQ(row_text(24, 1, 1), "#");
    EXPECT_EQ(queued(), "");
    // Switched back on, the next pass draws page 1.
    ln_control.ln_status_on = 1;
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(lintel::status_line, 1);
    EXPECT_EQ(row_text(25, 1, 9), "Security:");
}

TEST_F(Kernel, PeriodicRefreshEveryHundredTicks) {
    ln_control.user_timelimit = 42;
    fp.clock.advance(100);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(row_text(25, 24, 25), "60");
    fp.clock.advance(1);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(row_text(25, 24, 25), "42");
    EXPECT_EQ(lintel::kernel_times().last_statup, fp.clock.now);
}

TEST_F(Kernel, ChatKeyAndLocalEscEndAChatInProgress) {
    // The passes chat itself makes: in_chat is set and the guard is clear.
    struct Case {
        bool local;
        uint16_t key;
        uint8_t in_chat_after;
        std::string buffered;
    };
    const Case cases[] = {
        {true, kAltC, 0, ""},
        {true, kEsc, 0, ""},
        {false, 0x1B, 1, "\x1b"},  // the caller's Esc is just a byte for chat
    };
    for (const Case& c : cases) {
        lintel::in_chat = 1;
        if (c.local) {
            fp.console.push_key(c.key);
        } else {
            fp.serial.push(std::string(1, static_cast<char>(c.key)));
        }
        EXPECT_EQ(pass(), -1);
        EXPECT_EQ(lintel::in_chat, c.in_chat_after);
        EXPECT_EQ(queued(), c.buffered);
    }
}

TEST_F(Kernel, ShellRestartsTheIdleTimerAndCostsOneMinuteAtMost) {
    setenv("COMSPEC", "true", 1);
    static FakePlatform* platform;
    platform = &fp;
    // Ten minutes go by in the shell, far past the 200-second idle limit.
    ln_control.ln_cbefore_shell = [] { platform->clock.advance(10 * 1092); };
    EXPECT_EQ(pass_with_key(kAltJ), -1);
    EXPECT_EQ(fp.serial.take(), "\n\rPlease wait a moment...\n\r\n\r...Thanks for waiting\n\r\n\r");
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(ln_control.user_timelimit, 59);
    unsetenv("COMSPEC");
}

TEST_F(Kernel, NestedPassesReturnAtOnce) {
    fp.serial.push("a");
    lintel::kernal_active = 1;
    ln_kernal();
    EXPECT_EQ(queued(), "");
    lintel::kernal_active = 0;
    ln_kernal();
    EXPECT_EQ(queued(), "a");
    EXPECT_EQ(lintel::kernal_active, 0);
}

TEST_F(Kernel, CarrierQuery) {
    EXPECT_EQ(ln_carrier(), 0x80);
    fp.serial.carrier_present = false;
    EXPECT_EQ(ln_carrier(), 0);
    ln_control.baud = 0;
    fp.serial.carrier_present = true;
    EXPECT_EQ(ln_carrier(), 0);
}

}  // namespace
