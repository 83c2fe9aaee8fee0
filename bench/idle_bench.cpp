// Idle benchmark: the CPU a door uses while it waits for the caller's key.
//
// 1. A door built on the kit, in a child process on a pty (the caller on
//    stdio, as a BBS runs native doors), sits in ln_get_key for 10 s; the
//    child measures its own user+system time around the wait (getrusage).
// 2. The real gorvex on a node directory with a DOOR.SYS, on a pty: its CPU
//    time over 10 s after its first screen, from /proc/<pid>/stat.
//
// Target: under 0.2% of one core. Usage: idle_bench [seconds]
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fake_platform.h"
#include "internal.h"
#include "platform.h"
#include "serial_lines.h"

namespace {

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
    std::printf("  %-44s %.4f s CPU in %.1f s = %.3f%% of a core (target < 0.2%%): %s\n", what, cpu, seconds,
                percent, percent < 0.2 ? "met" : "NOT met");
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
        else
            std::printf("  kit door: no result\n");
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

void real_gorvex(int seconds) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("gorvex-idle-" + std::to_string(getpid()));
    fs::create_directories(dir / "node1");
    fs::copy_file(fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/dropfiles/enigma-node1/DOOR.SYS", dir / "node1/DOOR.SYS",
                  fs::copy_options::overwrite_existing);
    fs::permissions(dir / "node1/DOOR.SYS", fs::perms::owner_read | fs::perms::owner_write);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(2);
        execl(GORVEX_BINARY, "gorvex", "node1", static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    // Its first screen, whatever it says.
    bool started = false;
    for (int i = 0; i < 300 && !started; ++i) {
        char buf[4096];
        started = ::read(master, buf, sizeof buf) > 0;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    drain(master);
    int status = 0;
    if (!started || waitpid(pid, &status, WNOHANG) == pid) {
        std::printf("  gorvex: did not reach a key prompt (skipped)\n");
    } else {
        double before = process_cpu(pid);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < seconds * 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            drain(master);
        }
        double after = process_cpu(pid);
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (waitpid(pid, &status, WNOHANG) == pid)
            std::printf("  gorvex: ended while waiting (skipped)\n");
        else
            report("gorvex at its first prompt (/proc, 10 ms ticks)", after - before, waited);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) seconds = 10;
    std::printf("idle_bench: CPU used while waiting %d s for a key\n", seconds);
    std::fflush(stdout);
    kit_door(seconds);
    std::fflush(stdout);
    real_gorvex(seconds);
    return 0;
}
