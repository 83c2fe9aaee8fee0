// SPDX-License-Identifier: MIT
// Fakes of the platform layers for tests: a scripted serial line, a console
// that records and injects keys, a manual clock and an exit that throws.
// FakePlatform installs all four and resets the kit to program start, so a
// test runs the kit deterministically with no terminal and no sleeps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "platform.h"

namespace lintel {

// Thrown by FakeExit: the program would end here with this error level.
struct ExitCalled {
    int level;
};

class FakeSerial final : public SerialLine {
public:
    bool init_ok = true;
    bool carrier_present = true;
    std::string sent;                // every byte transmitted, in order
    std::string flushed;             // the part already flushed
    std::deque<uint8_t> incoming;    // bytes the caller will send
    std::vector<std::string> calls;  // "init 0", "rate 2400", "purge_in", ...
    int flush_count = 0;
    // Called at every status() request before answering; scripts events.
    std::function<void(FakeSerial&)> on_status;

    void push(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
    // Everything sent since the last take, and forget it.
    std::string take() {
        std::string out = sent;
        sent.clear();
        flushed.clear();
        return out;
    }

    bool init(int port) override;
    void set_rate(uint32_t baud) override;
    void transmit(uint8_t byte) override {
        if (!full) sent.push_back(static_cast<char>(byte));  // a full line drops, as a real one would
    }
    LineStatus status() override;
    uint8_t receive() override;
    void purge_input() override;
    void purge_output() override;
    void lower_dtr() override { calls.push_back("dtr"); }
    void deinit() override { calls.push_back("deinit"); }
    void flush() override;
    // A caller who has stopped reading: the line has no room.
    bool full = false;
    // What the line says it needs looking at in (a carrier wire, stalled output).
    int due_ms = -1;
    bool output_full() const override { return full; }
    int due_in_ms(bool watch_carrier) override { return watch_carrier || full ? due_ms : -1; }
};

class FakeConsole final : public SysopConsole {
public:
    std::deque<uint16_t> keys;
    int presents = 0;
    int bells = 0;
    int suspends = 0;
    int resumes = 0;
    bool is_lost = false;
    int due_ms = -1;  // what due_in_ms() answers
    // Called whenever the kit looks for a local key; scripts events.
    std::function<void(FakeConsole&)> on_poll;

    void push_key(uint16_t key) { keys.push_back(key); }
    // Ordinary characters as the BIOS would give them (scan code 0 is enough).
    void push_text(std::string_view text) {
        for (unsigned char c : text) keys.push_back(c);
    }

    bool key_waiting() override {
        if (on_poll) on_poll(*this);
        return !keys.empty();
    }
    uint16_t read_key() override {
        uint16_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void present(const txt::Screen&) override { ++presents; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void bell() override { ++bells; }
    bool lost() const override { return is_lost; }
    int due_in_ms() const override { return due_ms; }
};

class FakeClock final : public Clock {
public:
    int32_t now = 1000;
    int64_t wall = 1767225600;  // 2026-01-01 00:00:00 UTC
    int sleeps = 0;
    // Every ticks() reading moves the clock on by this much (0: never).
    int32_t auto_advance = 0;

    int32_t ticks() override {
        int32_t t = now;
        now += auto_advance;
        return t;
    }
    // Input scripted by the fakes' hooks only shows when the kit looks, as
    // if it had cut the wait short: so a wait for input sleeps at most
    // wait_cap_ms (0: its whole timeout, for tests of the deadlines).
    int wait_cap_ms = 55;
    std::vector<int> waits;  // the timeout each wait was given (-1: none)

    void advance(int32_t ticks) { now += ticks; }
    void sleep_ms(int milliseconds) override;
    void wait(int timeout_ms) override;
    int64_t unix_time() override { return wall; }
};

class FakeExit final : public ProgramExit {
public:
    std::vector<int> levels;
    [[noreturn]] void exit(int errorlevel) override {
        levels.push_back(errorlevel);
        throw ExitCalled{errorlevel};
    }
};

// Installs the fakes and resets the kit (ln_control zeroed, every module's
// state back to program start, the text screen blank). Undone at the end.
class FakePlatform {
public:
    FakeSerial serial;
    FakeConsole console;
    FakeClock clock;
    FakeExit exit;

    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Start the kit in local mode (no drop file) or as a remote caller.
    void start_local();
    void start_remote(uint32_t baud = 38400, bool ansi = true, bool avatar = false);
};

}  // namespace lintel
