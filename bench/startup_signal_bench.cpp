// SPDX-License-Identifier: MIT
// The door's first moments: how long after exec (after posix_spawn
// returns, the child's image replaced) a hang-up or termination signal
// still kills gorvex by the default action. The window closes when the
// door's first instruction blocks the signals; this watches the child's
// /proc/<pid>/status for SIGTERM blocked or caught, so the figure is an
// upper bound by the time one read of that file takes (a few tens of us).
//
// Usage: startup_signal_bench [trials]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool term_held(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigBlk:", 0) != 0 && line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::strtoull(line.c_str() + 8, nullptr, 16);
        if (mask & (1ULL << (SIGTERM - 1))) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 50;
    std::vector<double> windows;
    for (int t = 0; t < trials; ++t) {
        char* args[] = {const_cast<char*>(GORVEX_BINARY), const_cast<char*>("--version"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, GORVEX_BINARY, &actions, nullptr, args, environ) != 0) return 1;
        posix_spawn_file_actions_destroy(&actions);
        const auto spawned = std::chrono::steady_clock::now();
        bool held = false;
        for (int i = 0; i < 100000 && !held; ++i) held = term_held(pid);
        if (held)
            windows.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - spawned).count());
        int status = 0;
        waitpid(pid, &status, 0);
    }
    if (windows.empty()) return 1;
    std::sort(windows.begin(), windows.end());
    std::printf("signals kill gorvex by default until %.0f us after exec (median of %zu; best %.0f, worst %.0f)\n",
                windows[windows.size() / 2], windows.size(), windows.front(), windows.back());
    return 0;
}
