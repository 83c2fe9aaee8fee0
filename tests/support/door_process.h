// SPDX-License-Identifier: MIT
// A real gorvex process with its caller on two pipes (the caller on the
// door's standard input and output, as a BBS runs native doors): keys
// typed only once the door sleeps waiting for one, the bytes it sends read
// until a text shows up, its error level.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testutil {

// A long-form DOOR.SYS (52 lines) for a remote ANSI caller of that name.
std::string door_sys_for(const std::string& name);

class DoorProcess {
public:
    // Starts `gorvex node` in game_dir with GORVEX_DIE=32767, the LINTEL_ and
    // GORVEX_ settings of the test's environment left out, and `env`
    // (NAME=value) added. With `run_as` (a uid) the door runs as that user
    // and group, through setpriv.
    DoorProcess(const std::string& game_dir, const std::string& node, const std::vector<std::string>& env = {},
                int run_as = -1);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& seen() const { return seen_; }
    // Reads until needle shows up after what was already matched.
    bool until(const std::string& needle, int ms = 60000);
    // Which of the texts has shown up after what was already matched (-1:
    // none in time); what counts as matched stays as it was.
    int until_any(const std::vector<std::string>& needles, int ms = 60000);
    // A key, once the door waits for one, then the text that shows it was
    // taken, among what had not been seen when the key was pressed.
    bool press(char key, const std::string& needle);
    // A key at once, whatever the door is doing; what was seen before it
    // counts as matched.
    void type(char key);
    // The error level once the door has ended (-1 if not in time).
    int wait(int ms = 60000);
    // SIGKILL, and the door reaped.
    void kill_now();

private:
    bool asleep_in_poll(int ms = 60000);
    void drain();
    pid_t pid_ = -1;
    int to_door_ = -1;
    int from_door_ = -1;
    std::string seen_;
    std::size_t mark_ = 0;
    bool reaped_ = false;
};

}  // namespace testutil
