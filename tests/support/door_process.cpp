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
#include <vector>

#include "pty_util.h"

// Runs a real child process with its standard input and output on two pipes and lets a test drive
// it by keys and by the text it prints. The constructor spawns it, and everything read from it
// collects in seen_, which is only appended to. mark_ is an offset into seen_: searches start
// there, so text before it cannot match again. The pid belongs to this object until wait, kill_now
// or the destructor reaps it, and reaped_ records the first two.
extern char** environ;

namespace testutil {

std::string door_sys_for(const std::string& name) {
    const std::vector<std::string> lines = {
        "COM1:", "38400",     "8",        "1",        "38400",    "Y",         "N",         "Y",        "Y",
        name,    "Nodeville", "555-0100", "555-0101", "NONE",     "30",        "3",         "03/01/26", "3600",
        "60",    "GR",        "25",       "N",        "1",        "1",         "12/31/99",  "1",        "Z",
        "0",     "0",         "0",        "9999",     "01/01/70", "C:\\BBS\\", "C:\\BBS\\", "Sysop",    name,
        "00:00", "Y",         "Y",        "Y",        "7",        "0",         "03/01/26",  "12:00",    "11:00",
        "9999",  "0",         "0",        "0",        "None",     "0",         "0"};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

DoorProcess::DoorProcess(const std::string& game_dir, const std::string& node, const std::vector<std::string>& env,
                         int run_as) {
    int in[2], out[2];
    // Close-on-exec keeps the four pipe ends out of the child, which holds only the copies that
    // dup2 puts on 0 and 1. On failure pid_ stays -1, so started() is false.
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
            // The comparison takes in the '=', so a given HOME=/x replaces HOME=/root but leaves
            // HOMEDIR=/y alone.
            if (eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LINTEL_", 7) != 0 && std::strncmp(*e, "GORVEX_", 7) != 0 && !given(*e))
            env_text.push_back(*e);
    for (const std::string& e : env) env_text.push_back(e);
    // These pointers lead into the strings of env_text, so they are taken only once that vector is
    // complete; a later push_back could move the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args;
    if (run_as >= 0) {
        const std::string id = std::to_string(run_as);
        // With run_as 1000 this becomes setpriv --reuid=1000 --regid=1000 --clear-groups --
        // followed by the binary and the node.
        args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    args.push_back(GORVEX_BINARY);
    args.push_back(node);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. If it kept out[1], its own open write end would stop
    // read from ever reporting end of file once the door has gone.
    close(in[0]);
    close(out[1]);
    to_door_ = in[1];
    from_door_ = out[0];
    // Non-blocking reads let drain stop at an empty pipe instead of hanging there.
    fcntl(from_door_, F_SETFL, O_NONBLOCK);
}

DoorProcess::~DoorProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled again.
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

// Searches before it reads, so text that has already arrived matches at once. It fails at the
// deadline, or at end of file when the last bytes did not complete the needle.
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
    // The mark moves just past the match: with "Name? Class? " seen and mark_ 0, the needle
    // "Name?" leaves it at 5, and output after that stays available to the next search.
    mark_ = seen_.find(needle, mark_) + needle.size();
    return true;
}

int DoorProcess::until_any(const std::vector<std::string>& needles, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The lowest index wins, not the text that came first. The search precedes the time check,
        // so text already read is found even with ms 0.
        for (std::size_t i = 0; i < needles.size(); ++i)
            if (seen_.find(needles[i], mark_) != std::string::npos) return static_cast<int>(i);
        if (std::chrono::steady_clock::now() > end) return -1;
        pollfd p{from_door_, POLLIN, 0};
        poll(&p, 1, 50);
        drain();
    }
}

bool DoorProcess::press(char key, const std::string& needle) {
    // Set before the wait below, so output drained while the door is still going to sleep can also
    // satisfy the needle.
    mark_ = seen_.size();
    // The door empties pending input just after drawing each prompt, so a
    // key typed before it sleeps in its wait for a key would be lost.
    if (!asleep_in_poll()) return false;
    if (write(to_door_, &key, 1) != 1) return false;
    return until(needle);
}

void DoorProcess::type(char key) {
    mark_ = seen_.size();
    (void)!write(to_door_, &key, 1);
}

bool DoorProcess::asleep_in_poll(int ms) {
    // What the door sends meanwhile is read, so a full pipe never holds it up.
    return testutil::asleep_in_poll(pid_, ms, [this] { drain(); });
}

int DoorProcess::wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Emptied on every round, since a door blocked on a full pipe could never reach its exit.
        drain();
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // A door killed by a signal gives -1 just like a timeout, but here it is already
            // reaped.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

void DoorProcess::kill_now() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
}

}  // namespace testutil
