// SPDX-License-Identifier: MIT
#include "tmux_pane.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "pty_util.h"
#include "test_util.h"

// Runs a program in a detached tmux session and lets a test type to it and read its screen. Each
// pane has a tmux server of its own, reached by socket name, and every action is a separate tmux
// command run through one spawning helper. The program's end is learned from a status file written
// by the shell around it, not from tmux. Waits poll the captured screen, that file or /proc, so
// the constructor must have started the session before anything else is useful.
extern char** environ;

namespace testutil {

// Spawns argv directly, without a shell, so arguments need no quoting. Standard output is
// returned, input and errors go to /dev/null, and the status stays -1 when the program could not
// be started.
std::string run(const std::vector<std::string>& argv, int* status, const std::string& directory) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy at 1 does not inherit close-on-exec, so the child keeps it while both original pipe
    // ends close at the exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, the read loop below would never see the end of the
    // output.
    close(out[1]);
    std::string text;
    int wait_status = -1;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        waitpid(pid, &wait_status, 0);
    }
    close(out[0]);
    if (status) *status = wait_status;
    return text;
}

TmuxPane::TmuxPane(const std::string& name, const std::string& directory, const std::string& command, int columns,
                   int rows)
    : rows_(rows) {
    static int count = 0;
    // The process id keeps test programs running side by side apart, the count keeps the panes of
    // one program apart.
    socket_ = "gorvex-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    status_file_ = directory + "/.pane-status-" + std::to_string(count);
    // A file left by an earlier run would make dead() true from the start.
    std::filesystem::remove(status_file_);
    // The wrapping shell outlives the hang-up at the end, so the status file
    // also tells when a program that was still running has finished; then
    // it keeps the pty open, so the program's last output stays on the
    // screen (tmux may drop what a pane writes just before it dies).
    run({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
         std::to_string(rows), "-c", directory, "-s", "door",
         "trap '' HUP; " + command + "; echo $? > '" + status_file_ + "'; trap - HUP; exec sleep 600"});
    // This is the wrapping shell, not the program; atoi gives 0 when tmux answered nothing, and
    // the users of the number check for that.
    shell_pid_ = std::atoi(tmux({"display-message", "-p", "-t", "door", "#{pane_pid}"}).c_str());
}

TmuxPane::~TmuxPane() {
    // The hang-up ends a program still running; let it write its files
    // before the test removes the directory under it.
    tmux({"kill-server"});
    wait_until([&] { return dead(); }, 5000);
    // The shell that held the pty open may have missed the hang-up.
    if (shell_pid_ > 0) kill(shell_pid_, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove(status_file_, ignored);
}

std::string TmuxPane::tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_});
    return run(args);
}

std::string TmuxPane::capture(bool colours) {
    if (colours) return tmux({"capture-pane", "-p", "-e", "-t", "door"});
    return tmux({"capture-pane", "-p", "-t", "door"});
}

std::vector<std::string> TmuxPane::lines(bool colours) {
    std::vector<std::string> out;
    std::string text = capture(colours);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    // Brings the list to exactly rows_ entries, so a row can be looked up by number even when the
    // capture was short or empty.
    out.resize(static_cast<size_t>(rows_));
    return out;
}

std::string TmuxPane::row(int number, bool colours) {
    std::vector<std::string> all = lines(colours);
    if (number < 1 || number > static_cast<int>(all.size())) return "";
    std::string line = all[static_cast<size_t>(number - 1)];
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string TmuxPane::cursor() { return tmux({"display-message", "-p", "-t", "door", "#{cursor_x},#{cursor_y}"}); }

// The shell creates the file before echo writes to it, so its mere existence is not enough; it
// must hold something.
bool TmuxPane::dead() { return !read_file(status_file_).empty(); }

// The text is as echo wrote it, line end included: "0\n" for an exit code of 0, and "" while the
// program runs.
std::string TmuxPane::exit_status() { return read_file(status_file_); }

void TmuxPane::keys(const std::string& key) { tmux({"send-keys", "-t", "door", key}); }

void TmuxPane::keys(std::initializer_list<std::string> keys) {
    std::vector<std::string> args = {"send-keys", "-t", "door"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

// With -l tmux does not look for key names: "Enter" is typed as five letters, where keys() would
// press the key.
void TmuxPane::literal(const std::string& text) { tmux({"send-keys", "-t", "door", "-l", text}); }

bool TmuxPane::wait_for(const std::string& text, int ms) {
    return wait_until([&] { return capture().find(text) != std::string::npos; }, ms);
}

bool TmuxPane::wait_row(int number, const std::string& text, int ms) {
    // row() cuts trailing blanks, so a text that ends in a blank can never match.
    return wait_until([&] { return row(number) == text; }, ms);
}

bool TmuxPane::wait_dead(int ms) {
    return wait_until([&] { return dead(); }, ms);
}

std::string TmuxPane::settled(int ms) {
    // Taken with colours, so a change of colour alone also counts as movement. Two equal captures
    // 150 ms apart end the wait; when time runs out the latest one is returned.
    std::string last = capture(true);
    wait_until(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::string now = capture(true);
            bool same = now == last;
            last = now;
            return same;
        },
        ms);
    return last;
}

int TmuxPane::program_pid() {
    if (shell_pid_ <= 0) return 0;
    int child = 0;
    // The shell may not have started the program yet, so its list of children is read until a
    // first one appears; 0 is returned if none does.
    wait_until(
        [&] {
            const std::string proc = "/proc/" + std::to_string(shell_pid_) + "/task/" + std::to_string(shell_pid_);
            std::FILE* in = std::fopen((proc + "/children").c_str(), "r");
            if (!in) return true;  // no such view: give up at once
            if (std::fscanf(in, "%d", &child) != 1) child = 0;
            std::fclose(in);
            return child > 0;
        },
        10000);
    return child;
}

void TmuxPane::key_when_waiting(const std::string& key) {
    // With no pid to watch, the key is sent at once. The result of the wait is not used: the key
    // goes out even if the program was not seen waiting.
    if (const int pid = program_pid()) asleep_in_poll(pid);
    keys(key);
}

}  // namespace testutil
