// SPDX-License-Identifier: MIT
#include "fake_platform.h"

#include <cstring>

namespace lintel {

bool FakeSerial::init(int port) {
    calls.push_back("init " + std::to_string(port));
    return init_ok;
}
void FakeSerial::set_rate(uint32_t baud) { calls.push_back("rate " + std::to_string(baud)); }
LineStatus FakeSerial::status() {
    if (on_status) on_status(*this);
    return LineStatus{carrier_present, !incoming.empty()};
}
uint8_t FakeSerial::receive() {
    if (incoming.empty()) return 0;
    uint8_t b = incoming.front();
    incoming.pop_front();
    return b;
}
void FakeSerial::purge_input() {
    calls.push_back("purge_in");
    incoming.clear();
}
void FakeSerial::purge_output() {
    calls.push_back("purge_out");
    // What has not been flushed yet never reaches the caller.
    sent = flushed;
}
void FakeSerial::flush() {
    ++flush_count;
    flushed = sent;
}

void FakeClock::sleep_ms(int milliseconds) {
    ++sleeps;
    // At least one tick, so a waiting loop always moves time on.
    int32_t t = static_cast<int32_t>(static_cast<int64_t>(milliseconds) * 182 / 10000);
    now += t > 0 ? t : 1;
    wall += milliseconds / 1000;
}

void FakeClock::wait(int timeout_ms) {
    waits.push_back(timeout_ms);
    int ms = timeout_ms;
    if (wait_cap_ms > 0 && (ms < 0 || ms > wait_cap_ms)) ms = wait_cap_ms;
    sleep_ms(ms < 0 ? 0 : ms);  // no deadline and no cap: one tick, so a test cannot hang
}

void reset_kit_for_tests() {
    std::memset(&ln_control, 0, sizeof ln_control);
    reset_startup_state();
    reset_dropfile_state();
    reset_kernel_state();
    reset_statusline_state();
    reset_output_state();
    reset_keyqueue_state();
    reset_chat_state();
    reset_emulation_state();
    reset_report_state();
    txt::reset();
}

FakePlatform::FakePlatform() {
    reset_kit_for_tests();
    Platform& p = platform();
    p.serial = &serial;
    p.console = &console;
    p.clock = &clock;
    p.exit = &exit;
}

FakePlatform::~FakePlatform() {
    Platform& p = platform();
    p = Platform{};
    reset_kit_for_tests();
}

void FakePlatform::start_local() {
    ln_control.ln_disable |= 0x01;   // no drop file
    ln_control.user_timelimit = 60;  // the kernel ends a call with no time left
    ln_control.ln_nocopyright = 1;
    ln_init();
}

void FakePlatform::start_remote(uint32_t baud, bool ansi, bool avatar) {
    ln_control.ln_disable |= 0x01;
    ln_control.ln_nocopyright = 1;
    ln_control.user_timelimit = 60;
    ln_control.baud = baud;
    ln_control.port = 0;
    ln_init();
    ln_control.user_ansi = ansi ? 1 : 0;
    ln_control.user_avatar = avatar ? 1 : 0;
    serial.take();
}

}  // namespace lintel
