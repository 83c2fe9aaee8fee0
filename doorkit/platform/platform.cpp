// SPDX-License-Identifier: MIT
// The platform in use, its Linux defaults, signals and the blocking wait.
#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace lintel {
namespace {

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Which of descriptors 0-2 were closed when the program started (and are
// now held by /dev/null), one bit each.
unsigned closed_at_start = 0;

volatile sig_atomic_t hangup_flag = 0;
// The self-pipe of the hang-up handler: its read end is in every wait.
int signal_pipe[2] = {-1, -1};

void on_hangup(int) {
    const int saved = errno;
    hangup_flag = 1;
    if (signal_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], "h", 1);
    }
    errno = saved;
}

// Sleep up to the given time, or until a hang-up or termination signal.
// The signals are blocked while the flag is checked and taken by
// sigtimedwait, so one that comes just before the sleep still ends it.
void sleep_unless_signalled(int milliseconds) {
    if (milliseconds <= 0) return;
    if (signal_pipe[0] < 0) {
        // Our handlers are not in: a plain sleep, cut short by any signal.
        timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            if (hangup_flag) return;
        }
        return;
    }
    sigset_t ours, old;
    sigemptyset(&ours);
    sigaddset(&ours, SIGHUP);
    sigaddset(&ours, SIGTERM);
    sigprocmask(SIG_BLOCK, &ours, &old);
    const int64_t end = monotonic_ms() + milliseconds;
    for (;;) {
        const int64_t left = end - monotonic_ms();
        if (hangup_flag || left <= 0) break;
        timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        const int sig = sigtimedwait(&ours, nullptr, &ts);
        if (sig > 0) {
            on_hangup(sig);
            break;
        }
        if (errno != EINTR) break;  // EAGAIN: the time is up
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

class LinuxClock final : public Clock {
public:
    int32_t ticks() override {
        // 18.2 ticks a second, counted from the first reading.
        int64_t ms = monotonic_ms();
        if (start_ms < 0) start_ms = ms;
        return static_cast<int32_t>((ms - start_ms) * 182 / 10000);
    }
    void sleep_ms(int milliseconds) override { sleep_unless_signalled(milliseconds); }
    int64_t ms_until(int32_t tick, int32_t) override {
        if (start_ms < 0) ticks();
        // ticks() first reads `tick` at the first whole millisecond that
        // makes (ms - start) * 182 >= tick * 10000.
        const int64_t at = start_ms + (static_cast<int64_t>(tick) * 10000 + 181) / 182;
        const int64_t left = at - monotonic_ms();
        return left > 0 ? left : 0;
    }
    int64_t unix_time() override { return static_cast<int64_t>(::time(nullptr)); }

private:
    int64_t start_ms = -1;
};

class LinuxExit final : public ProgramExit {
public:
    [[noreturn]] void exit(int errorlevel) override {
        shutdown_platform();
        std::exit(errorlevel);
    }
};

Platform the_platform;
LinuxClock linux_clock;
LinuxExit linux_exit;
std::unique_ptr<SerialLine> owned_serial;
std::unique_ptr<SysopConsole> owned_console;
uint64_t presented_generation = ~0ull;

// Show the local screen on the console when it has changed since last shown.
void present_if_changed() {
    if (!the_platform.console || txt::generation() == presented_generation) return;
    presented_generation = txt::generation();
    the_platform.console->present(txt::screen());
}

}  // namespace

Platform& platform() { return the_platform; }

Clock& clock() {
    if (!the_platform.clock) the_platform.clock = &linux_clock;
    return *the_platform.clock;
}

SerialLine& open_line(const LineSettings& line) {
    if (!the_platform.serial) {
        owned_serial = make_line(line);
        the_platform.serial = owned_serial.get();
    }
    return *the_platform.serial;
}

bool stdin_is_own_terminal() {
    if (::isatty(0) != 1) return false;
    const pid_t session = ::getsid(0);
    if (session < 0 || ::tcgetsid(0) != session) return false;
    return session == ::getpid() || session == ::getppid();
}

std::string program_arguments() {
    std::string text;
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return text;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    for (size_t start = 0; start < n;) {
        size_t end = start;
        while (end < n && buffer[end]) ++end;
        if (!text.empty()) text += ' ';
        text += '"';
        text.append(buffer + start, end - start);
        text += '"';
        start = end + 1;
    }
    return text;
}

SysopConsole& open_console(bool caller_on_stdio, ConsoleWrap wrap) {
    if (!the_platform.console) {
        if (!caller_on_stdio) owned_console = make_terminal_console();
        if (!owned_console) owned_console = make_headless_console();
        if (wrap) owned_console = wrap(std::move(owned_console));
        the_platform.console = owned_console.get();
    }
    return *the_platform.console;
}

void program_exit(int errorlevel) {
    if (!the_platform.exit) the_platform.exit = &linux_exit;
    the_platform.exit->exit(errorlevel);
    std::abort();  // an exit seam that returns is a bug
}

bool hangup_signalled() {
    if (hangup_flag) return true;
    return the_platform.console && the_platform.console->lost();
}

int signal_wait_fd() { return signal_pipe[0]; }

void hold_standard_descriptors() {
    static bool held = false;
    if (held) return;
    held = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this very one.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0) continue;
        if (null != fd) {
            dup2(null, fd);
            ::close(null);
        }
        closed_at_start |= 1u << fd;
    }
}

bool standard_descriptor_was_closed(int fd) { return fd >= 0 && fd <= 2 && (closed_at_start & (1u << fd)); }

void install_signal_handlers() {
    // Once per run: a later call (ln_init after the door's own first one)
    // leaves the signal mask as the door has set it since.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Before anything is opened, or the signal pipe would become the
    // caller's "standard input".
    hold_standard_descriptors();
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_pipe[0] = signal_pipe[1] = -1;
    // No SA_RESTART: a signal cuts any blocking call short.
    struct sigaction sa {};
    sa.sa_handler = on_hangup;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Under a file-size limit a write past it fails (EFBIG) and is reported
    // like any failed write, in place of killing the door mid-save.
    signal(SIGXFSZ, SIG_IGN);
    // A BBS that starts doors with these blocked would keep its hang-up
    // from ever reaching the door.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void flush_all() {
    if (the_platform.serial) the_platform.serial->flush();
    present_if_changed();
}

void pass_done() {
    if (the_platform.serial) the_platform.serial->flush_if_due();
    present_if_changed();
}

void idle_wait(int timeout_ms, bool input) {
    flush_all();
    if (&clock() != &linux_clock) {
        clock().wait(timeout_ms);  // a test clock: nothing real to wait for
        return;
    }
    if (hangup_signalled()) return;
    SerialLine* line = the_platform.serial;
    pollfd fds[4];
    nfds_t n = 0;
    if (signal_pipe[0] >= 0) fds[n++] = {signal_pipe[0], POLLIN, 0};
    if (input && line && line->wait_fd() >= 0) fds[n++] = {line->wait_fd(), POLLIN, 0};
    if (input && the_platform.console && the_platform.console->wait_fd() >= 0)
        fds[n++] = {the_platform.console->wait_fd(), POLLIN, 0};
    if (line && line->output_wait_fd() >= 0) fds[n++] = {line->output_wait_fd(), POLLOUT, 0};
    if (n == 0) {
        // Nothing can wake us but the time.
        sleep_unless_signalled(timeout_ms < 0 ? 1000 : timeout_ms);
        return;
    }
    poll(fds, n, timeout_ms);
}

void pause_ms(int milliseconds) {
    flush_all();
    if (&clock() != &linux_clock) {
        clock().sleep_ms(milliseconds);
        return;
    }
    const int64_t end = monotonic_ms() + milliseconds;
    for (;;) {
        const int64_t left = end - monotonic_ms();
        if (left <= 0 || hangup_signalled()) return;
        SerialLine* line = the_platform.serial;
        const int out = line ? line->output_wait_fd() : -1;
        if (out < 0) {
            sleep_unless_signalled(static_cast<int>(left));
            continue;
        }
        // Output still waits: keep it moving while the time passes.
        pollfd fds[2] = {{out, POLLOUT, 0}, {signal_pipe[0], POLLIN, 0}};
        int timeout = static_cast<int>(left);
        const int due = line->due_in_ms(false);
        if (due >= 0 && due < timeout) timeout = due;
        poll(fds, signal_pipe[0] >= 0 ? 2 : 1, timeout);
        line->flush();
    }
}

void drain_output() {
    if (the_platform.serial) the_platform.serial->drain();
    present_if_changed();
}

void shutdown_platform() {
    if (the_platform.serial) the_platform.serial->flush();
    if (the_platform.console) {
        present_if_changed();
        the_platform.console->shutdown();
    }
}

}  // namespace lintel
