// SPDX-License-Identifier: MIT
// A private tmux server with one pane running a program: how the end-to-end
// tests look at the sysop's screen and type on the sysop's keyboard.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace testutil {

// Runs a program with no standard input (in `directory` when one is
// given); its standard output, and its wait status in *status. The read
// pipe is close-on-exec, so a server the program leaves running does not
// keep the read from ending.
std::string run(const std::vector<std::string>& argv, int* status = nullptr, const std::string& directory = "");

class TmuxPane {
public:
    // The command runs through sh in `directory`; its exit status is kept in
    // a file, because tmux may mark the pane dead when the pty closes before
    // (or without) recording the status itself.
    TmuxPane(const std::string& name, const std::string& directory, const std::string& command, int columns = 80,
             int rows = 25);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    std::string tmux(std::vector<std::string> args);
    // The pane's text, or with colours as SGR sequences.
    std::string capture(bool colours = false);
    // The pane's rows, always `rows` of them.
    std::vector<std::string> lines(bool colours = false);
    // One row (1-based), trailing blanks removed.
    std::string row(int number, bool colours = false);
    // "x,y" of the cursor, 0-based, with a line end.
    std::string cursor();
    bool dead();
    // The exit status and a line end ("10\n"), empty while the program runs.
    std::string exit_status();
    // tmux key names ("F1", "M-h", "Enter") or literal text.
    void keys(const std::string& key);
    void keys(std::initializer_list<std::string> keys);
    void literal(const std::string& text);
    bool wait_for(const std::string& text, int ms = 10000);
    bool wait_row(int number, const std::string& text, int ms = 5000);
    bool wait_dead(int ms = 10000);
    // Wait until two captures a little apart agree: the program has drawn all.
    std::string settled(int ms = 5000);
    // The program's pid (the pane's shell runs it as its child; a command
    // that execs, like env, keeps the pid), 0 when it cannot be found.
    int program_pid();
    // Waits until the program sleeps waiting for a key, then sends it: a
    // door flushes pending input after drawing a prompt, so a key typed
    // before that would be lost on a busy machine.
    void key_when_waiting(const std::string& key);

private:
    std::string socket_;
    std::string status_file_;
    int rows_;
    int shell_pid_ = 0;
};

}  // namespace testutil
