// SPDX-License-Identifier: MIT
// Helpers for tests that talk to the door over real descriptors: bounded
// reads from a pty master, socket or pipe, and bounded waits.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testutil {

// Read from fd until `count` bytes have come or `ms` milliseconds passed.
std::string read_bytes(int fd, size_t count, int ms = 2000);
// Read from fd until the text read so far contains `needle` (or time runs
// out); returns everything read.
std::string read_until(int fd, const std::string& needle, int ms = 3000);
// Read whatever arrives within `ms` milliseconds.
std::string read_for(int fd, int ms);
// Write all of bytes (test side, blocking).
void write_all(int fd, const std::string& bytes);
// Poll `condition` every few milliseconds for at most `ms`.
bool wait_until(const std::function<bool()>& condition, int ms = 2000);
// Waits (at most `ms`) until the process sleeps in poll, seen twice in a
// row: a door at a prompt is then waiting for a key, past the flush of
// pending input it makes after drawing the prompt, so a key typed now is
// not lost, however busy the machine. True at once where /proc does not
// show the process's system call. `each_look` runs before every look (to
// read what the process sends meanwhile).
bool asleep_in_poll(int pid, int ms = 60000, const std::function<void()>& each_look = nullptr);

// The caller's end of a pty: the door opens the device (LINTEL_LINE), and
// whatever it sends is collected as it comes. The master is close-on-exec,
// so no child (a tmux server) holds the caller's end open.
class PtyCaller {
public:
    PtyCaller();
    ~PtyCaller();
    PtyCaller(const PtyCaller&) = delete;
    PtyCaller& operator=(const PtyCaller&) = delete;

    const std::string& device() const { return device_; }
    void type(const std::string& text) { write_all(master_, text); }
    std::string seen();

private:
    int master_ = -1;
    std::string device_;
    std::thread reader_;
    std::mutex mutex_;
    std::string seen_;
    std::atomic<bool> stop_{false};
};

}  // namespace testutil
