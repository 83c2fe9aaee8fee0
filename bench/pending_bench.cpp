// SPDX-License-Identifier: MIT
// Results kept for later: the cost of applying 1,000 of them (one journal,
// a table of 40 players, their daily counts; target under 50 ms), and what
// taking the game directory's lock costs a session when nothing is
// waiting, with no PENDING folder and with an empty one, beside the lock
// alone.
//
// Usage: pending_bench [rounds]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gorvex.h"
#include "pending.h"
#include "store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_bytes(const char* name, const std::string& bytes) {
    std::FILE* out = std::fopen(name, "wb");
    if (!out) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

void keep_results(int n) {
    for (int i = 0; i < n; ++i) {
        gorvex::PendingResult r;
        r.month = 5;
        r.day = r.base_day = 12;
        r.count = r.slot = true;
        r.score = 100;
        r.wins = 1;
        std::snprintf(r.name, sizeof r.name, "Player %02d", i % 40);
        gorvex::keep_for_later(r, "bench");
    }
}

// Microseconds per lock taken and let go, over many.
double lock_cycle_us(int cycles) {
    const auto start = Clock::now();
    for (int i = 0; i < cycles; ++i) gorvex::DirLock lock;
    return ms_since(start) * 1000.0 / cycles;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const fs::path dir = fs::temp_directory_path() / ("pending-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    const std::string day{"\x0c\x00", 2};

    std::vector<double> applies, purges;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        write_bytes("GORDATE2.DAT", day);
        keep_results(1000);
        ::sync();  // kept earlier, as results are: not still in the file system's journal
        auto start = Clock::now();
        gorvex::DirLock lock;  // taking it applies what waits
        applies.push_back(ms_since(start));
        start = Clock::now();
        lock.release();  // the applied files are deleted once it is let go
        purges.push_back(ms_since(start));
    }
    std::sort(applies.begin(), applies.end());
    std::sort(purges.begin(), purges.end());
    std::printf(
        "apply 1000 pending results under the lock: median %.1f ms, best %.1f ms, worst %.1f ms (%d rounds; "
        "target < 50); deleting them after: median %.1f ms\n",
        applies[applies.size() / 2], applies.front(), applies.back(), rounds, purges[purges.size() / 2]);

    // Nothing waiting: the lock as a session takes it seven times a call.
    constexpr int kCycles = 20000;
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    gorvex::skip_lock_hook_for_testing(true);
    const double bare = lock_cycle_us(kCycles);
    gorvex::skip_lock_hook_for_testing(false);
    const double no_folder = lock_cycle_us(kCycles);
    fs::create_directory(dir / gorvex::kPendingDir);
    const double empty_folder = lock_cycle_us(kCycles);
    std::printf(
        "lock taken and let go, nothing pending: %.2f us bare, %.2f us with no PENDING folder, %.2f us with an "
        "empty one (a session's save with its fsyncs takes milliseconds)\n",
        bare, no_folder, empty_folder);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}
