// SPDX-License-Identifier: MIT
// A real gorvex process on pipes (see door_process.h).
#include "door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "test_util.h"

extern char** environ;

namespace testutil {

DoorProcess::DoorProcess(const std::string& game_dir, const std::string& node, const std::vector<std::string>& env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, game_dir.c_str());
    std::vector<std::string> env_text{"GORVEX_DIE=32767"};
    // A setting the test gives replaces the inherited one of that name.
    auto given = [&env](const char* entry) {
        for (const std::string& e : env) {
            const std::size_t eq = e.find('=');
            if (eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LINTEL_", 7) != 0 && std::strncmp(*e, "GORVEX_", 7) != 0 && !given(*e))
            env_text.push_back(*e);
    for (const std::string& e : env) env_text.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = GORVEX_BINARY;
    std::string node_arg = node;
    char* argv[] = {binary.data(), node_arg.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_door_ = in[1];
    from_door_ = out[0];
    fcntl(from_door_, F_SETFL, O_NONBLOCK);
}

DoorProcess::~DoorProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (to_door_ >= 0) close(to_door_);
    if (from_door_ >= 0) close(from_door_);
}

void DoorProcess::drain() {
    char buf[8192];
    ssize_t n;
    while ((n = read(from_door_, buf, sizeof buf)) > 0) seen_.append(buf, static_cast<std::size_t>(n));
}

bool DoorProcess::until(const std::string& needle, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen_.find(needle, mark_) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{from_door_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
        char buf[8192];
        const ssize_t n = read(from_door_, buf, sizeof buf);
        if (n > 0) seen_.append(buf, static_cast<std::size_t>(n));
        if (n == 0 && seen_.find(needle, mark_) == std::string::npos) return false;
    }
    mark_ = seen_.find(needle, mark_) + needle.size();
    return true;
}

bool DoorProcess::press(char key, const std::string& needle) {
    // The door empties pending input just after drawing each prompt, so a
    // key typed before it sleeps in its wait for a key would be lost.
    if (!asleep_in_poll()) return false;
    if (write(to_door_, &key, 1) != 1) return false;
    return until(needle);
}

bool DoorProcess::asleep_in_poll(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const std::string proc = "/proc/" + std::to_string(pid_);
    int seen_sleeping = 0;
    while (std::chrono::steady_clock::now() < end) {
        drain();
        const std::string call = read_file(proc + "/syscall");
        const std::string stat = read_file(proc + "/stat");
        const std::size_t paren = stat.rfind(") ");
        const bool sleeping = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
        const bool polling = call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0;
        if (paren != std::string::npos && paren + 2 < stat.size() && (stat[paren + 2] == 'Z' || stat[paren + 2] == 'X'))
            return false;               // the door has ended: nobody waits for the key
        if (call.empty()) return true;  // no /proc view of the door: type at once
        seen_sleeping = sleeping && polling ? seen_sleeping + 1 : 0;
        if (seen_sleeping >= 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

int DoorProcess::wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        drain();
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

}  // namespace testutil
