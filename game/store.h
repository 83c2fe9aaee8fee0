// SPDX-License-Identifier: MIT
// Safe updates of the game's shared files, for several nodes in one game
// directory: one advisory lock on the game directory held only for the
// moment of an update, whole-file writes that a reader or a crash only ever
// sees complete (a fresh temporary file, flushed to disk, renamed over the
// old), and appends made in one write. Files are found whatever the case of
// their names and never followed through a symlink. Every failure that
// loses or refuses data is reported to the sysop (ln_report).
#pragma once

#include <cstddef>
#include <cstdio>

#include "dirfiles.h"

namespace gorvex {

// Holds the game directory's lock while in scope. Nested guards in one
// process share the one lock. When no lock can be had, held() is false and
// the shared files are not written until one is (the reason is reported).
// A lock another process keeps is waited for 20 s at most, and after such a
// wait 2 s at most in all for the rest of the run; held_off() then says the
// session's result is to be kept for later (pending.h).
//
// Whoever takes the lock first applies what other doors kept for later
// (on_lock_taken, pending.h) before anything else is done under it.
class DirLock {
public:
    DirLock();
    ~DirLock();
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    bool held() const { return held_; }
    // Another process kept the lock past the wait (or the results kept for
    // later could not be applied): what this guard was for is to be kept.
    bool held_off() const { return held_off_; }
    // Give the lock up early (before a screen that waits for the caller).
    void release();

private:
    bool held_ = false;
    bool held_off_ = false;
};

// Runs once each time the lock is newly taken, before the guard's owner
// goes on; false when the shared files must not be written now. Defined by
// the game (pending.cpp).
bool on_lock_taken();
// Runs each time the lock has been let go (pending.cpp): what needs no lock
// is done then.
void on_lock_released();

// A hang-up or termination signal has come, or waits while blocked (the
// call's first moments): nothing is begun that the call could not finish.
// A lock wait stops at once for one that waits blocked.
bool hangup_pending();

// The name a game file goes by in the game directory (GORVEX2.DAT may stand
// there as gorvex2.dat); a new file takes the name as given.
dirfiles::Name game_file(const char* name);
bool file_exists(const char* name);
// A game file opened for reading, or nullptr (missing, or not a regular file:
// a symlink is reported and not followed).
std::FILE* open_game_file(const char* name);
// Replaces the whole file with the given bytes, or creates it; only under
// the lock. With must_exist a missing file stays missing. True when the new
// content is in place. `lost` says what a failure costs, for the report.
bool write_whole_file(const char* name, const void* bytes, std::size_t size, bool must_exist,
                      const char* lost = "the file stays as it was");
// Appends the bytes in one write, creating the file if needed; only under
// the lock.
bool append_to_file(const char* name, const void* bytes, std::size_t size,
                    const char* lost = "the file stays as it was");
// Deletes a game file (a missing one is no error); only under the lock.
// The file made anew under its name later in the run takes its owner and
// permission bits.
void remove_game_file(const char* name);
// The owner and bits the file under name had when this run deleted it.
dirfiles::Like removed_like(const char* name);

// Tests: make every lock attempt fail, as on a directory that cannot be
// locked at all.
void fail_locks_for_testing(bool fail);
// Tests: the longest wait for a lock someone else holds (20 s in a run);
// also forgets an earlier wait that ran out.
void set_lock_wait_for_testing(int ms);
// Tests: take the lock without applying what was kept for later.
void skip_lock_hook_for_testing(bool skip);

}  // namespace gorvex
