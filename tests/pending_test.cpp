// SPDX-License-Identifier: MIT
// Results kept for later: the record and what is refused as one, the apply
// killed at every one of its steps and finished by the next holder of the
// lock (every result in the table exactly once), files that are no result
// set aside, a month change taking the old month's results into the old
// month, the short wait after a run-out, and files made anew keeping their
// owners and surviving a file-size limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "lintel.h"
#include "pending.h"
#include "report.h"
#include "store.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::GameDir;
using testutil::names_in;
using testutil::pending_left;
using testutil::read_file;
using testutil::Row;
using testutil::table_image;
using testutil::table_rows;
using testutil::write_file;

namespace fs = std::filesystem;

namespace {

gorvex::PendingResult result(const char* name, int16_t day, int32_t score, bool count, bool ranked = false) {
    gorvex::PendingResult r;
    r.month = 3;
    r.day = day;
    r.base_day = day;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.count = count;
    r.slot = true;
    r.ranked = ranked;
    r.score = score;
    r.wins = static_cast<int16_t>(score > 0 ? 1 : 0);
    r.loss = static_cast<int16_t>(score < 0 ? 1 : 0);
    return r;
}

void keep(gorvex::PendingResult r) { ASSERT_TRUE(gorvex::keep_for_later(r, "A test's result")); }

TEST(PendingRecord, RoundTripsAndRefusesAnythingElse) {
    gorvex::PendingResult r = result("Ann", 12, -300, true, true);
    std::snprintf(r.id, sizeof r.id, "0000000000000001-00000002-0003");
    r.made_ns = 1;
    r.day_tested = false;
    r.base_day = 11;
    uint8_t bytes[gorvex::kPendingBytes];
    gorvex::encode_pending(r, bytes);
    gorvex::PendingResult back;
    ASSERT_TRUE(gorvex::decode_pending(bytes, sizeof bytes, back));
    EXPECT_STREQ(back.id, r.id);
    EXPECT_STREQ(back.name, "Ann");
    EXPECT_EQ(back.score, -300);
    EXPECT_EQ(back.loss, 1);
    EXPECT_EQ(back.base_day, 11);
    EXPECT_TRUE(back.count && back.slot && back.ranked && !back.day_tested);

    // Each damage that must make it no result (the checksum made good
    // again where the damage is meant to pass it).
    struct Damage {
        const char* what;
        std::size_t at;
        uint8_t value;
        bool fix_sum;
    };
    for (const Damage& d : {Damage{"a flipped byte", 70, 'X', false}, Damage{"no magic", 0, 'g', true},
                            Damage{"day 0", 58, 0, true}, Damage{"month 13", 56, 13, true},
                            Damage{"no name", 64, 0, true}, Damage{"an unknown flag", 62, 0xFF, true}}) {
        uint8_t bad[gorvex::kPendingBytes];
        std::memcpy(bad, bytes, sizeof bad);
        bad[d.at] = d.value;
        if (d.fix_sum) {
            uint64_t h = 1469598103934665603ULL;
            for (int i = 0; i < 120; ++i) h = (h ^ bad[i]) * 1099511628211ULL;
            for (int i = 0; i < 8; ++i) bad[120 + i] = static_cast<uint8_t>(h >> (8 * i));
        }
        EXPECT_FALSE(gorvex::decode_pending(bad, sizeof bad, back)) << d.what;
    }
    EXPECT_FALSE(gorvex::decode_pending(bytes, sizeof bytes - 1, back)) << "short";
}

// The game directory's files an apply writes, as they stand.
struct Snapshot {
    std::vector<Row> table;
    std::string users, date, top;
    std::vector<std::string> pending;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const GameDir& dir) {
    return {table_rows(read_file(dir.file("GORVEX2.DAT"))), read_file(dir.file("GORUSERS.DAT")),
            read_file(dir.file("GORDATE2.DAT")), read_file(dir.file("TOPUSER.DAT")), pending_left(dir.file("PENDING"))};
}

// A door killed (SIGKILL) before each step of its apply in turn: the next
// holder of the lock finishes or makes the apply, and every result is in
// the table exactly once, its count in GORUSERS.DAT once.
TEST(PendingApply, KilledAtEveryStepEachResultCountsOnce) {
    int steps_killed = 0;
    for (int kill_at = 1; kill_at < 100; ++kill_at) {
        SCOPED_TRACE("killed before step " + std::to_string(kill_at));
        GameDir dir;
        FakePlatform fp;
        write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 100, 1}}));
        write_file(dir.file("GORDATE2.DAT"), testutil::date_image(12));
        write_file(dir.file("GORUSERS.DAT"), "Ann\n1\n");
        keep(result("Bob", 12, 100, true));
        keep(result("Ann", 12, 200, true, true));
        keep(result("Cy", 12, -100, false));
        const Snapshot before = snapshot(dir);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gorvex::kill_apply_at_for_testing(kill_at);
            { gorvex::DirLock lock; }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (killed) {
            ++steps_killed;
            // Killed: nothing applied yet, or a whole journal waits.
            const std::vector<std::string> left = pending_left(dir.file("PENDING"));
            const bool journal = std::find(left.begin(), left.end(), "JOURNAL.DAT") != left.end();
            if (!journal) {
                EXPECT_EQ(snapshot(dir), before);
            }
        }
        { gorvex::DirLock lock; }
        EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))),
                  (std::vector<Row>{{"Ann", 300, 2}, {"Bob", 100, 1}, {"Cy", -100, 0, 1}}));
        EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), "Ann\n1\nBob\n1\nAnn\n2\n");
        EXPECT_EQ(read_file(dir.file("TOPUSER.DAT")),
                  "      March             Ann                                  300   \n");
        EXPECT_TRUE(pending_left(dir.file("PENDING")).empty())
            << ::testing::PrintToString(pending_left(dir.file("PENDING")));
        // And once more: nothing is applied twice.
        const Snapshot done = snapshot(dir);
        { gorvex::DirLock lock; }
        EXPECT_EQ(snapshot(dir), done);
        if (!killed) break;
    }
    // The journal, three removals, three files (the day stays), the
    // journal's removal.
    EXPECT_EQ(steps_killed, 8);
}

// Whatever else is found in the folder is never applied and never a
// crash: moved aside and reported, one report each.
TEST(PendingApply, WhatIsNoResultIsSetAsideAndReported) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 100}}));
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(12));
    keep(result("Bob", 12, 100, false));
    const std::string good = names_in(dir.file("PENDING"))[0];
    // A copy of a real result under a name that is not its id.
    fs::copy_file(dir.file("PENDING/" + good), dir.file("PENDING/0000000000000000-00000000-0000.RES"));
    write_file(dir.file("PENDING/junk.RES"), std::string(128, 'j'));
    write_file(dir.file("PENDING/notes.txt"), "hello\n");
    ASSERT_EQ(::symlink(dir.file("PENDING/" + good).c_str(), dir.file("PENDING/link.RES").c_str()), 0);
    for (int64_t age_days : {50, -3}) {
        gorvex::PendingResult r = result("Old", 12, 500, false);
        ASSERT_TRUE(gorvex::keep_for_later(r, "A test's result"));
        // Made again with another time, under its own id.
        const std::string made = dir.file(std::string("PENDING/") + r.id + ".RES");
        fs::remove(made);
        r.made_ns -= age_days * 24 * 3600 * 1000000000LL;
        std::snprintf(r.id, sizeof r.id, "%016llx-00000001-0000", static_cast<unsigned long long>(r.made_ns));
        uint8_t bytes[gorvex::kPendingBytes];
        gorvex::encode_pending(r, bytes);
        write_file(dir.file(std::string("PENDING/") + r.id + ".RES"), std::string(reinterpret_cast<char*>(bytes), 128));
    }
    {
        // An id of 39 bytes, the most its field holds, under a name of one
        // byte more: cut to the field the name would match, and the result
        // would be applied again by every door, its file never moved.
        gorvex::PendingResult r = result("Long", 12, 700, false);
        ASSERT_TRUE(gorvex::keep_for_later(r, "A test's result"));
        fs::remove(dir.file(std::string("PENDING/") + r.id + ".RES"));
        std::strcat(r.id, "-12345678");
        ASSERT_EQ(std::strlen(r.id), sizeof r.id - 1);
        uint8_t bytes[gorvex::kPendingBytes];
        gorvex::encode_pending(r, bytes);
        write_file(dir.file(std::string("PENDING/") + r.id + "Z.RES"),
                   std::string(reinterpret_cast<char*>(bytes), 128));
    }
    const bool root = ::geteuid() == 0;
    if (root) {
        write_file(dir.file("PENDING/theirs.RES"), read_file(dir.file("PENDING/" + good)));
        ASSERT_EQ(::chown(dir.file("PENDING/theirs.RES").c_str(), 65534, 65534), 0);
    }
    {
        const std::size_t before = names_in(dir.file("PENDING")).size();
        gorvex::DirLock lock;
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(names_in(dir.file("PENDING/ASIDE")).size(), before - 1);
    }
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Ann", 100}, {"Bob", 100, 1}}));
    EXPECT_EQ(pending_left(dir.file("PENDING")), std::vector<std::string>{"ASIDE"});
    const std::vector<std::string> aside = names_in(dir.file("PENDING/ASIDE"));
    EXPECT_EQ(aside.size(), root ? 8u : 7u) << ::testing::PrintToString(aside);
    EXPECT_TRUE(fs::is_symlink(dir.file("PENDING/ASIDE/link.RES")));
    EXPECT_EQ(std::string(lintel::last_problem()).substr(0, 8), "PENDING/");
    EXPECT_NE(std::string(lintel::last_problem()).find(": set aside in PENDING/ASIDE, not applied"), std::string::npos);
}

// A month ends: results of the old month still waiting go into the old
// month's table (and so its leader into the hall of fame) before the new
// month's day test; a result whose own day test was held off makes it.
TEST(PendingApply, TheOldMonthsResultsGoIntoTheOldMonth) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 100}}));
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(28));
    write_file(dir.file("TOPUSER.DAT"), "      March             Ann                                  100   \n");
    keep(result("Bob", 28, 300, true, true));
    fp.clock.wall = testutil::local_noon(2026, 4, 3);
    gorvex::do_date();
    EXPECT_EQ(read_file(dir.file("HALLFAME.DAT")),
              "      March             Bob                                  300   \n");
    EXPECT_FALSE(dir.exists("GORVEX2.DAT"));
    EXPECT_FALSE(dir.exists("GORUSERS.DAT"));
    EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(3));

    // April's first session was itself held off at its day test: its
    // result makes the month change, then counts in the new month.
    GameDir next;
    write_file(next.file("GORVEX2.DAT"), table_image({{"Ann", 100}}));
    write_file(next.file("GORDATE2.DAT"), testutil::date_image(28));
    write_file(next.file("GORUSERS.DAT"), "Ann\n1\n");
    write_file(next.file("TOPUSER.DAT"), "      March             Ann                                  100   \n");
    gorvex::PendingResult held = result("Bob", 3, 100, true);
    held.month = 4;
    held.base_day = 28;
    held.day_tested = false;
    keep(held);
    { gorvex::DirLock lock; }
    EXPECT_EQ(read_file(next.file("HALLFAME.DAT")),
              "      March             Ann                                  100   \n");
    EXPECT_EQ(table_rows(read_file(next.file("GORVEX2.DAT"))), (std::vector<Row>{{"Bob", 100, 1}}));
    EXPECT_EQ(read_file(next.file("GORUSERS.DAT")), "Bob\n1\n");
    EXPECT_EQ(read_file(next.file("GORDATE2.DAT")), testutil::date_image(3));

    // A result of March that comes only after April has begun finds its
    // month closed: kept aside, not put into April's table.
    keep(result("Late", 28, 900, false, true));
    { gorvex::DirLock lock; }
    EXPECT_EQ(table_rows(read_file(next.file("GORVEX2.DAT"))), (std::vector<Row>{{"Bob", 100, 1}}));
    EXPECT_EQ(names_in(next.file("PENDING/ASIDE")).size(), 1u);
    EXPECT_NE(std::string(lintel::last_problem()).find("of a month that was closed before it could be applied"),
              std::string::npos)
        << lintel::last_problem();
}

// A damaged table's points at the ends of 32 bits stay there when a result
// would carry them past: never wrapped to the other end.
TEST(PendingApply, PointsAtTheEndsOf32BitsStayThere) {
    GameDir dir;
    FakePlatform fp;
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", INT32_MAX - 50, 1}, {"Bob", INT32_MIN + 50, 0, 1}}));
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(12));
    keep(result("Ann", 12, 100, false));
    keep(result("Bob", 12, -100, false));
    { gorvex::DirLock lock; }
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))),
              (std::vector<Row>{{"Ann", INT32_MAX, 2}, {"Bob", INT32_MIN, 0, 2}}));
}

// After the first wait has run out, the rest of the call waits 2 s at
// most in all, however many times it tries.
TEST(LockWait, AfterARunOutTheRestOfTheCallWaitsTwoSecondsInAll) {
    GameDir dir;
    const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    gorvex::set_lock_wait_for_testing(2500);
    {
        gorvex::DirLock first;
        EXPECT_TRUE(first.held_off());
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        gorvex::DirLock later;
        EXPECT_TRUE(later.held_off());
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // Each try waiting 2 s would make 8 s; all of them share 2 s.
    EXPECT_LT(waited, std::chrono::milliseconds(4000));
    ::close(held);
    gorvex::set_lock_wait_for_testing(20000);
}

// A door run as root on a new day deletes GORUSERS.DAT and makes it
// afresh: it comes back with the owner and bits it had, so the BBS user's
// doors can still count their sessions; a file made where none stood goes
// to the game directory's owner and group.
TEST(Ownership, ARootRunGivesFilesMadeAnewBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
    GameDir dir;
    FakePlatform fp;
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    write_file(dir.file("GORUSERS.DAT"), "Ann\n1\n");
    ASSERT_EQ(::chown(dir.file("GORUSERS.DAT").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.file("GORUSERS.DAT").c_str(), 0660), 0);
    {
        gorvex::DirLock lock;
        gorvex::remove_game_file("GORUSERS.DAT");
        EXPECT_TRUE(gorvex::append_to_file("GORUSERS.DAT", "Bob\n1\n", 6));
        EXPECT_TRUE(gorvex::append_to_file("HALLFAME.DAT", "line\n", 5));
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("GORUSERS.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(::stat(dir.file("HALLFAME.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

// Under a file-size limit a write past it fails (EFBIG, SIGXFSZ ignored):
// the old file stays whole, no temporary file is left, a half-done append
// is taken back, and the report says so.
TEST(FileSizeLimit, AFailedWriteLeavesTheOldFileWhole) {
    GameDir dir;
    const std::string table = table_image({{"Ann", 100}});
    write_file(dir.file("GORVEX2.DAT"), table);
    write_file(dir.file("GORUSERS.DAT"), std::string(4000, 'u'));
    int status = 0;
    const std::string out = testutil::in_child(
        [] {
            ln_catch_signals();
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            FakePlatform fp;
            gorvex::DirLock lock;
            const std::string bigger(9202, 'x');
            std::string out = gorvex::write_whole_file("GORVEX2.DAT", bigger.data(), bigger.size(), true) ? "1" : "0";
            out += std::string("|") + lintel::last_problem() + "|";
            const std::string pair(200, 'p');
            out += gorvex::append_to_file("GORUSERS.DAT", pair.data(), pair.size()) ? "1" : "0";
            out += std::string("|") + lintel::last_problem();
            return out;
        },
        status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(out,
              "0|GORVEX2.DAT could not be written (File too large): the file stays as it was|0|GORUSERS.DAT could "
              "not be written (File too large): the file stays as it was");
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")), table);
    EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), std::string(4000, 'u'));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"GORUSERS.DAT", "GORVEX2.DAT"}));
}

}  // namespace
