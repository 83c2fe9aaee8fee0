// SPDX-License-Identifier: MIT
// Output benchmark: a colourful 80x24 screen (about 4 KB of ANSI) drawn
// through the kit's output path (ln_clr_scr, ln_set_cursor, ln_printf with
// colour escapes, ln_repeat) onto the real tty line backend on a pty, with a
// reader draining the other side as a terminal would.
//
// Reports the write calls the drawing thread made (counted by the kernel in
// /proc/thread-self/io, so nothing of ours is trusted), per KB sent and per
// screen, and the throughput. Target: at most 1 write call per 512 bytes in
// a burst, i.e. 2 per KB.
//
// Two runs: the kit as it stands (the kernel flushes the line at the end of
// every pass, so every ln_disp is a write), and with the pass-end flush made
// flush_if_due() and only the wait for a key flushing at once, which is the
// platform change this benchmark argues for.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench_util.h"
#include "fake_platform.h"
#include "internal.h"
#include "platform.h"
#include "serial_lines.h"

namespace {

// Write system calls this thread has made so far.
long long thread_write_calls() { return bench::write_calls("/proc/thread-self/io"); }

// One screen as a game draws it: frame, title bar, coloured rows of text
// and box characters, many colour changes per row.
void draw_screen(int frame) {
    ln_clr_scr();
    ln_set_cursor(1, 1);
    ln_printf("@\x1F\xC9");
    ln_repeat(0xCD, 78);
    ln_printf("\xBB");
    ln_set_cursor(2, 1);
    ln_printf(
        "@\x1F\xBA@\x1E   G O R V E X   @\x1B-- noughts and crosses --@\x1F frame %05d                        \xBA",
        frame);
    for (int row = 3; row <= 22; ++row) {
        ln_set_cursor(static_cast<int16_t>(row), 1);
        ln_printf(
            "@\x1F\xBA@\x0E %2d. @\x0BPlayer name here     @\x0A%6d @\x0C%4d @\x0D%4d @\x09\xB0\xB1\xB2\xDB @\x07",
            row - 2, 1000 - row * 37, row * 3, row * 2);
        ln_printf("@\x4F wins @\x2F ties @\x1F losses @\x70 \xC4\xC4\xC4\xC4\xC4 @\x1F\xBA");
    }
    ln_set_cursor(23, 1);
    ln_printf("@\x1F\xC8");
    ln_repeat(0xCD, 78);
    ln_printf("\xBC");
    ln_set_cursor(24, 1);
    ln_printf("@\x0FPress a key to continue... ");
}

// Stands in for the platform with the deferred pass-end flush: whatever the
// kit calls flush() at the end of a pass becomes flush_if_due().
class PassEndDeferred final : public lintel::SerialLine {
public:
    explicit PassEndDeferred(lintel::LineBackend& line) : line_(line) {}
    bool init(int port) override { return line_.init(port); }
    void set_rate(uint32_t baud) override { line_.set_rate(baud); }
    void transmit(uint8_t byte) override { line_.transmit(byte); }
    lintel::LineStatus status() override { return line_.status(); }
    uint8_t receive() override { return line_.receive(); }
    void purge_input() override { line_.purge_input(); }
    void purge_output() override { line_.purge_output(); }
    void lower_dtr() override { line_.lower_dtr(); }
    void deinit() override { line_.deinit(); }
    void flush() override { line_.flush_if_due(); }
    int wait_fd() const override { return line_.wait_fd(); }
    bool output_full() const override { return line_.output_full(); }
    int output_wait_fd() const override { return line_.output_wait_fd(); }
    int due_in_ms(bool watch_carrier) override { return line_.due_in_ms(watch_carrier); }
    void drain() override { line_.drain(); }

private:
    lintel::LineBackend& line_;
};

struct Result {
    long long screen_bytes = 0;
    long long writes = 0;
    long long bytes = 0;
    double seconds = 0;
};

// Draw `screens` screens through the kit onto `installed`, the door waiting
// for a key (a hard flush of `line`) after each.
Result run(lintel::SerialLine& installed, lintel::LineBackend& line, std::atomic<long long>& received, int screens) {
    auto console = bench::start_kit_on(installed);
    lintel::flush_all();
    line.flush();

    Result r;
    long long before = received.load();
    draw_screen(0);
    lintel::flush_all();
    line.flush();
    while (received.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r.screen_bytes = received.load() - before;

    long long start_bytes = received.load();
    long long start_writes = thread_write_calls();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= screens; ++i) {
        draw_screen(i);
        lintel::flush_all();
        line.flush();  // the door now waits for a key
    }
    r.writes = thread_write_calls() - start_writes;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < 200 && received.load() - start_bytes < r.screen_bytes * screens; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r.bytes = received.load() - start_bytes;
    lintel::platform() = lintel::Platform{};
    return r;
}

void print(const char* title, const Result& r, int screens) {
    double per_kb = r.bytes > 0 ? r.writes * 1024.0 / static_cast<double>(r.bytes) : 0.0;
    std::printf("%s\n", title);
    std::printf("  write calls      %lld (%.1f per screen of %lld bytes)\n", r.writes,
                static_cast<double>(r.writes) / screens, r.screen_bytes);
    std::printf("  write calls/KB   %.2f   (target <= 2.00, one per 512 bytes): %s\n", per_kb,
                per_kb <= 2.0 ? "met" : "NOT met");
    std::printf("  bytes/write      %.0f\n", r.writes > 0 ? static_cast<double>(r.bytes) / r.writes : 0.0);
    std::printf("  throughput       %.1f MB/s (%.0f screens/s)\n", r.bytes / r.seconds / 1e6, screens / r.seconds);
}

}  // namespace

int main() {
    int master = -1, slave = -1;
    auto line = bench::pty_line(master, slave);
    if (!line) return 1;

    std::atomic<long long> received{0};
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // EIO once the line is closed
            received += n;
        }
    });

    const int screens = 500;
    Result as_is = run(*line, *line, received, screens);
    PassEndDeferred deferred(*line);
    Result proposed = run(deferred, *line, received, screens);

    line->deinit();
    close(slave);
    reader.join();
    close(master);

    std::printf("output_bench: %d screens through ln_printf & co. to the tty line on a pty\n", screens);
    print("kit as it stands (the line flushed at the end of every kernel pass):", as_is, screens);
    print("pass-end flush deferred (flush_if_due), flushed at once before a wait:", proposed, screens);
    return 0;
}
