// SPDX-License-Identifier: MIT
// The game directory's lock, atomic whole-file writes and single-write
// appends, with every failure reported (see store.h).
#include "store.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "lintel.h"

namespace gorvex {

namespace {

constexpr const char* kLockFile = "GORVEX.LCK";

// The lock is flock on the game directory itself: every door can open the
// directory it works in, whoever made the files in it, and the directory is
// never replaced (the files are, by rename, so a lock on one of them would
// not hold). GORVEX.LCK is locked as well when it opens, which keeps out
// doors of earlier builds that lock only that file; where the directory
// cannot be locked (some network file systems) it is the lock itself.
int dir_fd = -1;
int lck_fd = -1;
int lock_depth = 0;
bool locks_fail = false;
bool lock_reported = false;
bool symlink_reported = false;
bool lck_held_reported = false;

const char* error_text(int error) { return error ? std::strerror(error) : "no error code"; }

// Another door holds the lock for the moment of an update; anyone who can
// read the directory can hold it for ever, so no wait is without bound.
// Once a wait has run out, the rest of the run waits 2 s at most in all: a
// stuck lock must not stall every save of the session by the full wait.
int lock_wait_ms = 20000;
constexpr int kShortWaitMs = 2000;
bool wait_ran_out = false;
int64_t budget_left_ms = kShortWaitMs;  // what is left of the 2 s after a run-out
bool skip_hook = false;
bool in_hook = false;

// The length of the wait that last ran out, for the report.
int waited_ms = 0;
int waited_s() { return (waited_ms + 999) / 1000; }

int64_t now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A hang-up or termination signal waits, blocked while the call starts:
// the door is to end before it writes anything.
bool signal_blocked_waiting() {
    sigset_t waiting;
    sigemptyset(&waiting);
    return ::sigpending(&waiting) == 0 && (sigismember(&waiting, SIGHUP) == 1 || sigismember(&waiting, SIGTERM) == 1);
}

// Tries the lock until it is had, fails for good, or the wait runs out
// (false with errno EWOULDBLOCK) or a hang-up comes (EINTR). Retries back
// off from 1 ms to 50 ms.
template <typename TryLock>
bool wait_for(TryLock try_lock) {
    const int64_t start = now_ms();
    const int64_t wait_ms = wait_ran_out ? std::min<int64_t>(lock_wait_ms, budget_left_ms) : lock_wait_ms;
    const int64_t limit = start + wait_ms;
    long pause_ns = 1000000;
    bool had = false;
    for (;;) {
        if (try_lock()) {
            had = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) break;
        if (signal_blocked_waiting()) {
            errno = EINTR;
            break;
        }
        if (now_ms() >= limit) {
            waited_ms = static_cast<int>(wait_ms);
            errno = EWOULDBLOCK;
            break;
        }
        const timespec pause{0, pause_ns};
        ::nanosleep(&pause, nullptr);
        pause_ns = std::min(pause_ns * 2, 50000000L);
    }
    const int error = errno;
    if (wait_ran_out) budget_left_ms = std::max<int64_t>(0, budget_left_ms - (now_ms() - start));
    if (!had && error == EWOULDBLOCK) wait_ran_out = true;
    errno = error;
    return had;
}

// The owners and bits of files this run deleted, for the files made anew
// under their names (GORUSERS.DAT after a new day).
struct Removed {
    char name[16];
    dirfiles::Like like;
};
Removed removed[8];

bool flock_wait(int fd) {
    return wait_for([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; });
}

// fcntl locks belong to the process and go with any close of the file:
// only this code opens GORVEX.LCK, once per outermost guard.
bool fcntl_wait(int fd) {
    return wait_for([fd] {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        return ::fcntl(fd, F_SETLK, &fl) == 0;
    });
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void report_failure(const char* name, const dirfiles::Failure& why, const char* lost) {
    if (why.error) ln_report("%s %s (%s): %s", name, why.what, error_text(why.error), lost);
    else ln_report("%s: %s: %s", name, why.what, lost);
}

// A lock held by another process past the wait, once a run: the session's
// result is kept for later.
void report_held_off(const char* holder) {
    if (!lock_reported)
        ln_report("%s has been held by another process for %d s: what this session could not store is kept for later",
                  holder, waited_s());
    lock_reported = true;
}

// Writes only under the lock; a refusal is reported with what it costs.
bool may_write(const char* name, const char* lost) {
    if (lock_depth > 0) return true;
    ln_report("%s not written, the game directory is not locked: %s", name, lost);
    return false;
}

}  // namespace

DirLock::DirLock() {
    if (lock_depth > 0) {
        ++lock_depth;
        held_ = true;
        return;
    }
    int dir_error = EPERM;
    bool dir_locked = false;
    if (!locks_fail) {
        dir_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir_locked = dir_fd >= 0 && flock_wait(dir_fd);
        if (!dir_locked) {
            dir_error = errno;
            close_fd(dir_fd);
        }
    }
    // A hang-up came while waiting: the call is ending, nothing is begun.
    if (!dir_locked && dir_error == EINTR) return;
    // Held by someone else past the wait: another lock taken now could race
    // a door that gets the directory's the moment it is let go.
    if (!dir_locked && dir_error == EWOULDBLOCK) {
        report_held_off("The game directory's lock");
        held_off_ = true;
        return;
    }
    int lck_error = EPERM;
    bool lck_locked = false;
    // A GORVEX.LCK held past one wait is left alone for the rest of the run.
    if (!locks_fail && !(dir_locked && lck_held_reported)) {
        const dirfiles::Name lck = game_file(kLockFile);
        // Made only when it is the lock; never through a symlink.
        const int create = dir_locked ? 0 : O_CREAT;
        lck_fd = ::open(lck.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | create, 0666);
        if (lck_fd >= 0 && create) dirfiles::give_new_file(lck_fd, lck.c_str(), nullptr);
        if (lck_fd < 0 && errno == ELOOP && !symlink_reported) {
            ln_report("%s: a symlink stands under the name: not followed", lck.c_str());
            symlink_reported = true;
        }
        struct stat st {};
        if (lck_fd < 0) lck_error = errno;
        else if (::fstat(lck_fd, &st) != 0 || !S_ISREG(st.st_mode)) lck_error = EINVAL;
        else if (fcntl_wait(lck_fd)) lck_locked = true;
        else lck_error = errno;
        if (!lck_locked) {
            if (dir_locked && lck_error == EWOULDBLOCK && !lck_held_reported) {
                ln_report("%s has been held by another process for %d s: the game directory's own lock is used alone",
                          lck.c_str(), waited_s());
                lck_held_reported = true;
            }
            close_fd(lck_fd);
        }
    }
    if (!dir_locked && !lck_locked && lck_error == EINTR) return;
    if (!dir_locked && !lck_locked && lck_error == EWOULDBLOCK) {
        report_held_off(kLockFile);
        held_off_ = true;
        return;
    }
    if (!dir_locked && !lck_locked) {
        if (!lock_reported)
            ln_report(
                "The game directory could not be locked (directory: %s; %s: %s): the shared files are not written",
                error_text(dir_error), kLockFile, error_text(lck_error));
        lock_reported = true;
        return;
    }
    lock_depth = 1;
    held_ = true;
    if (skip_hook || in_hook) return;
    in_hook = true;
    const bool usable = on_lock_taken();
    in_hook = false;
    if (!usable) {
        release();
        held_off_ = true;
    }
}

DirLock::~DirLock() { release(); }

void DirLock::release() {
    if (!held_) return;
    held_ = false;
    if (--lock_depth > 0) return;
    close_fd(lck_fd);  // closing lets the locks go
    close_fd(dir_fd);
    on_lock_released();
}

void fail_locks_for_testing(bool fail) {
    locks_fail = fail;
    lock_reported = symlink_reported = lck_held_reported = false;
}

void set_lock_wait_for_testing(int ms) {
    lock_wait_ms = ms;
    wait_ran_out = false;
    budget_left_ms = kShortWaitMs;
    lock_reported = lck_held_reported = false;
}

void skip_lock_hook_for_testing(bool skip) { skip_hook = skip; }

bool hangup_pending() { return ln_hangup_signalled() || signal_blocked_waiting(); }

dirfiles::Name game_file(const char* name) { return dirfiles::find(name); }

bool file_exists(const char* name) {
    struct stat st {};
    return ::lstat(game_file(name).c_str(), &st) == 0;
}

std::FILE* open_game_file(const char* name) {
    const dirfiles::Name found = game_file(name);
    dirfiles::Failure why;
    std::FILE* in = dirfiles::open_for_reading(found.c_str(), why);
    if (!in && why.error != ENOENT) report_failure(found.c_str(), why, "not read, the game goes on without it");
    return in;
}

bool write_whole_file(const char* name, const void* bytes, std::size_t size, bool must_exist, const char* lost) {
    const dirfiles::Name found = game_file(name);
    if (!may_write(found.c_str(), lost)) return false;
    dirfiles::Failure why;
    const dirfiles::Like like = removed_like(found.c_str());
    if (dirfiles::replace(found.c_str(), bytes, size, must_exist, why, &like)) return true;
    // A file that is meant to stay missing is no failure.
    if (!(must_exist && why.error == ENOENT)) report_failure(found.c_str(), why, lost);
    return false;
}

bool append_to_file(const char* name, const void* bytes, std::size_t size, const char* lost) {
    const dirfiles::Name found = game_file(name);
    if (!may_write(found.c_str(), lost)) return false;
    dirfiles::Failure why;
    const dirfiles::Like like = removed_like(found.c_str());
    if (dirfiles::append(found.c_str(), bytes, size, why, &like)) return true;
    report_failure(found.c_str(), why, lost);
    return false;
}

dirfiles::Like removed_like(const char* name) {
    for (const Removed& r : removed)
        if (r.name[0] && ::strcasecmp(r.name, name) == 0) return r.like;
    return {};
}

void remove_game_file(const char* name) {
    const dirfiles::Name found = game_file(name);
    if (!may_write(found.c_str(), "it is kept")) return;
    const dirfiles::Like like = dirfiles::like_of(found.c_str());
    if (::unlink(found.c_str()) != 0) {
        if (errno != ENOENT) ln_report("%s could not be deleted (%s): it is kept", found.c_str(), error_text(errno));
        return;
    }
    if (!like.known || std::strlen(name) >= sizeof removed[0].name) return;
    Removed* slot = nullptr;
    for (Removed& r : removed)
        if (!slot && (!r.name[0] || ::strcasecmp(r.name, name) == 0)) slot = &r;
    if (!slot) slot = &removed[0];
    std::snprintf(slot->name, sizeof slot->name, "%s", name);
    slot->like = like;
}

}  // namespace gorvex
