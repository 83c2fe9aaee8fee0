// SPDX-License-Identifier: MIT
#include "pty_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace testutil {
namespace {

// Reads, writes and waits with a time limit on real descriptors, measured on the monotonic clock
// so that a change of the system's time does not stretch or cut a wait. The readers loop over one
// poll-and-read step until their own condition or deadline ends them, and the waits for a process
// share one polling loop. On these rest the player that answers a door's prompts to the end and
// the pty whose output a thread collects under a mutex.
long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A small file as text ("" when it cannot be read).
std::string read_whole(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// One poll+read step; false when the descriptor has nothing more to give.
bool read_step(int fd, std::string& out, size_t limit, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, wait_ms);
    // A timeout or a signal is no end of input: true sends the caller back to its own deadline.
    if (r <= 0) return r == 0 || errno == EINTR;
    char buf[4096];
    // The limit keeps read_bytes from taking more than its count, so later bytes stay in the
    // descriptor for the next reader.
    size_t room = limit < sizeof buf ? limit : sizeof buf;
    ssize_t n = ::read(fd, buf, room);
    // End of file ends the reading, and so does a real error, such as the EIO a Linux pty master
    // gives when the other side is closed.
    if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
    out.append(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace

std::string read_bytes(int fd, size_t count, int ms) {
    std::string out;
    long long end = now_ms() + ms;
    while (out.size() < count && now_ms() < end)
        if (!read_step(fd, out, count - out.size(), static_cast<int>(end - now_ms()))) break;
    return out;
}

std::string read_until(int fd, const std::string& needle, int ms) {
    std::string out;
    long long end = now_ms() + ms;
    while (out.find(needle) == std::string::npos && now_ms() < end)
        if (!read_step(fd, out, 4096, static_cast<int>(end - now_ms()))) break;
    return out;
}

std::string read_for(int fd, int ms) {
    std::string out;
    long long end = now_ms() + ms;
    while (now_ms() < end)
        if (!read_step(fd, out, 4096, static_cast<int>(end - now_ms()))) break;
    return out;
}

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Any other error drops the rest without a word; the caller is not told.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool wait_until(const std::function<bool()>& condition, int ms) {
    long long end = now_ms() + ms;
    while (true) {
        // Tested before the clock, so the condition runs at least once even with ms at 0.
        if (condition()) return true;
        if (now_ms() >= end) return false;
        usleep(5000);
    }
}

std::string settle(int fd, int quiet_ms, int max_ms) {
    std::string all;
    const long long end = now_ms() + max_ms;
    while (now_ms() < end) {
        const std::string more = read_for(fd, quiet_ms);
        // Silence counts only after something came; until then the loop goes on to max_ms.
        if (more.empty() && !all.empty()) break;
        all += more;
    }
    return all;
}

int listen_loopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel choose a free one; getsockname below reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A successful waitpid also reaps the child, so the status must be kept: it cannot be asked for
// again.
bool wait_exit(pid_t pid, int ms, int& status) {
    return wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms);
}

// Exit codes are 0 to 255, so a signal cannot be mistaken for one: SIGKILL (9) gives -109.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status); }

std::string play_to_the_end(int fd, pid_t door, std::string& seen, bool& ended, int& status) {
    std::string transcript = seen;
    int cell = 0;
    ended = false;
    const long long deadline = now_ms() + 90000;
    auto last = [&](const char* text) {
        // The latest match decides, since older prompts may still be in the text; -1 ranks a
        // missing one below any found.
        const size_t at = seen.rfind(text);
        return at == std::string::npos ? -1L : static_cast<long>(at);
    };
    while (!(ended = waitpid(door, &status, WNOHANG) == door) && now_ms() < deadline) {
        const long move = last("Your Move"), any = last("Any Key"), offer = std::max(last("Y/n"), last("y/N"));
        if (offer > move && offer > any) {
            write_all(fd, "n");
        } else if (move > any) {
            write_all(fd, std::string(1, static_cast<char>('1' + cell)));
            // Moves on whether or not the door took the cell, so an occupied one is passed over at
            // the next prompt.
            cell = (cell + 1) % 9;
        } else {
            write_all(fd, " ");
        }
        const std::string more = settle(fd, 150, 3000);
        transcript += more;
        // When nothing came, the old screen stays and its prompt is answered again.
        if (!more.empty()) seen = more;
    }
    if (!ended) {
        kill(door, SIGKILL);
        waitpid(door, &status, 0);
    }
    transcript += read_for(fd, 300);
    return transcript;
}

bool asleep_in_poll(int pid, int ms, const std::function<void()>& each_look) {
    const std::string proc = "/proc/" + std::to_string(pid);
    int seen_sleeping = 0;
    bool ended = false;
    const bool seen = wait_until(
        [&] {
            if (each_look) each_look();
            const std::string call = read_whole(proc + "/syscall");
            const std::string stat = read_whole(proc + "/stat");
            // The program's name stands in parentheses and may itself hold ") ", so the state
            // letter is looked for after the last one.
            const std::size_t paren = stat.rfind(") ");
            const char state = paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
            if (state == 'Z' || state == 'X') {
                ended = true;  // nobody waits for the key
                return true;
            }
            if (call.empty()) return true;
            const bool sleeping = state == 'S';
            // poll (7) or ppoll (271) on x86-64
            const bool polling = call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0;
            // A look that finds it elsewhere starts the count again, so two separate sleeps do not
            // add up.
            seen_sleeping = sleeping && polling ? seen_sleeping + 1 : 0;
            return seen_sleeping >= 2;
        },
        ms);
    return seen && !ended;
}

PtyCaller::PtyCaller() {
    master_ = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) device_ = ptsname(master_);
    // Started in the body, when all members exist: the thread uses mutex_, seen_ and stop_, which
    // are declared after reader_.
    reader_ = std::thread([this] {
        while (!stop_) {
            // Read without the lock, so seen() is not held up; the 50 ms bound how long the thread
            // takes to notice stop_.
            std::string got = read_for(master_, 50);
            if (got.empty()) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            seen_ += got;
        }
    });
}

PtyCaller::~PtyCaller() {
    stop_ = true;
    // Joined before the close, or the thread could read from a descriptor number already given to
    // something else.
    reader_.join();
    if (master_ >= 0) close(master_);
}

std::string PtyCaller::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

}  // namespace testutil
