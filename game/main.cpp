// SPDX-License-Identifier: MIT
// gorvex: the door program's entry.
#include <signal.h>

#include "gorvex.h"

namespace {

// The first code of the program that runs, before any library's or the
// program's own static initialisers: a hang-up or termination from here on
// waits, blocked, until the door's handlers are in (its first step), and
// then ends the call with level 1 in place of killing the door.
void block_hangups_at_once(int, char**, char**) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const block_hangups)(int, char**, char**) = block_hangups_at_once;

}  // namespace

int main(int argc, char** argv) { return gorvex_main(argc, argv); }
