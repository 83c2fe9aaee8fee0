// The platform in use, its Linux defaults, signals and the blocking wait.
#include "platform.h"

#include "lintel.h"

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

class LinuxClock final : public Clock {
public:
    int32_t ticks() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // 18.2 ticks a second, counted from the first reading.
        int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        if (start_ms < 0) start_ms = ms;
        return static_cast<int32_t>((ms - start_ms) * 182 / 10000);
    }
    void sleep_ms(int milliseconds) override {
        if (milliseconds <= 0) return;
        timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            if (hangup_signalled()) return;
        }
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
volatile sig_atomic_t hangup_flag = 0;
uint64_t presented_generation = ~0ull;

void on_hangup(int) { hangup_flag = 1; }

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

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_hangup;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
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

void wait_for_input(int milliseconds) {
    flush_all();
    pollfd fds[2];
    int n = 0;
    if (the_platform.serial && the_platform.serial->wait_fd() >= 0) fds[n++] = {the_platform.serial->wait_fd(), POLLIN, 0};
    if (the_platform.console && the_platform.console->wait_fd() >= 0)
        fds[n++] = {the_platform.console->wait_fd(), POLLIN, 0};
    if (n == 0 || &clock() != &linux_clock) {
        // Nothing to poll (or a test clock): just let the time pass.
        clock().sleep_ms(milliseconds);
        return;
    }
    if (hangup_signalled()) return;
    poll(fds, static_cast<nfds_t>(n), milliseconds);
}

void shutdown_platform() {
    if (the_platform.serial) the_platform.serial->flush();
    if (the_platform.console) {
        present_if_changed();
        the_platform.console->shutdown();
    }
}

}  // namespace lintel
