// SPDX-License-Identifier: MIT
// Helpers for tests that talk to the door over real descriptors: bounded
// reads from a pty master, socket or pipe, and bounded waits.
#pragma once

#include <sys/types.h>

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
// What comes on fd until it has been quiet for `quiet_ms` after something
// came, `max_ms` at most in all.
std::string settle(int fd, int quiet_ms = 200, int max_ms = 5000);
// A listener (close-on-exec) on a free port of the loopback interface, its
// number in `port`; -1 when there is none.
int listen_loopback(int& port);
// Waits at most ms for the child to end; true with its status when it did.
bool wait_exit(pid_t pid, int ms, int& status);
// A wait status as a number: the exit code, or -100 - the signal.
int exit_code(int status);

// Plays a caller's part of a game on fd until the door ends: a free cell at
// each move prompt, any key after a game, no to every offer, the prompt
// that came last on the screen deciding the key. After 90 s the door is
// killed. `seen` is the screen last read, on the way in and out; returns
// `seen` as it came in and all the door sent after it. ended and status
// say how the door ended.
std::string play_to_the_end(int fd, pid_t door, std::string& seen, bool& ended, int& status);

// Waits (at most `ms`) until the process sleeps in poll, seen twice in a
// row: a door at a prompt is then waiting for a key, past the flush of
// pending input it makes after drawing the prompt, so a key typed now is
// not lost, however busy the machine. True at once where /proc does not
// show the process's system call; false at once when the process has
// ended (nobody waits for the key). `each_look` runs before every look (to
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
