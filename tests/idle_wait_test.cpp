// SPDX-License-Identifier: MIT
// The kernel's idle wait on the fake clock: a door waiting for a key sleeps
// straight to the next moment something is due and no sooner, and each
// timed behaviour happens at the very tick it did when the door polled.
// Also: output that waits for a full line keeps the kernel running.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "deadline.h"
#include "fake_platform.h"
#include "test_util.h"

using lintel::ExitCalled;
using lintel::FakePlatform;
using testutil::row_text;

namespace {

constexpr int32_t kStart = 1000;  // the fake clock's tick at ln_init

// A remote caller with an hour left, no inactivity limit, the wait taking
// each timeout whole.
void start_caller(FakePlatform& fp) {
    ln_control.user_timelimit = 60;
    fp.start_remote(2400, true, false);
    ln_control.ln_inactivity = 0;
    fp.clock.wait_cap_ms = 0;
}

struct Outcome {
    int32_t tick = -1;  // when `happened` first held, at a kernel pass
    size_t waits = 0;   // waits slept until then
    int level = -1;     // the call's end, if it ended
};

// ln_get_key(1) until `happened` holds at a kernel pass (then the caller's
// key ends the wait) or the call ends; at most 200 waits. Looked at when the
// pass reads the line, after its warnings and status refresh.
Outcome wait_until(FakePlatform& fp, const std::function<bool()>& happened) {
    Outcome out;
    auto earlier = fp.serial.on_status;
    fp.serial.on_status = [&](lintel::FakeSerial& line) {
        if (earlier) earlier(line);
        if (out.tick < 0 && happened()) {
            out.tick = fp.clock.now;
            out.waits = fp.clock.waits.size();
            line.push("k");
        }
        if (fp.clock.waits.size() > 200 && line.incoming.empty()) line.push("z");
    };
    try {
        ln_get_key(1);
    } catch (const ExitCalled& e) {
        out.level = e.level;
        if (out.tick < 0) out.tick = fp.clock.now, out.waits = fp.clock.waits.size();
    }
    fp.serial.on_status = nullptr;
    return out;
}

bool sent(FakePlatform& fp, const char* text) { return fp.serial.sent.find(text) != std::string::npos; }

// Minute wakes of the time limit come at 1093-tick steps from the start.
constexpr int32_t minute_wake(int n) { return kStart + n * 1093; }

TEST(IdleWait, EachDeadlineWakesTheWaitAtItsTick) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> setup;
        std::function<bool(FakePlatform&)> happened;
        int32_t tick;  // the tick it happens at
        size_t waits;  // the waits slept until then: page 1's first refresh after
                       // ln_init drew it, the minutes' and its own
        int level;     // -1: the call goes on
    };
    const Case cases[] = {
        {"inactivity warning at 195 s of no keys", [](FakePlatform&) { ln_control.ln_inactivity = 200; },
         [](FakePlatform& fp) { return sent(fp, "Inactivity timeout in 5 seconds"); }, kStart + 200 * 18 - 90 + 1, 5,
         -1},
        {"inactivity time-out at 200 s", [](FakePlatform&) { ln_control.ln_inactivity = 200; },
         [](FakePlatform&) { return false; }, kStart + 200 * 18 + 1, 6, 4},
        {"a minute of the time limit and its warning", [](FakePlatform&) { ln_control.user_timelimit = 4; },
         [](FakePlatform& fp) { return sent(fp, "only 3 minute(s) remaining"); }, minute_wake(1), 2, -1},
        {"the last minute ends the call", [](FakePlatform&) { ln_control.user_timelimit = 1; },
         [](FakePlatform&) { return false; }, minute_wake(1), 2, 3},
        {"page 4's clock at the next whole minute",
         [](FakePlatform& fp) {
             fp.clock.wall = 1767225600 + 50;  // 10 s before a minute
             ln_set_statusline(4);
         },
         [](FakePlatform&) { return row_text(24).substr(73, 5) == "00:01"; }, kStart + 182, 1, -1},
        {"page 1 shows a field the program changed at the next refresh",
         [](FakePlatform& fp) {
             fp.clock.now = kStart + 150;
             ln_kernal();  // a refresh: the page is current
             ln_control.user_wantchat = 1;
         },
         [](FakePlatform&) { return row_text(25).find("[Want-Chat]") != std::string::npos; }, kStart + 150 + 101, 1,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        start_caller(fp);
        c.setup(fp);
        fp.clock.waits.clear();
        const Outcome out = wait_until(fp, [&] { return c.happened(fp); });
        EXPECT_EQ(out.level, c.level);
        EXPECT_EQ(out.tick, c.tick);
        EXPECT_EQ(out.waits, c.waits) << "woke sooner than needed";
    }
}

// A problem report is due at once: an idle door shows it over row 24
// without waiting for anything else. It gives the page back after its
// minute, at that tick, not at the next wake the door happened to have.
TEST(IdleWait, AProblemReportLeavesTheStatusLineAfterItsMinute) {
    FakePlatform fp;
    start_caller(fp);
    fp.clock.now = kStart + 500;
    ln_kernal();
    ASSERT_GT(lintel::kernel_due_ms(), 1000);
    ln_report("GORVEX2.DAT: cannot be written (No space left on device)");
    EXPECT_LE(lintel::kernel_due_ms(), 55) << "due now: the next pass shows it";
    ln_kernal();
    ASSERT_NE(row_text(24).find("No space left"), std::string::npos);
    fp.clock.waits.clear();
    const Outcome out = wait_until(fp, [&] { return row_text(24).find("No space left") == std::string::npos; });
    EXPECT_EQ(out.level, -1);
    EXPECT_EQ(out.tick, kStart + 500 + 1092);
}

// Nothing is due but the minute: one wait of a whole minute, not 18 a second.
TEST(IdleWait, AnIdleDoorSleepsAMinuteAtATime) {
    FakePlatform fp;
    start_caller(fp);
    ln_set_statusline(2);
    fp.clock.waits.clear();
    const Outcome out = wait_until(fp, [&] { return fp.clock.now > minute_wake(3); });
    EXPECT_EQ(out.waits, 4u);
    ASSERT_GE(fp.clock.waits.size(), 2u);
    EXPECT_EQ(fp.clock.waits[1], (1093 * 10000 + 181) / 182);
}

// The line's own deadline (a carrier wire to look at) is in the wait only
// while the carrier is watched.
TEST(IdleWait, TheLinesCarrierCheckOnlyWhenWatched) {
    for (bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "carrier watched" : "carrier not watched");
        FakePlatform fp;
        start_caller(fp);
        ln_set_statusline(2);
        if (!watched) ln_control.ln_disable |= 0x02;
        fp.serial.due_ms = 1000;
        fp.serial.on_status = [&](lintel::FakeSerial& line) {
            if (fp.clock.now >= kStart + 18) line.carrier_present = false;
        };
        fp.clock.waits.clear();
        const Outcome out = wait_until(fp, [&] { return fp.clock.now > kStart + 1200; });
        if (watched) {
            EXPECT_EQ(out.level, 1);
            EXPECT_EQ(out.tick, kStart + 18);
            EXPECT_EQ(out.waits, 1u);
        } else {
            EXPECT_EQ(out.level, -1);
            ASSERT_FALSE(fp.clock.waits.empty());
            EXPECT_GT(fp.clock.waits[0], 1000);
        }
    }
}

// The console's own deadline (a monitor connection's attach wait) ends the
// wait in time; without one the door sleeps to its next minute.
TEST(IdleWait, TheConsolesOwnDeadlineEndsTheWait) {
    for (int due : {3000, -1}) {
        SCOPED_TRACE(due);
        FakePlatform fp;
        start_caller(fp);
        ln_set_statusline(2);
        fp.console.due_ms = due;
        fp.clock.waits.clear();
        const Outcome out = wait_until(fp, [&] { return !fp.clock.waits.empty(); });
        EXPECT_EQ(out.level, -1);
        ASSERT_FALSE(fp.clock.waits.empty());
        if (due >= 0) {
            EXPECT_EQ(fp.clock.waits[0], due);
        } else {
            EXPECT_GT(fp.clock.waits[0], 50000) << "woke sooner than needed";
        }
    }
}

// A caller who stops reading: the byte waits for room while the kernel
// keeps running, so the sysop's keys and a hang-up still end the call.
TEST(OutputWait, TheKernelRunsWhileAFullLineHoldsABack) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> at_third_poll;
        int level;
    };
    const Case cases[] = {
        {"sysop hang-up key", [](FakePlatform& fp) { fp.console.push_key(0x2300); }, 2},
        {"hang-up of the sysop's terminal", [](FakePlatform& fp) { fp.console.is_lost = true; }, 1},
        {"carrier lost", [](FakePlatform& fp) { fp.serial.carrier_present = false; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        start_caller(fp);
        fp.clock.wait_cap_ms = 55;
        fp.serial.full = true;
        int polls = 0;
        fp.console.on_poll = [&](lintel::FakeConsole&) {
            if (++polls == 3) c.at_third_poll(fp);
        };
        int level = -1;
        try {
            ln_disp_str("hello");
        } catch (const ExitCalled& e) {
            level = e.level;
        }
        EXPECT_EQ(level, c.level);
        EXPECT_GE(polls, 3);
        EXPECT_EQ(fp.serial.sent.find("hello"), std::string::npos) << "sent into a full line";
    }
}

// The line takes bytes again: they go out in order and the call goes on.
TEST(OutputWait, RoomAgainLetsTheBytesOn) {
    FakePlatform fp;
    start_caller(fp);
    fp.serial.full = true;
    int polls = 0;
    fp.console.on_poll = [&](lintel::FakeConsole&) {
        if (++polls == 5) fp.serial.full = false;
    };
    ln_disp_str("hello");
    EXPECT_EQ(fp.serial.take(), "hello");
    EXPECT_GE(polls, 5);
    EXPECT_GE(fp.clock.waits.size(), 1u) << "waited for room, did not spin";
}

}  // namespace
