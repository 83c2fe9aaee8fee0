// SPDX-License-Identifier: MIT
// Idle benchmark: the CPU a door uses while it waits for the caller's key.
//
// 1. A door built on the kit, in a child process on a pty (the caller on
//    stdio, as a BBS runs native doors), sits in ln_get_key for 10 s; the
//    child measures its own user+system time around the wait (getrusage).
// 2. The real gorvex on a node directory with a DOOR.SYS, on a pty: its CPU
//    time and its wakeups (context switches) over 10 s after its first
//    screen, from /proc/<pid>/stat and /proc/<pid>/status.
// 3. Many doors: N real gorvex processes (N = 64 and 256), each on its own
//    pty and node directory of one game directory, all waiting at their first
//    prompt, against N `cat`s on ptys in the same run: together, % of one
//    core, wakeups a second and total RSS over 30 s.
//
// Targets: one door under 0.2% of one core and at most 1 wakeup a second;
// 64 doors at most 0.5% of one core together, 256 at most 2%.
// Usage: idle_bench [seconds] [doors...]   (idle_bench 10 64 256 is the default);
// GORVEX_BENCH_BINARY=path measures another build of gorvex.
#include <fcntl.h>
#include <termios.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "internal.h"
#include "platform.h"
#include "serial_lines.h"

namespace {

// The door to measure: the one built with the bench, or another build's
// (GORVEX_BENCH_BINARY) to compare against.
const char* gorvex_binary() {
    const char* other = std::getenv("GORVEX_BENCH_BINARY");
    return other && *other ? other : GORVEX_BINARY;
}

double cpu_seconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Read from fd until `needle` shows up or the time runs out.
bool wait_for_text(int fd, const std::string& needle, int ms) {
    std::string seen;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            seen.append(buf, static_cast<size_t>(n));
            if (seen.find(needle) != std::string::npos) return true;
        } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return false;
}

// Drain whatever the door writes meanwhile, so it never blocks on output.
void drain(int fd) {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

void report(const char* what, double cpu, double seconds) {
    double percent = cpu / seconds * 100.0;
    std::printf("  %-44s %.4f s CPU in %.1f s = %.3f%% of a core (target < 0.2%%): %s\n", what, cpu, seconds, percent,
                percent < 0.2 ? "met" : "NOT met");
}

void kit_door(int seconds) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    int result[2];
    if (pipe(result) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        dup2(slave, 1);
        close(master);
        close(result[0]);
        lintel::reset_kit_for_tests();
        auto line = lintel::make_stdio_line({});
        auto console = lintel::make_headless_console();
        if (!line->init(0)) _exit(2);
        lintel::platform().serial = line.get();
        lintel::platform().console = console.get();
        lintel::install_signal_handlers();
        ln_control.ln_disable |= 0x01;
        ln_control.ln_nocopyright = 1;
        ln_control.baud = 38400;
        ln_init();
        ln_control.user_ansi = 1;
        ln_control.user_timelimit = 60;
        ln_control.ln_inactivity = 0;
        ln_printf("Press a key: ");
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        auto t0 = std::chrono::steady_clock::now();
        ln_get_key(1);
        auto t1 = std::chrono::steady_clock::now();
        getrusage(RUSAGE_SELF, &after);
        double waited = std::chrono::duration<double>(t1 - t0).count();
        char text[64];
        int n = std::snprintf(text, sizeof text, "%.6f %.3f", cpu_seconds(after) - cpu_seconds(before), waited);
        if (write(result[1], text, static_cast<size_t>(n)) < 0) _exit(3);
        line->deinit();
        _exit(0);
    }
    close(slave);
    close(result[1]);
    fcntl(master, F_SETFL, O_NONBLOCK);
    if (!wait_for_text(master, "Press a key", 5000)) {
        std::printf("  kit door: did not start\n");
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        drain(master);
        if (write(master, "x", 1) != 1) std::perror("write");
        char text[64] = {0};
        ssize_t n = read(result[0], text, sizeof text - 1);
        double cpu = 0, waited = 0;
        if (n > 0 && std::sscanf(text, "%lf %lf", &cpu, &waited) == 2)
            report("kit door in ln_get_key (stdio on a pty)", cpu, waited);
        else std::printf("  kit door: no result\n");
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    close(result[0]);
}

// utime + stime of a process, in seconds (clock ticks of /proc/<pid>/stat).
double process_cpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    size_t paren = all.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(all.substr(paren + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of a process so far (voluntary and not); -1 if gone.
long long process_switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long long total = -1;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total = (total < 0 ? 0 : total) + std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

// CPU time of a process in seconds at nanosecond resolution (the
// scheduler's own count), or the 10 ms ticks of /proc/<pid>/stat without it.
double process_cpu_fine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    if (in >> ns) return static_cast<double>(ns) / 1e9;
    return process_cpu(pid);
}

// Resident set of a process in KB (VmRSS).
long long process_rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return 0;
}

void real_gorvex(int seconds) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("gorvex-idle-" + std::to_string(getpid()));
    fs::create_directories(dir / "node1");
    fs::copy_file(fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/dropfiles/enigma-node1/DOOR.SYS",
                  dir / "node1/DOOR.SYS", fs::copy_options::overwrite_existing);
    fs::permissions(dir / "node1/DOOR.SYS", fs::perms::owner_read | fs::perms::owner_write);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(2);
        execl(gorvex_binary(), "gorvex", "node1", static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    // Its first prompt, after the title's animation.
    const bool started = wait_for_text(master, "Instructions?", 15000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    drain(master);
    int status = 0;
    if (!started || waitpid(pid, &status, WNOHANG) == pid) {
        std::printf("  gorvex: did not reach a key prompt (skipped)\n");
    } else {
        double before = process_cpu_fine(pid);
        long long switches_before = process_switches(pid);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < seconds * 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            drain(master);
        }
        double after = process_cpu_fine(pid);
        long long switches = process_switches(pid) - switches_before;
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("  gorvex: ended while waiting (skipped)\n");
        } else {
            report("gorvex at its first prompt (/proc schedstat)", after - before, waited);
            const double rate = static_cast<double>(switches) / waited;
            std::printf("  %-44s %lld in %.1f s = %.2f a second (target <= 1): %s\n",
                        "gorvex wakeups (context switches)", switches, waited, rate, rate <= 1.0 ? "met" : "NOT met");
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    fs::remove_all(dir);
}

// Microseconds from writing a key to the pty until the first byte of the
// answer, median over `keys` keys, each typed once the answer (ending in
// `answer_end`, or any byte when empty) is in and the program sleeps again.
double median_latency_us(int master, int keys, const std::string& answer_end) {
    std::vector<double> times;
    for (int i = 0; i < keys; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buf[4096];
        while (::read(master, buf, sizeof buf) > 0) {
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (::write(master, "x", 1) != 1) break;
        std::string got;
        bool first = false;
        const auto end = t0 + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) continue;
            if (!first) {
                times.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
                first = true;
            }
            got.append(buf, static_cast<size_t>(n));
            if (answer_end.empty() || got.find(answer_end) != std::string::npos) break;
        }
    }
    if (times.empty()) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Key to first byte of the answer: gorvex at its move prompt (a key that is
// no move redraws the prompt) against a minimal C echo on a pty.
void key_latency(int keys) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(__FILE__).parent_path().parent_path();
    fs::path dir = fs::temp_directory_path() / ("gorvex-latency-" + std::to_string(getpid()));
    fs::create_directories(dir / "node1");
    fs::copy_file(source / "sample/GORVEX.CFG", dir / "GORVEX.CFG", fs::copy_options::overwrite_existing);
    fs::copy_file(source / "tests/fixtures/dropfiles/enigma-node1/DOOR.SYS", dir / "node1/DOOR.SYS",
                  fs::copy_options::overwrite_existing);
    fs::permissions(dir / "node1/DOOR.SYS", fs::perms::owner_read | fs::perms::owner_write);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(2);
        execl(gorvex_binary(), "gorvex", "node1", static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    double door = -1;
    if (wait_for_text(master, "Instructions?", 10000)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // asleep in its wait for the key
        if (::write(master, "n", 1) == 1 && wait_for_text(master, "uit)", 10000))
            door = median_latency_us(master, keys, "uit)");
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    fs::remove_all(dir);

    // The minimal echo: raw mode, read a byte, write it back.
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        termios mode{};
        tcgetattr(0, &mode);
        cfmakeraw(&mode);
        tcsetattr(0, TCSANOW, &mode);
        char c;
        while (::read(0, &c, 1) == 1)
            if (::write(1, &c, 1) != 1) break;
        _exit(0);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double echo = median_latency_us(master, keys, "");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    if (door < 0 || echo <= 0) {
        std::printf("  key to first byte: not measured\n");
        return;
    }
    std::printf("  key to first byte (median of %d): gorvex %.0f us, C echo %.0f us = %.2fx (target <= 2x): %s\n", keys,
                door, echo, door / echo, door <= 2 * echo ? "met" : "NOT met");
}

struct Child {
    pid_t pid = -1;
    int master = -1;
    std::string seen;
};

// Together, over a span: CPU seconds, context switches, and RSS at its end.
struct Totals {
    double cpu = 0;
    long long switches = 0;
    long long rss_kb = 0;
};

Totals totals(const std::vector<Child>& children) {
    Totals t;
    for (const Child& c : children) {
        t.cpu += process_cpu_fine(c.pid);
        t.switches += process_switches(c.pid);
        t.rss_kb += process_rss_kb(c.pid);
    }
    return t;
}

// Read what every child has written (none of them may block on output).
void drain_all(std::vector<Child>& children, int ms) {
    std::vector<pollfd> fds;
    for (const Child& c : children) fds.push_back({c.master, POLLIN, 0});
    if (poll(fds.data(), fds.size(), ms) <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(children[i].master, buf, sizeof buf)) > 0)
            if (children[i].seen.size() < 65536) children[i].seen.append(buf, static_cast<size_t>(n));
    }
}

void end_all(std::vector<Child>& children) {
    for (Child& c : children) kill(c.pid, SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t left = children.size();
    while (left > 0 && std::chrono::steady_clock::now() < end) {
        drain_all(children, 50);
        for (Child& c : children)
            if (c.pid > 0 && waitpid(c.pid, nullptr, WNOHANG) == c.pid) c.pid = -1, --left;
    }
    for (Child& c : children) {
        if (c.pid > 0) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, nullptr, 0);
        }
        close(c.master);
    }
    children.clear();
}

// Starts `argv` in `dir` on a pty of its own.
Child start_child(const std::string& dir, const std::vector<std::string>& argv) {
    Child c;
    c.pid = forkpty(&c.master, nullptr, nullptr, nullptr);
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    fcntl(c.master, F_SETFL, O_NONBLOCK);
    return c;
}

void report_many(const char* what, int n, const Totals& a, const Totals& b, double seconds, double target) {
    const double percent = (b.cpu - a.cpu) / seconds * 100.0;
    const double rate = static_cast<double>(b.switches - a.switches) / seconds;
    std::printf("  %3d %-6s %7.3f%% of one core  %8.1f wakeups/s  RSS %7.1f MB", n, what, percent, rate,
                static_cast<double>(b.rss_kb) / 1024.0);
    if (target > 0) std::printf("  (target <= %.1f%%: %s)", target, percent <= target ? "met" : "NOT met");
    std::printf("\n");
}

// N doors of one game directory, each at its first prompt on its own pty,
// then N cats on ptys, each measured over `seconds`.
void many_doors(int n, int seconds) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(__FILE__).parent_path().parent_path();
    fs::path dir = fs::temp_directory_path() / ("gorvex-many-" + std::to_string(getpid()) + "-" + std::to_string(n));
    fs::create_directories(dir);
    fs::copy_file(source / "sample/GORVEX.CFG", dir / "GORVEX.CFG", fs::copy_options::overwrite_existing);
    std::ifstream in(source / "tests/fixtures/dropfiles/enigma-node1/DOOR.SYS", std::ios::binary);
    const std::string door_sys((std::istreambuf_iterator<char>(in)), {});
    const std::string name = "Zaphod Beeblebrox";
    std::vector<Child> doors;
    for (int i = 1; i <= n; ++i) {
        const std::string node = "node" + std::to_string(i);
        fs::create_directories(dir / node);
        // A caller of its own on each node, or the daily limit turns them away.
        std::string text = door_sys;
        text.replace(text.find(name), name.size(), "Caller Number " + std::to_string(i));
        std::ofstream(dir / node / "DOOR.SYS", std::ios::binary) << text;
        doors.push_back(start_child(dir.string(), {gorvex_binary(), node}));
    }
    // Every door at its first prompt.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t ready = 0;
    while (ready < doors.size() && std::chrono::steady_clock::now() < end) {
        drain_all(doors, 100);
        ready = 0;
        for (const Child& c : doors) ready += c.seen.find("Instructions?") != std::string::npos;
    }
    if (ready < doors.size()) {
        std::printf("  %3d doors: only %zu reached their first prompt (skipped)\n", n, ready);
        end_all(doors);
        fs::remove_all(dir);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    drain_all(doors, 0);
    Totals a = totals(doors);
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) drain_all(doors, 1000);
    Totals b = totals(doors);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int gone = 0;
    for (const Child& c : doors) gone += waitpid(c.pid, nullptr, WNOHANG) == c.pid;
    end_all(doors);
    fs::remove_all(dir);
    if (gone > 0) std::printf("  %d of the doors ended while waiting\n", gone);
    report_many("doors", n, a, b, waited, n <= 64 ? 0.5 : 2.0);

    std::vector<Child> cats;
    for (int i = 0; i < n; ++i) cats.push_back(start_child("/", {"cat"}));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    a = totals(cats);
    t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) drain_all(cats, 1000);
    b = totals(cats);
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    end_all(cats);
    report_many("cats", n, a, b, waited, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) seconds = 10;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        if (std::atoi(argv[i]) > 0) counts.push_back(std::atoi(argv[i]));
    if (argc <= 2) counts = {64, 256};
    std::printf("idle_bench: CPU used while waiting %d s for a key\n", seconds);
    std::fflush(stdout);
    kit_door(seconds);
    std::fflush(stdout);
    real_gorvex(seconds);
    std::fflush(stdout);
    key_latency(100);
    std::fflush(stdout);
    if (!counts.empty())
        std::printf("many doors in one game directory, each on its own pty, over %d s:\n", seconds < 30 ? 30 : seconds);
    for (int n : counts) {
        std::fflush(stdout);
        many_doors(n, seconds < 30 ? 30 : seconds);
    }
    return 0;
}
