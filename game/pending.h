// SPDX-License-Identifier: MIT
// Results kept for later: a session that another process kept out of the
// game directory's lock past the wait keeps what it could not store (its
// daily count, its row and points) as a small file of its own in PENDING,
// and whoever next holds the lock applies every such file, oldest first,
// exactly once, whenever a door is killed.
//
// Exactly once: the files' new contents and the ids applied are written
// first as one journal (PENDING/JOURNAL.DAT, whole or absent); only then
// are the results removed and the files put in place, each whole, and the
// journal last. A door killed anywhere leaves either no journal (nothing
// applied, the results still there) or a whole one, which the next holder
// of the lock finishes before anything else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gorvex {

constexpr const char* kPendingDir = "PENDING";

// One session's result, or part of it. A result is a change, never a
// copy: it adds the caller's row, points and daily count to whatever the
// files hold when it is applied.
struct PendingResult {
    char id[40] = "";     // made by keep_for_later: when, process, sequence
    int64_t made_ns = 0;  // wall clock when kept
    int16_t month = 0;    // the session's month (1-12) and day of the month
    int16_t day = 0;
    int16_t base_day = 0;    // the stored day the session found (0: none)
    bool day_tested = true;  // its day test was made (or an earlier result carries it)
    bool count = false;      // its daily-count entry
    bool slot = false;       // its row in the table
    bool ranked = false;     // it reached its regular end: the table ranked, the leader rewritten
    char name[36] = "";
    int32_t score = 0;
    int16_t wins = 0, loss = 0, ties = 0;
};

constexpr std::size_t kPendingBytes = 128;
void encode_pending(const PendingResult& result, uint8_t (&out)[kPendingBytes]);
// False for anything that is not a whole, checked result.
bool decode_pending(const uint8_t* bytes, std::size_t size, PendingResult& result);

// Writes the result as PENDING/<id>.RES (a fresh temporary made with
// O_EXCL, flushed, renamed: whole or absent) and reports it; `what` names
// what is kept ("This session's daily count"). True when it is in place.
bool keep_for_later(PendingResult& result, const char* what);

struct ApplyOutcome {
    int applied = 0;    // results applied by this holder of the lock
    int set_aside = 0;  // files moved to PENDING/ASIDE
    bool ok = true;     // false: the shared files must not be written now
};
// Finishes a journal left behind, then applies every result waiting;
// under the lock. A folder that is not there costs one failed open.
ApplyOutcome apply_pending();
// What the applies of this run have done, added up.
const ApplyOutcome& apply_totals();

// gorvex --maintain [DIRECTORY]: takes the lock, applies what is waiting,
// says what it did; the exit status (0 done, 1 not).
int maintain_main(int argc, char** argv);

// Tests: the apply kills its own process (SIGKILL) just before its step
// `step` (1, 2, ...: the journal's rename, each removal, each file put in
// place, the journal's removal); 0 never. How many steps the last apply
// made.
void kill_apply_at_for_testing(int step);
int apply_steps_for_testing();

}  // namespace gorvex
