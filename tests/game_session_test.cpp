// SPDX-License-Identifier: MIT
// Whole sessions on the fakes, from gorvex_main to the exit: the order of
// the screens, the error levels, and what is saved in each stretch of the
// session (before the hook, during play, after play).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "internal.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::CallerSetup;
using testutil::GameDir;
using testutil::read_file;
using testutil::Row;
using testutil::row_text;
using testutil::ScriptedCaller;
using testutil::table_image;
using testutil::table_rows;
using testutil::write_file;

namespace {

// Each test lays out the game's files in a temporary directory, scripts the caller's keys, runs a
// whole session and then checks the exit level, the screen and the files left behind. The keys are
// counted from 0, and an at() hook runs just before the key of that number, which is how a screen
// is read while the game waits on it. Level 10 is a session played to its end, 12 a caller turned
// away and 1 a lost line. The clock stands at noon on 12 March 2026, hence the March headings and
// the date_image(12) comparisons.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        fp.clock.wall = testutil::local_noon(2026, 3, 12);
        write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    }
    // random_source is a global, so a die fixed by one test would otherwise stay fixed for the
    // tests after it.
    void TearDown() override { gorvex::random_source = nullptr; }
    // The die always shows 2: the computer's moves are then fixed.
    void fix_die() {
        gorvex::random_source = [] { return 32767; };
    }
    // Starts the kit as the caller and runs the session to its exit; the
    // last screen stays for the test to read.
    int run(const CallerSetup& caller = {}, std::vector<std::string> args = {}) {
        // Without a setup the caller is "Test Caller", the name the expected rows and user records
        // carry.
        return testutil::run_session(fp, caller, std::move(args));
    }
    // Members are destroyed in reverse order, so fp goes before the directory does.
    GameDir dir;
    FakePlatform fp;
};

const std::string kNamePad(24, ' ');  // "Test Caller" in its 35 columns

TEST_F(Session, QuitAtFirstMoveStillShowsTopTenHallOfFameAndFarewell) {
    std::vector<std::string> seen;
    // no instructions, quit, key after the top ten, Enter for the hall of
    // fame, key after its text.
    ScriptedCaller caller(fp, "\rq\r\r ");
    // Enter and q are keys 0 and 1, so before key 2 the top ten is showing. Key 3 answers the hall
    // of fame question and key 4 leaves its text.
    caller.at(2, [&] {
        seen.push_back(row_text(3, 10, 40));
        return true;
    });
    caller.at(3, [&] {
        seen.push_back(row_text(11, 16, 64));
        return true;
    });
    caller.at(4, [&] {
        seen.push_back(row_text(13, 1, 45));
        return true;
    });
    const std::string long_arg(70, 'n');
    EXPECT_EQ(run({}, {long_arg}), 10);
    EXPECT_EQ(caller.fed(), 5u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], " GORVEX's Top Players On March ");
    EXPECT_EQ(seen[1], " Would You Like To See The Hall Of Fame? (Y/n)   ");
    EXPECT_EQ(seen[2], "                No Hall Of Fame Players Yet! ");
    EXPECT_EQ(row_text(10, 23, 50), " Thanks For Playing Gorvex !");
    EXPECT_EQ(std::strlen(ln_control.info_path), 59u) << "the argument is cut to 59 characters";
    // The caller's slot was stored, with nothing won or lost.
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Test Caller"}}));
    // There was no date file at the start, so the session created it with today's day.
    EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(12));
}

TEST_F(Session, FiveGamesAddTheirTalliesAndRankTheTable) {
    fix_die();
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 150, 2, 1, 0}, {"Bob", -100, 0, 1, 0}}));
    std::string first_row;
    // Enter skips the instructions, then come five games with a space after each. 789 wins along
    // the top row of the keypad and 78614 wins with 7, 4 and 1. 739 makes no line and is the loss,
    // and 79624 fills its turns without a line and is the tie. 77x89 is 789 again, with a taken
    // square and a stray key that must not cost a turn. That gives 3 wins, 1 loss and 1 tie.
    ScriptedCaller caller(fp, "\r789 739 79624 78614 77x89  n");
    caller.at(27, [&] {  // the key after the top ten
        first_row = row_text(8, 1, 71);
        return true;
    });
    EXPECT_EQ(run(), 10);
    const std::vector<Row> stored = table_rows(read_file(dir.file("GORVEX2.DAT")));
    // The newcomer joins behind Ann and Bob but is stored first, as 200 points beat Ann's 150. The
    // table is therefore sorted after the session's points are added.
    EXPECT_EQ(stored, (std::vector<Row>{{"Test Caller", 200, 3, 1, 1}, {"Ann", 150, 2, 1, 0}, {"Bob", -100, 0, 1, 0}}));
    EXPECT_EQ(first_row, "      1. Test Caller" + kNamePad + "200   " + "   3   " + "   1   " + "   1   ");
    EXPECT_EQ(read_file(dir.file("TOPUSER.DAT")),
              "      March             "
              "Test Caller" +
                  std::string(25, ' ') + " " + "200   \n");
    EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), "Test Caller\n1\n");
}

// The kit ends the call while a game is on: the hook saves the table (with
// the caller's new slot) and the date, but not the points of the game won.
TEST_F(Session, CarrierLostDuringPlaySavesWithoutTheSessionsPoints) {
    fix_die();
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 150, 2, 1, 0}}));
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(12));
    ScriptedCaller caller(fp, "\r789 5", /*remote=*/true);
    // Key 5 would be the first move of the second game. The line drops there, after 789 has won
    // the first game and the space has moved on from it.
    caller.at(5, [&] {
        fp.serial.carrier_present = false;
        return false;
    });
    EXPECT_EQ(run({.remote = true}), 1);
    // The win is still in memory, while the stored row below has zeros throughout. That difference
    // shows the hook saved the table without adding the tallies.
    EXPECT_EQ(gorvex::wins, 1) << "a game was won before the line dropped";
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))),
              (std::vector<Row>{{"Ann", 150, 2, 1, 0}, {"Test Caller", 0, 0, 0, 0}}));
    EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(12));
    EXPECT_FALSE(dir.exists("TOPUSER.DAT"));
}

TEST_F(Session, DailyLimitRefusesWithTwelveAndChangesNoFile) {
    const std::string table = table_image({{"Ann", 150, 2, 1, 0}, {"Test Caller", -300, 0, 3, 0}});
    // A caller can have several records, since each session counted appends one. The last one
    // counts, so Test Caller stands at 2 and not at 1.
    const std::string users = "Test Caller\n1\nAnn\n1\nTest Caller\n2\n";
    write_file(dir.file("GORVEX2.DAT"), table);
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(12));
    write_file(dir.file("GORUSERS.DAT"), users);
    std::vector<std::string> seen;
    ScriptedCaller caller(fp, "x\r ");
    // The x is a stray key, so the question must still be on the screen before key 1. Enter then
    // takes the default, Y, and the space leaves the scores.
    caller.at(1, [&] {
        seen.push_back(row_text(9, 19, 65));
        seen.push_back(row_text(11, 25, 63));
        return true;
    });
    caller.at(2, [&] {
        seen.push_back(row_text(9, 1, 50));
        return true;
    });
    EXPECT_EQ(run(), 12);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "You Have Played The Maximum Turns Allowed Today");
    EXPECT_EQ(seen[1], "Would you Like to View The Scores [Y/n]");
    EXPECT_EQ(seen[2], "      2. Test Caller" + kNamePad + "-300  ");
    EXPECT_EQ(row_text(13, 29, 53), " Thanks For Using Gorvex!");
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")), table);
    EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(12));
    // A refused session is not counted, so no third record is appended.
    EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), users);
}

TEST_F(Session, RefusedCallerWhoDeclinesSeesOnlyTheThanks) {
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Test Caller", 100, 1, 0, 0}}));
    // A single record of 2 is enough to be refused. There is no date file here, and the count
    // still stands.
    write_file(dir.file("GORUSERS.DAT"), "Test Caller\n2\n");
    ScriptedCaller caller(fp, "n");
    EXPECT_EQ(run(), 12);
    EXPECT_EQ(row_text(13, 29, 53), " Thanks For Using Gorvex!");
    // Row 8 is where the first player of the score list would be, so a blank row shows that the
    // list was never drawn.
    EXPECT_EQ(row_text(8, 1, 80), std::string(80, ' '));
}

TEST_F(Session, TheTwoHundredAndFirstPlayerIsTurnedAway) {
    std::vector<Row> rows;
    // The scores run from 200 down to 1, already in rank order and without ties, so sorting could
    // not move a row.
    for (int i = 0; i < gorvex::kMaxPlayers; ++i) rows.push_back({"Player " + std::to_string(i), 200 - i});
    const std::string table = table_image(rows);
    write_file(dir.file("GORVEX2.DAT"), table);
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(11));
    // The script is empty because a caller turned away by a full table is asked nothing.
    ScriptedCaller caller(fp, "");
    EXPECT_EQ(run(), 12);
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")), table);
    EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(12)) << "the hook still writes the date";
}

TEST_F(Session, AReturningPlayerOfAFullTableStillPlays) {
    std::vector<Row> rows;
    for (int i = 0; i < gorvex::kMaxPlayers; ++i) rows.push_back({"Player " + std::to_string(i), 200 - i});
    write_file(dir.file("GORVEX2.DAT"), table_image(rows));
    ScriptedCaller caller(fp, "\rq\rn");
    // "Player 199" holds the last slot. A name already in the table needs no new one, so the full
    // table does not shut this caller out and stays at 200 rows.
    EXPECT_EQ(run({.name = "Player 199"}), 10);
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))).size(), 200u);
}

TEST_F(Session, MissingSettingsWarnAndKeepTheDefaults) {
    std::remove(dir.file("GORVEX.CFG").c_str());
    std::string warning;
    ScriptedCaller caller(fp, "\rq\rn");
    // The warning is gone by the end of the session, so the watcher copies row 13 whenever row 11
    // shows the heading.
    caller.watch([&] {
        if (row_text(11, 12, 75).find("Warning! GORVEX.CFG file is missing") != std::string::npos)
            warning = row_text(13, 23, 59);
    });
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(warning, " Use GXSETUP.EXE to configure GORVEX.");
    EXPECT_EQ(gorvex::t, 5);
    EXPECT_EQ(gorvex::p, 2);
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutStartingTheDoor) {
    for (const char* option : {"--help", "-h"}) {
        // argv needs writable, null-terminated text, which the strings own for the length of the
        // call. The closing nullptr is not part of the count of 2.
        std::string arg0 = "gorvex", arg1 = option;
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(gorvex_main(2, argv), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        for (const char* needle : {"Usage: gorvex [-n N] [--line LINE] [DIRECTORY | DROPFILE]", "--node N",
                                   "LINTEL_LINE", "LINTEL_TELNET", "LINTEL_UTF8", "GORVEX2.DAT", "HALLFAME.DAT"})
            EXPECT_NE(out.find(needle), std::string::npos) << option << ": " << needle;
    }
    std::string arg0 = "gorvex", arg1 = "--version";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gorvex_main(2, argv), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("gorvex ") + GORVEX_VERSION + "\n");
}

// A node the kit cannot hold, or an option it does not know, ends the start
// with level 0 and the reason on standard error, before anything is done.
TEST(CommandLine, BadNodeOrUnknownOptionEndsBeforeStarting) {
    const std::vector<std::vector<std::string>> cases = {
        {"--node", "0", "node1"}, {"-n", "128", "node1"}, {"--node", "two"}, {"--node"},
        {"--node=", "node1"},     {"-x", "node1"},
    };
    for (const auto& args : cases) {
        FakePlatform fp;
        std::vector<std::string> text{"gorvex"};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers are taken only once text is complete. Adding a string later could move the
        // others and leave argv pointing at freed memory.
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(gorvex_main(static_cast<int>(text.size()), argv.data()), 0) << args[0] << ": a failed start";
        const std::string err = ::testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the program's name.
        EXPECT_EQ(err.rfind("gorvex: ", 0), 0u) << args[0] << ": " << err;
        EXPECT_EQ(lintel::inited, 0) << args[0] << ": the kit was not started";
        // Even where a valid "node1" follows the bad option, it must not have been stored as the
        // path.
        EXPECT_STREQ(ln_control.info_path, "");
    }
}

}  // namespace
