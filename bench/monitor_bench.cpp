// SPDX-License-Identifier: MIT
// Monitor benchmark: what a sysop monitor costs a running door.
//
// The real gorvex runs headless on a pty (the caller on stdio). Measured:
// 1. its CPU time while idle for N seconds with no monitor, then with a
//    monitor attached (from /proc/<pid>/stat): the two should match;
// 2. with the monitor attached, the time from a caller's key to the first
//    screen update reaching the monitor, over a few keys.
//
// Usage: monitor_bench [seconds]   (default 5 seconds per idle period)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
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

#include "monitor_protocol.h"
#include "monitor_socket.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace lintel::monitor;

namespace {

// User + system seconds of a process so far.
double cpu_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string f;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoul(f);
        if (i == 15) stime = std::stoul(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Everything the door sends the caller, read and thrown away (and searched).
bool read_until(int fd, const std::string& needle, int ms) {
    std::string seen;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
        if (needle.empty() || seen.find(needle) != std::string::npos) return true;
    }
    return needle.empty();
}

// Waits up to ms for a frame message on the monitor's socket.
bool wait_frame(int fd, std::vector<uint8_t>& buffer, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        size_t offset = 0;
        Message m{};
        bool frame = false;
        while (size_t used = next_message(buffer.data() + offset, buffer.size() - offset, m)) {
            offset += used;
            if (m.type == kFrame) frame = true;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(offset));
        if (frame) return true;
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
        uint8_t chunk[16384];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.insert(buffer.end(), chunk, chunk + n);
    }
}

// Keep the monitor's socket empty for a while (as a monitor on screen does).
void drain_for(int fd, int master, int seconds) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        pollfd p[2] = {{fd, POLLIN, 0}, {master, POLLIN, 0}};
        if (poll(p, 2, 200) <= 0) continue;
        char buf[16384];
        if (p[0].revents) recv(fd, buf, sizeof buf, 0);
        if (p[1].revents) read(master, buf, sizeof buf);
    }
}

std::string remote_door_sys(const std::string& sample) {
    std::ifstream in(sample, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    if (lines.size() > 4) {
        lines[0] = "COM1:";
        lines[1] = lines[4] = "38400";
    }
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/monitor-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string game = tmpl;
    fs::create_directories(game + "/node1");
    // The sample node and settings live in the source tree beside bench/.
    const fs::path sample = fs::path(__FILE__).parent_path().parent_path() / "sample";
    std::ofstream(game + "/node1/DOOR.SYS", std::ios::binary) << remote_door_sys((sample / "node1/DOOR.SYS").string());
    fs::copy_file(sample / "GORVEX.CFG", game + "/GORVEX.CFG");

    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        unsetenv("LINTEL_LINE");
        unsetenv("LINTEL_MONITOR");
        if (chdir(game.c_str()) != 0) _exit(126);
        execl(GORVEX_BINARY, "gorvex", "node1", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::printf("monitor_bench: gorvex headless on a pty, %d s per idle period\n", seconds);
    if (!read_until(master, "Do You Need Instructions?", 10000)) {
        std::printf("  the door did not start\n");
        kill(pid, SIGKILL);
        return 1;
    }

    double before = cpu_of(pid);
    drain_for(-1, master, seconds);
    const double alone = cpu_of(pid) - before;

    int fd = connect_socket(game + "/node1/" + kSocketName);
    if (fd < 0) {
        std::printf("  no monitor socket\n");
        kill(pid, SIGKILL);
        return 1;
    }
    uint8_t attach[kHeaderSize];
    put_message(attach, sizeof attach, kAttach, nullptr, 0);
    send(fd, attach, sizeof attach, MSG_NOSIGNAL);
    std::vector<uint8_t> buffer;
    wait_frame(fd, buffer, 2000);
    before = cpu_of(pid);
    drain_for(fd, master, seconds);
    const double watched = cpu_of(pid) - before;

    std::printf("  idle CPU, no monitor:        %.3f s in %d s (%.3f%% of a core)\n", alone, seconds,
                alone / seconds * 100);
    std::printf("  idle CPU, monitor attached:  %.3f s in %d s (%.3f%% of a core)\n", watched, seconds,
                watched / seconds * 100);

    // Keys that change the screen: no instructions, then a few moves.
    std::vector<double> ms;
    for (const char* key : {"n", "5", "1", "9", "3"}) {
        buffer.clear();
        auto sent = Clock::now();
        if (write(master, key, 1) != 1) break;
        if (!wait_frame(fd, buffer, 3000)) break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        drain_for(fd, master, 1);
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        std::printf("  caller's key to monitor update: median %.2f ms, worst %.2f ms over %zu keys\n",
                    ms[ms.size() / 2], ms.back(), ms.size());
    }
    close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
    fs::remove_all(game);
    return 0;
}
