// SPDX-License-Identifier: MIT
// The game's files: the 9202-byte table image byte for byte, the day test
// (new day, new month, neither), the first-ever start, the daily limit, the
// settings, the ranking and its ten rows, the leader and the hall of fame.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "report.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::GameDir;
using testutil::read_file;
using testutil::Row;
using testutil::row_text;
using testutil::ScriptedCaller;
using testutil::table_image;
using testutil::table_rows;
using testutil::write_file;

namespace {

// ---- the table's image ----

TEST(TableImage, FieldsAtTheirOffsetsLittleEndian) {
    // The offsets below follow from the layout: 200 name slots of 36 bytes end at 7200, the count
    // takes 2 bytes, the points 200 times 4 up to 8002, then wins, losses and ties 200 times 2
    // each, up to 9202. Slots 0 and 1 get different values so that a wrong stride shows.
    gorvex::ScoreTable table{};
    std::strcpy(table.user[0], "Ann");
    std::strcpy(table.user[1], "Bob");
    table.num_users = 2;
    table.new_score[0] = 0x01020304;
    table.new_score[1] = -300;
    table.num_wins[1] = 0x0102;
    table.num_loss[0] = 7;
    table.num_ties[1] = -1;
    uint8_t image[gorvex::kTableBytes];
    // Filled with a byte that no field here encodes to, so a place the encoder leaves out keeps
    // 0xAA and fails a check, the last byte included.
    std::memset(image, 0xAA, sizeof image);
    gorvex::encode_table(table, image);

    auto bytes = [&](std::size_t at, std::size_t n) { return std::vector<uint8_t>(image + at, image + at + n); };
    EXPECT_EQ(bytes(0, 4), (std::vector<uint8_t>{'A', 'n', 'n', 0}));
    EXPECT_EQ(bytes(36, 4), (std::vector<uint8_t>{'B', 'o', 'b', 0}));
    EXPECT_EQ(bytes(7200, 2), (std::vector<uint8_t>{2, 0}));
    // Low byte first, negative numbers in two's complement: 0x01020304 gives 4, 3, 2, 1, and -300,
    // which is 0xFFFFFED4, gives D4 FE FF FF.
    EXPECT_EQ(bytes(7202, 8), (std::vector<uint8_t>{4, 3, 2, 1, 0xD4, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(bytes(8002, 4), (std::vector<uint8_t>{0, 0, 2, 1}));
    EXPECT_EQ(bytes(8402, 2), (std::vector<uint8_t>{7, 0}));
    EXPECT_EQ(bytes(8802, 4), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(image[9201], 0) << "all 9202 bytes are the record's";

    // The way back is compared as whole structures, so the unused slots must come out as zero too.
    gorvex::ScoreTable back{};
    gorvex::decode_table(image, sizeof image, back);
    EXPECT_EQ(std::memcmp(&back, &table, sizeof table), 0);
}

// The decoder's result tells whether it had to replace the count: true for the two impossible
// counts, false once the count is believable. The name without an end is still in the image at the
// third call, so it alone does not make the result true.
TEST(TableImage, DamagedOrShortImagesStayInBounds) {
    std::string image = table_image({{"Ann", 5}});
    image[7200] = '\xFF';  // count 0x7FFF
    image[7201] = '\x7F';
    std::memset(image.data() + 36, 'z', 36);  // a name with no end in its slot
    gorvex::ScoreTable table{};
    EXPECT_TRUE(gorvex::decode_table(reinterpret_cast<const uint8_t*>(image.data()), image.size(), table));
    EXPECT_EQ(table.num_users, 2) << "the leading named slots";
    // The slot holds 36 letters and no zero byte; the last place goes to the terminator, which
    // leaves 35.
    EXPECT_EQ(std::strlen(table.user[1]), 35u);

    // The low byte is still 0xFF, so the count now reads 0x80FF, which is -32513 as a signed
    // 16-bit number. It is again worked out from the names: Ann and the long one, 2.
    image[7201] = '\x80';  // negative count
    EXPECT_TRUE(gorvex::decode_table(reinterpret_cast<const uint8_t*>(image.data()), image.size(), table));
    EXPECT_EQ(table.num_users, 2);

    image[7200] = 2;  // a sound count is kept as it is
    image[7201] = 0;
    EXPECT_FALSE(gorvex::decode_table(reinterpret_cast<const uint8_t*>(image.data()), image.size(), table));
    EXPECT_EQ(table.num_users, 2);

    // A short image changes only what it covers.
    gorvex::ScoreTable kept{};
    kept.new_score[0] = 77;
    // 7202 bytes are the names and the count and nothing of the points, so the 77 set beforehand
    // has to survive the decoding.
    const std::string head = table_image({{"Cy", 1}}).substr(0, 7202);
    gorvex::decode_table(reinterpret_cast<const uint8_t*>(head.data()), head.size(), kept);
    EXPECT_STREQ(kept.user[0], "Cy");
    EXPECT_EQ(kept.num_users, 1);
    EXPECT_EQ(kept.new_score[0], 77);
}

// ---- the day test ----

struct DayCase {
    const char* what;
    // The day number in GORDATE2.DAT before the start, compared with the day below.
    int stored;  // 0: no date file
    int month, day;
    // Whether GORUSERS.DAT, the day's plays, is still there afterwards.
    bool users_kept;
    // Whether GORVEX2.DAT, the score table, is still there afterwards.
    bool table_kept;
    // How many times the leader's line must stand in HALLFAME.DAT afterwards.
    int fame_lines;
};

class DayTest : public ::testing::TestWithParam<DayCase> {};

// Each case lays out all the game's files, moves the fake clock to the wanted day and runs
// do_date() once, so the only things that differ between cases are the stored day number and
// today's date.
TEST_P(DayTest, DeletesWhatTheDayNumberSays) {
    const DayCase& c = GetParam();
    GameDir dir;
    FakePlatform fp;
    fp.clock.wall = testutil::local_noon(2026, c.month, c.day);
    // The game keeps its state in globals of the gorvex namespace, which outlive a test; the reset
    // keeps one case's date and month from reaching the next.
    gorvex::reset_game_state();
    if (c.stored) write_file(dir.file("GORDATE2.DAT"), testutil::date_image(static_cast<int16_t>(c.stored)));
    write_file(dir.file("GORUSERS.DAT"), "Ann\n1\n");
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 100, 1, 0, 0}}));
    const std::string leader = "      February                Ann                                  100   \n";
    write_file(dir.file("TOPUSER.DAT"), leader);

    gorvex::do_date();

    EXPECT_EQ(gorvex::date, c.day) << c.what;
    EXPECT_EQ(gorvex::month, c.month) << c.what;
    EXPECT_EQ(dir.exists("GORUSERS.DAT"), c.users_kept) << c.what;
    EXPECT_EQ(dir.exists("GORVEX2.DAT"), c.table_kept) << c.what;
    std::string fame;
    for (int i = 0; i < c.fame_lines; ++i) fame += leader;
    EXPECT_EQ(read_file(dir.file("HALLFAME.DAT")), fame) << c.what;
    EXPECT_EQ(read_file(dir.file("TOPUSER.DAT")), leader) << "the leader's file stays";
    // With no date file there is nothing to compare with: nothing is deleted, and today's number
    // is written for the next start.
    if (!c.stored) {
        EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(static_cast<int16_t>(c.day)));
    }
}

// Only day numbers are compared. A higher number today is a new day and clears the plays (10 to
// 12); a lower one is a new month, which also drops the table and records the leader (28 to 3); an
// equal one changes nothing. So 20 to 28 counts as a later day even across a month, and 12 March
// to 12 April as the same day.
INSTANTIATE_TEST_SUITE_P(Table, DayTest,
                         ::testing::Values(DayCase{"first ever start", 0, 3, 12, true, true, 0},
                                           DayCase{"same day", 12, 3, 12, true, true, 0},
                                           DayCase{"later day", 10, 3, 12, false, true, 0},
                                           DayCase{"the 3rd after the 28th", 28, 3, 3, false, false, 1},
                                           DayCase{"the 28th after the 20th of last month", 20, 3, 28, false, true, 0},
                                           DayCase{"same day number, later month", 12, 4, 12, true, true, 0}));

// 28 to 3 is a month change, but without TOPUSER.DAT there is no line to carry over, and the hall
// of fame file must not be created empty.
TEST(DayTestMonthChange, NoLeaderFileMeansNoHallOfFameLine) {
    GameDir dir;
    FakePlatform fp;
    fp.clock.wall = testutil::local_noon(2026, 3, 3);
    gorvex::reset_game_state();
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(28));
    gorvex::do_date();
    EXPECT_FALSE(dir.exists("HALLFAME.DAT"));
}

TEST(DayTestMonthChange, LeaderWrittenOnDosKeepsItsLineWithoutTheCarriageReturn) {
    GameDir dir;
    write_file(dir.file("TOPUSER.DAT"),
               "      May                     Zed                                  -40   \r\n");
    // The line already there keeps its own carriage return: the file is appended to, not
    // rewritten, and only the new line is normalised.
    write_file(dir.file("HALLFAME.DAT"),
               "      April                   Ann                                  300   \r\n");
    gorvex::hall_of_fame();
    EXPECT_EQ(read_file(dir.file("HALLFAME.DAT")),
              "      April                   Ann                                  300   \r\n"
              "      May                     Zed                                  -40   \n");
}

// ---- sessions that show what the files become ----

class FilesSession : public ::testing::Test {
protected:
    // Five games a session and two sessions a day, on 12 March. Tests that need another date move
    // the clock again before they start the session.
    void SetUp() override {
        fp.clock.wall = testutil::local_noon(2026, 3, 12);
        write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    }
    // Declared before the platform, so the directory exists first and is removed last.
    GameDir dir;
    FakePlatform fp;
};

TEST_F(FilesSession, FirstEverStartCreatesZeroTableAndTodaysDate) {
    std::string table_at_start;
    std::string date_at_start;
    ScriptedCaller caller(fp, "\rq\rn");
    // The files are read while the session is still at the start of its script, because its end
    // rewrites the table: the last check below finds the caller's row where the zero table was.
    caller.at(0, [&] {
        table_at_start = read_file(dir.file("GORVEX2.DAT"));
        date_at_start = read_file(dir.file("GORDATE2.DAT"));
        return true;
    });
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    EXPECT_EQ(table_at_start, std::string(gorvex::kTableBytes, '\0'));
    EXPECT_EQ(date_at_start, testutil::date_image(12));
    EXPECT_EQ(gorvex::usernum, 0);
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Test Caller"}}));
}

// The whole path of a month change through one session: the old leader goes to the hall of fame,
// the table and the plays start again, and the end of the session makes the caller the new leader.
// The order matters, since that end overwrites TOPUSER.DAT, which by then must have been copied.
TEST_F(FilesSession, MonthChangeStartsAnEmptyTableHoldingOnlyTheCaller) {
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(28));
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 400, 4, 0, 0}, {"Test Caller", 100, 1, 0, 0}}));
    write_file(dir.file("GORUSERS.DAT"), "Test Caller\n2\n");
    write_file(dir.file("TOPUSER.DAT"), "      February                Ann                                  400   \n");
    fp.clock.wall = testutil::local_noon(2026, 3, 3);
    ScriptedCaller caller(fp, "\rq\rn");
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    // The caller's 100 points and one win of the old month are gone along with Ann's row.
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Test Caller"}}));
    EXPECT_EQ(read_file(dir.file("HALLFAME.DAT")),
              "      February                Ann                                  400   \n");
    // The stored 2 would have used up the limit of 2; because the plays were cleared first, the
    // caller is let in and counted as 1.
    EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), "Test Caller\n1\n");
    EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(3));
    // The name is padded to 36 columns (11 letters and 25 spaces) and the points are left-aligned
    // in 6.
    EXPECT_EQ(read_file(dir.file("TOPUSER.DAT")),
              "      March             "
              "Test Caller" +
                  std::string(25, ' ') + " " + "0     \n");
}

// Every session gets a fresh platform but the same directory and date, so the files alone carry
// the count from one to the next. The first start stores day 12, which makes the other two the
// same day and leaves GORUSERS.DAT in place.
TEST_F(FilesSession, DailyLimitOfTwoAdmitsTwoSessionsAndRefusesTheThird) {
    const char* scripts[3] = {"\rq\rn", "\rq\rn", "n"};
    const int levels[3] = {10, 10, 12};
    for (int i = 0; i < 3; ++i) {
        FakePlatform session;
        session.clock.wall = fp.clock.wall;
        ScriptedCaller caller(session, scripts[i]);
        EXPECT_EQ(testutil::run_session(session, {}), levels[i]) << "session " << i + 1;
    }
    // One name and count pair is appended per session played; the refused one adds nothing.
    EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), "Test Caller\n1\nTest Caller\n2\n");
}

// ---- the daily-plays file ----

struct UsersCase {
    const char* what;
    // What GORUSERS.DAT holds beforehand: lines in pairs, a caller's name and then the number of
    // that session. Empty means no file at all.
    const char* before;
    int16_t limit;
    const char* name;
    bool admitted;
    // What must be added to the file after its old content, empty for a caller who is refused.
    const char* appended;
};

class DailyLimit : public ::testing::TestWithParam<UsersCase> {};

// read_users() either returns true or leaves through the door's exit, which the fake platform
// turns into an exception. The two outcomes are told apart by the level: it stays -1 when no exit
// happened and is 12 for a refusal.
TEST_P(DailyLimit, CountsTheCallersPairs) {
    const UsersCase& c = GetParam();
    GameDir dir;
    FakePlatform fp;
    fp.start_local();
    ln_control.user_timelimit = 60;
    gorvex::reset_game_state();
    gorvex::p = c.limit;
    std::strcpy(ln_control.user_name, c.name);
    if (*c.before) write_file(dir.file("GORUSERS.DAT"), c.before);
    // The one key a refused caller is asked for; an admitted one leaves it unread.
    ScriptedCaller caller(fp, "n");
    bool admitted = false;
    int level = -1;
    try {
        admitted = gorvex::read_users();
    } catch (const lintel::ExitCalled& e) {
        level = e.level;
    }
    EXPECT_EQ(admitted, c.admitted) << c.what;
    EXPECT_EQ(level, c.admitted ? -1 : 12) << c.what;
    EXPECT_EQ(read_file(dir.file("GORUSERS.DAT")), std::string(c.before) + c.appended) << c.what;
}

// A caller is refused who has played at least once today and has reached the limit, so a limit of
// 0 still admits the first session. Names must match exactly, apart from a DOS line end: cy's two
// sessions do not count for Cy. Only the name lines are compared: the caller called 1 is not
// refused over Ann's count of 1.
INSTANTIATE_TEST_SUITE_P(Table, DailyLimit,
                         ::testing::Values(UsersCase{"first session today", "", 2, "Cy", true, "Cy\n1\n"},
                                           UsersCase{"second session", "Cy\n1\n", 2, "Cy", true, "Cy\n2\n"},
                                           UsersCase{"limit reached", "Cy\n1\nCy\n2\n", 2, "Cy", false, ""},
                                           UsersCase{"interleaved callers", "Ann\n1\nCy\n1\nAnn\n2\n", 2, "Cy", true,
                                                     "Cy\n2\n"},
                                           UsersCase{"letter case differs", "cy\n1\ncy\n2\n", 2, "Cy", true, "Cy\n1\n"},
                                           UsersCase{"written on DOS", "Cy\r\n1\r\nCy\r\n2\r\n", 2, "Cy", false, ""},
                                           UsersCase{"limit 0, new today", "Ann\n1\n", 0, "Cy", true, "Cy\n1\n"},
                                           UsersCase{"limit 0, played today", "Cy\n1\n", 0, "Cy", false, ""},
                                           UsersCase{"a name like a count", "Ann\n1\n", 1, "1", true, "1\n1\n"}));

// ---- settings ----

struct SettingsCase {
    const char* content;
    // Games per session, from the first line.
    int16_t t;
    // Sessions per day, from the second line.
    int16_t p;
    const char* report;  // what the sysop is told, after the file's path ("" nothing)
};

class Settings : public ::testing::TestWithParam<SettingsCase> {};

// The values are read as they always were; a line that is no number, or
// one that leaves the door without games or sessions, is reported to the
// sysop with the file's path and the line (the last such report shown).
TEST_P(Settings, ReadsTwoNumbers) {
    GameDir dir;
    FakePlatform fp;
    fp.start_local();
    gorvex::reset_game_state();
    write_file(dir.file("GORVEX.CFG"), GetParam().content);
    gorvex::check_status();
    EXPECT_EQ(gorvex::t, GetParam().t);
    EXPECT_EQ(gorvex::p, GetParam().p);
    // The report goes to the sysop only; the caller is not held up by a pause.
    EXPECT_EQ(fp.clock.sleeps, 0) << "no warning";
    const std::string report = lintel::last_problem();
    if (!*GetParam().report) {
        EXPECT_EQ(report, "");
    } else {
        // The report names the resolved path, so the expected one is resolved too, in case the
        // temporary directory is reached through a link.
        EXPECT_EQ(report, std::filesystem::canonical(dir.path()).string() + "/GORVEX.CFG " + GetParam().report);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    ::testing::Values(
        SettingsCase{"3\n1\n", 3, 1, ""}, SettingsCase{"3\r\n1\r\n", 3, 1, ""}, SettingsCase{"4\n", 4, 2, ""},
        SettingsCase{" 12 \n 3\n", 12, 3, ""},
        SettingsCase{
            "  -2x\n+7 games\n", -2, 7,
            "line 2 \"+7 games\" is not a number (sessions per day): read as 7, 7 sessions a day; set it again "
            "with gxsetup"},
        SettingsCase{"abc\n2\n", 0, 2,
                     "line 1 \"abc\" is not a number (games per session): read as 0, no game is played in a session; "
                     "set it again with gxsetup"},
        SettingsCase{"5\n0\n", 5, 0,
                     "line 2 \"0\" is 0 (sessions per day): read as 0, a caller is turned away after the first "
                     "session of the day; set it again with gxsetup"},
        // What the old gxsetup wrote for Esc, Enter, Enter: the Esc shown as '?'.
        SettingsCase{"\x1b\n\n", 0, 0,
                     "line 2 \"\" is not a number (sessions per day): read as 0, a caller is turned away after the "
                     "first session of the day; set it again with gxsetup"},
        SettingsCase{"70000\n2\n", 4464, 2, ""},
        SettingsCase{"", 5, 2,
                     "is empty: the defaults are used (5 games per session, 2 sessions per day); set them with "
                     "gxsetup"}));

TEST(SettingsReport, ALowerCaseFileAndAControlByteAsTheSysopSeesThem) {
    GameDir dir;
    FakePlatform fp;
    fp.start_local();
    gorvex::reset_game_state();
    write_file(dir.file("gorvex.cfg"), "\x1b\n3\n");
    gorvex::check_status();
    EXPECT_EQ(std::string(lintel::last_problem()),
              std::filesystem::canonical(dir.path()).string() +
                  "/gorvex.cfg line 1 \"?\" is not a number (games per session): read as 0, no game is played in a "
                  "session; set it again with gxsetup");
}

// ---- ranking and the top ten ----

TEST(Ranking, ExchangeOrderForEqualPoints) {
    gorvex::ScoreTable table{};
    const char* names[4] = {"A", "B", "C", "D"};
    const int32_t points[4] = {0, 100, 0, 100};
    for (int i = 0; i < 4; ++i) {
        std::strcpy(table.user[i], names[i]);
        table.new_score[i] = points[i];
        // The wins serve as a mark of the row a name came from, to show that the figures move with
        // it.
        table.num_wins[i] = static_cast<int16_t>(i);
    }
    table.num_users = 4;
    gorvex::rank_table(table);
    // Not a stable sort: C ends above A.
    EXPECT_STREQ(table.user[0], "B");
    // A changes places with B, giving B A C D, and then with D, giving B D C A. The second
    // exchange carries A past C although both have 0 points.
    EXPECT_STREQ(table.user[1], "D");
    EXPECT_STREQ(table.user[2], "C");
    EXPECT_STREQ(table.user[3], "A");
    EXPECT_EQ(table.num_wins[3], 0) << "whole rows move";
}

class TopTen : public ::testing::Test {
protected:
    void SetUp() override {
        fp.start_local();
        ln_control.user_ansi = 1;
        ln_control.user_timelimit = 60;
        gorvex::reset_game_state();
        // The month shown in the title; these tests do not run do_date(), so it is set by hand.
        std::strcpy(gorvex::month_year, "May");
    }
    FakePlatform fp;
};

TEST_F(TopTen, TenRowsWhateverTheCountWithNegativePoints) {
    // The screen is drawn from this table in memory, so the fixture needs no directory.
    gorvex::file = {};
    const Row rows[3] = {{"Low", -300, 0, 3, 0}, {"High", 250, 3, 0, 1}, {"Mid", 0, 1, 1, 2}};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(gorvex::file.user[i], rows[i].name.c_str());
        gorvex::file.new_score[i] = rows[i].points;
        gorvex::file.num_wins[i] = rows[i].wins;
        gorvex::file.num_loss[i] = rows[i].loss;
        gorvex::file.num_ties[i] = rows[i].ties;
    }
    gorvex::file.num_users = 3;
    ScriptedCaller caller(fp, " ");
    // The two calls make up one screen: the first draws the title and headings, the second ranks
    // the table, writes the rows below them and waits for the key.
    gorvex::show_topscore();
    gorvex::sort_top();
    EXPECT_EQ(caller.fed(), 1u) << "waits for a key";
    const std::string pad(35, ' ');
    // Rank 1 stands on row 8. The name begins in column 10 and takes 35, the points take 6 from
    // column 45, and wins, losses and ties 7 each, which ends the line in column 71.
    EXPECT_EQ(row_text(8, 1, 71), "      1. High" + pad.substr(4) + "250   " + "   3   " + "   0   " + "   1   ");
    EXPECT_EQ(row_text(10, 1, 71), "      3. Low" + pad.substr(3) + "-300  " + "   0   " + "   3   " + "   0   ");
    // Ranks 4 to 10 have no player behind them and are still written, with a blank name and zeros;
    // the rank is the row less 7.
    for (int row = 11; row <= 17; ++row) {
        char rank[12];
        std::snprintf(rank, sizeof rank, "     %2d.", row - 7);
        EXPECT_EQ(row_text(row, 1, 71), std::string(rank) + " " + pad + "0     " + "   0   " + "   0   " + "   0   ");
    }
    EXPECT_EQ(row_text(20, 24, 48), "Press Any Key To Continue");
    // The header's columns above the figures.
    EXPECT_EQ(row_text(6, 10, 15), "Player");
    EXPECT_EQ(row_text(6, 45, 49), "Score");
    EXPECT_EQ(row_text(6, 54, 75), "Wins   Loss   Ties    ");
    // cell_at() takes the column first and then the row, while row_text() takes the row first.
    // Columns 3 and 77 are the two ends of the 75-character rule.
    EXPECT_EQ(txt::cell_at(3, 5).ch, 0xC4);
    EXPECT_EQ(txt::cell_at(77, 7).ch, 0xC4);
}

TEST_F(TopTen, HeaderBoxOnlyForAnsiAndTheMonthPaddedInRed) {
    for (int ansi : {1, 0}) {
        // Both rounds draw on the same screen, so without clearing it the box of the first would
        // still be there in the second.
        txt::reset();
        ln_control.user_ansi = static_cast<int8_t>(ansi);
        gorvex::show_topscore();
        EXPECT_EQ(txt::cell_at(8, 2).ch, ansi ? 0xDA : ' ') << "box corner, ansi=" << ansi;
        // A plain-text caller gets the title and the headings as lines, no
        // rule: a screen reader would read out each of its 75 characters.
        if (ansi) {
            EXPECT_EQ(row_text(5, 3, 5), "\xC4\xC4\xC4");
        } else {
            EXPECT_EQ(row_text(1, 1, 28), "GORVEX's Top Players On May ");
            EXPECT_EQ(row_text(2, 1, 14), "  Rank  Player");
        }
    }
    ln_control.user_ansi = 1;
    txt::reset();
    gorvex::show_topscore();
    EXPECT_EQ(row_text(3, 10, 38), " GORVEX's Top Players On May ");
    EXPECT_EQ(txt::cell_at(10, 3).attr, 0x4F);
    // The title's fixed part fills columns 10 to 34, so the month starts in 35 and its 31 columns
    // end in 65; May is padded with spaces that carry the colour too.
    EXPECT_EQ(txt::cell_at(65, 3).attr, 0x4F) << "the month's 31 columns are red";
    EXPECT_EQ(txt::cell_at(65, 3).ch, ' ');
}

TEST(ScoreFile, CallerWhoseNameDiffersInCaseGetsASlotOfItsOwn) {
    GameDir dir;
    FakePlatform fp;
    fp.start_local();
    gorvex::reset_game_state();
    // Neither the lower-case name nor the one with a space at its end is taken for the caller, who
    // gets the next free slot, index 2.
    write_file(dir.file("GORVEX2.DAT"), table_image({{"test caller", 100}, {"Test Caller ", 50}}));
    std::strcpy(ln_control.user_name, "Test Caller");
    gorvex::read_dat_file();
    EXPECT_EQ(gorvex::usernum, 2);
    EXPECT_EQ(gorvex::file.num_users, 3);
    EXPECT_STREQ(gorvex::file.user[2], "Test Caller");
}

TEST(ScoreFile, PointsAtTheEndOf32BitsStayThere) {
    GameDir dir;
    FakePlatform fp;
    fp.start_local();
    gorvex::reset_game_state();
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", INT32_MAX - 50, 1}}));
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(5));
    std::strcpy(ln_control.user_name, "Ann");
    gorvex::read_dat_file();
    // 50 below the largest value plus 100 would wrap to a negative total in 32 bits; the sum is
    // held at INT32_MAX instead, while the win is counted as usual (1 + 1).
    gorvex::score = 100;
    gorvex::wins = 1;
    gorvex::add_session();
    EXPECT_EQ(gorvex::file.new_score[0], INT32_MAX);
    gorvex::save_file();
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Ann", INT32_MAX, 2}}));
}

TEST(ScoreFile, SaveWritesNeitherFileWhenMissing) {
    GameDir dir;
    FakePlatform fp;
    fp.start_local();
    gorvex::reset_game_state();
    std::strcpy(ln_control.user_name, "Ann");
    gorvex::read_dat_file();
    // Reading can itself create the table, so it is removed again to have both files missing when
    // the save comes.
    std::remove(dir.file("GORVEX2.DAT").c_str());
    gorvex::date = 5;
    gorvex::save_file();
    EXPECT_FALSE(dir.exists("GORVEX2.DAT"));
    EXPECT_FALSE(dir.exists("GORDATE2.DAT"));
    // With both there, both are written.
    write_file(dir.file("GORVEX2.DAT"), "");
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(5));
    gorvex::save_file();
    EXPECT_EQ(table_rows(read_file(dir.file("GORVEX2.DAT"))), (std::vector<Row>{{"Ann"}}));
    EXPECT_EQ(read_file(dir.file("GORVEX2.DAT")).size(), gorvex::kTableBytes);
    EXPECT_EQ(read_file(dir.file("GORDATE2.DAT")), testutil::date_image(5));
}

// ---- the hall of fame screen ----

class HallOfFame : public ::testing::Test {
protected:
    void SetUp() override {
        fp.start_local();
        ln_control.user_ansi = 1;
        ln_control.user_timelimit = 60;
    }
    GameDir dir;
    FakePlatform fp;
};

TEST_F(HallOfFame, NoShowsNothingFurther) {
    write_file(dir.file("HALLFAME.DAT"), "      April                   Ann                                  300   \n");
    // The x is no answer and is passed over; the question waits on until N, so both keys are used.
    ScriptedCaller caller(fp, "xN");
    gorvex::show_hall_fame();
    EXPECT_EQ(caller.fed(), 2u);
    EXPECT_EQ(row_text(11, 16, 61), " Would You Like To See The Hall Of Fame? (Y/n)");
    for (int row : {2, 8, 12, 13}) EXPECT_EQ(row_text(row), std::string(80, ' ')) << row;
}

TEST_F(HallOfFame, EnterShowsEveryLineFromRowEight) {
    write_file(dir.file("HALLFAME.DAT"),
               "      April                   Ann                                  300   \r\n"
               "      May                     J@ck                                 -40   \n");
    // Enter takes the default, yes, and the space answers the prompt at the end. That prompt
    // stands two rows below the last line shown, here 9 + 2 = 11.
    ScriptedCaller caller(fp, "\r ");
    gorvex::show_hall_fame();
    EXPECT_EQ(caller.fed(), 2u);
    EXPECT_EQ(row_text(2, 18, 48), " Hall Of Fame Players Of Gorvex");
    EXPECT_EQ(row_text(4, 8, 12), "Month");
    EXPECT_EQ(row_text(6, 5, 74), std::string(70, '\xCD'));
    EXPECT_EQ(row_text(8, 1, 36), "      April                   Ann   ");
    EXPECT_EQ(row_text(9, 1, 36), "      May                     J@ck  ") << "a name's @ is shown, not an escape";
    EXPECT_EQ(row_text(11, 17, 35), "Any Key To Continue");
}

// A name stored with ESC or other control bytes in it (by a drop file, or
// by whoever can write the game's files) reaches another caller's terminal
// as '?', never as a live sequence, on the top ten and in the hall of
// fame; the colour character in it is text. Plain names are as stored.
TEST(HostileNames, ReachNoCallerAsControls) {
    const std::string hostile = "Ev\x1b[2J\x1b]0;owned\x07il@\x0E\x7F";
    // Each control byte becomes exactly one question mark, so the name keeps its length of 21 and
    // the columns after it stay in line. The brackets and letters of a sequence remain as plain
    // text.
    const std::string shown = "Ev?[2J?]0;owned?il@??";
    GameDir dir;
    FakePlatform fp;
    // A remote call, because the check is on the bytes that go down the line and not just on the
    // local screen.
    fp.start_remote();
    ln_control.user_timelimit = 60;
    gorvex::reset_game_state();
    std::strcpy(gorvex::month_year, "May");
    gorvex::file = {};
    std::strcpy(gorvex::file.user[0], hostile.c_str());
    std::strcpy(gorvex::file.user[1], "Plain Ann");
    gorvex::file.new_score[0] = 300;
    gorvex::file.num_users = 2;
    write_file(dir.file("HALLFAME.DAT"), "      April                   " + hostile + "   300\n");
    // Drops what the start of the call sent, so that only the two screens are searched.
    fp.serial.take();
    {
        ScriptedCaller caller(fp, " ");
        gorvex::show_topscore();
        gorvex::sort_top();
    }
    // Taking the bytes empties the buffer; the second screen's are added to them below, and the
    // search for live sequences then covers both.
    std::string sent = fp.serial.take();
    EXPECT_NE(sent.find(" " + shown + " "), std::string::npos);
    EXPECT_NE(sent.find(" Plain Ann "), std::string::npos);
    // Has to be read before the hall of fame is drawn, which uses row 8 for its own first line.
    EXPECT_EQ(row_text(8, 10, 30), shown);
    {
        ScriptedCaller caller(fp, "\r ");
        gorvex::show_hall_fame();
    }
    sent += fp.serial.take();
    EXPECT_NE(sent.find("April                   " + shown), std::string::npos);
    // The screens' own clears and colours are the only sequences sent.
    for (const char* live : {"Ev\x1b", "\x1b]0;", "owned\x07", "\x7F"})
        EXPECT_EQ(sent.find(live), std::string::npos) << "a sequence from the name";
    EXPECT_EQ(row_text(8, 31, 51), shown);
}

}  // namespace
