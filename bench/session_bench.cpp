// SPDX-License-Identifier: MIT
// Session benchmark: the real gorvex, a remote ANSI caller on a pty (the
// caller on the door's standard input and output, as a BBS runs native
// doors), plays a scripted session of four games and a quit. Reports the
// bytes sent to the caller, the door's write calls (from /proc/<pid>/io,
// just before it ends) and its CPU time (from wait4).
//
// Usage: session_bench [sessions]
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_util.h"

namespace {

namespace fs = std::filesystem;

struct Step {
    const char* key;
    const char* until;  // text the door sends once it has taken the key
};

constexpr const char* kMove = "Your Move (1-9)";
constexpr const char* kEnd = "Any Key...";

// With the die at 2: a win, a loss, a tie, a taken cell and a win, a quit.
constexpr Step kScript[] = {
    {"\r", kMove},
    {"7", kMove},
    {"8", kMove},
    {"9", kEnd},
    {" ", kMove},
    {"7", kMove},
    {"3", kMove},
    {"9", kEnd},
    {" ", kMove},
    {"7", kMove},
    {"9", kMove},
    {"6", kMove},
    {"2", kMove},
    {"4", kEnd},
    {" ", kMove},
    {"7", kMove},
    {"7", kMove},
    {"8", kMove},
    {"9", kEnd},
    {" ", kMove},
    {"q", "Press Any Key To Continue"},
    {" ", "Hall Of Fame? (Y/n)"},
    {"y", "Any Key To Continue"},
    {" ", "Thanks For Playing Gorvex !"},
};

const char kDoorSys[] =
    "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nBench Caller\r\nBenchtown\r\n555-0100\r\n555-0101\r\n"
    "NONE\r\n30\r\n5\r\n03/01/26\r\n3600\r\n60\r\nGR\r\n25\r\nN\r\n1\r\n1\r\n12/31/99\r\n2\r\nZ\r\n0\r\n0\r\n0\r\n"
    "9999\r\n01/01/70\r\nC:\\BBS\\\r\nC:\\BBS\\\r\nSysop\r\nBench\r\n00:00\r\nY\r\nY\r\nY\r\n7\r\n0\r\n03/01/26\r\n"
    "12:00\r\n11:00\r\n9999\r\n0\r\n0\r\n0\r\nBench\r\n0\r\n0\r\n";

// Reads until `needle` appears after `from` in everything read so far.
bool read_until(int fd, std::string& seen, std::size_t from, const char* needle, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen.find(needle, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        char buf[8192];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            seen.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            return false;
        }
    }
    return true;
}

struct Result {
    bool ok = false;
    std::size_t bytes = 0;
    long long writes = -1;
    double cpu = 0;
};

Result one_session(const char* binary) {
    Result result;
    const fs::path dir = fs::temp_directory_path() / ("gorvex-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "node1");
    std::ofstream(dir / "node1" / "DOOR.SYS", std::ios::binary) << kDoorSys;
    std::ofstream(dir / "GORVEX.CFG", std::ios::binary) << "5\n9\n";

    int master = -1;
    winsize size{25, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("GORVEX_DIE", "32767", 1);
        unsetenv("LINTEL_LINE");
        execl(binary, binary, "node1", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return result;
    fcntl(master, F_SETFL, O_NONBLOCK);

    std::string seen;
    bool ok = read_until(master, seen, 0, "Do You Need Instructions?", 10000);
    for (const Step& step : kScript) {
        if (!ok) break;
        const std::size_t from = seen.size();
        if (::write(master, step.key, 1) != 1) ok = false;
        ok = ok && read_until(master, seen, from, step.until, 10000);
    }
    if (ok) result.writes = bench::write_calls("/proc/" + std::to_string(pid) + "/io");
    // Drain until the door has gone, then collect its CPU time.
    rusage usage{};
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<std::size_t>(n));
        if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(master);
    result.ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 10;
    result.bytes = seen.size();
    result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    fs::remove_all(dir);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 3;
    std::printf("%-8s %10s %12s %10s\n", "session", "bytes", "write calls", "cpu s");
    int failed = 0;
    for (int i = 0; i < sessions; ++i) {
        const Result r = one_session(GORVEX_BINARY);
        if (!r.ok) ++failed;
        std::printf("%-8d %10zu %12lld %10.3f%s\n", i + 1, r.bytes, r.writes, r.cpu, r.ok ? "" : "  (did not finish)");
    }
    return failed == 0 ? 0 : 1;
}
