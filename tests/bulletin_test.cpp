// SPDX-License-Identifier: MIT
// Score bulletins: the three formats for a table of known players, the ANSI
// screen rendered by libvterm against the door's own top-ten screen, the
// files a session keeps current with GORVEX_BULLETINS, the real program's
// --bulletin, and the web page in a real browser (headless Chromium).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bulletin.h"
#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "pty_util.h"
#include "report.h"
#include "store.h"
#include "test_util.h"

#ifdef LINTEL_HAVE_VTERM
#include "vterm_cells.h"
#endif

using gorvex::BulletinData;
using gorvex::BulletinFormat;
using lintel::FakePlatform;
using testutil::GameDir;
using testutil::read_file;
using testutil::Row;
using testutil::table_image;
using testutil::write_file;

namespace {

// In the ten rows below, the score follows this name with no blank between them: 35 characters
// take up the whole column, so the row reads as the name and then "-50" at once.
const std::string kLongName(35, 'N');  // a name that fills its slot
// The two control bytes, ESC and 0x0F, are the ones expected to turn into '?', which gives
// "Esc?[2J@?" in the rows below; the printable "[2J@" between them stays.
const std::string kEscName = "Esc\x1b[2J@\x0F";

// Two players on 50 whom the door's exchange sort leaves in the order a
// stable sort would not; a name with markup, one with ESC and the colour
// character, a 35-character one, negative points, four empty slots.
const std::vector<Row> kPlayers = {
    {"Amy", 0, 0, 0, 3},       {"Bea", 50, 1, 1, 1},      {"Cid", 50, 2, 2, 0}, {"Dee & <i>co</i>", 100, 1, 0, 0},
    {kEscName, -300, 0, 3, 0}, {kLongName, -50, 0, 1, 1},
};
// Four lines, one more than the bulletin has room for, so the December line has to drop out. The
// trailing blanks are part of the stored lines; SetUp adds the line ends.
const char* const kFame[] = {
    "      December          Old One                              100   ",
    "      January           Amy                                  400   ",
    "      February          Bea <b>                              -20   ",
    "      March             Cid                                  900   ",
};

// The ten rows as the door shows them (and the plain-text bulletin).
const std::vector<std::string> kTopTen = {
    "      1. Dee & <i>co</i>                    100      1      0      0",
    "      2. Cid                                50       2      2      0",
    "      3. Bea                                50       1      1      1",
    "      4. Amy                                0        0      0      3",
    "      5. " + kLongName + "-50      0      1      1",
    "      6. Esc?[2J@?                          -300     0      3      0",
    "      7.                                    0        0      0      0",
    "      8.                                    0        0      0      0",
    "      9.                                    0        0      0      0",
    "     10.                                    0        0      0      0",
};

// Cuts text at each end marker, which must not be empty or the search would never move on. A
// marker at the very end adds no empty line: "a\r\nb\r\n" gives two lines, and so does "a\r\nb".
// Empty lines in the middle are kept, so an index into the result is a screen row less one.
std::vector<std::string> split_lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // When the search fails, at still points just past the last marker, which is where the tail
    // picked up after the loop begins.
    for (std::size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

class Bulletin : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock's day and the day stored in GORDATE2.DAT are both the 12th, so by default no
        // new month is pending and the heading says March. A test that wants a month change must
        // alter both.
        fp.clock.wall = testutil::local_noon(2026, 3, 12);
        write_file(dir.file("GORVEX2.DAT"), table_image(kPlayers));
        write_file(dir.file("GORDATE2.DAT"), testutil::date_image(12));
        std::string fame;
        for (const char* line : kFame) fame += std::string(line) + "\n";
        write_file(dir.file("HALLFAME.DAT"), fame);
    }
    // The environment belongs to the whole process and outlives the fixture. Left set, it would
    // send the next test's sessions to a directory of this one.
    void TearDown() override { unsetenv("GORVEX_BULLETINS"); }
    // Gathers the data anew at each call, so the result reflects the game files and the clock of
    // that moment. Tests rely on this: rendering after a session gives what the saved files now
    // say, to compare with what the session itself wrote.
    std::string render(BulletinFormat format) {
        static BulletinData data;
        gorvex::gather_bulletin(data);
        return gorvex::render_bulletin(format, data);
    }
    GameDir dir;
    FakePlatform fp;
};

TEST_F(Bulletin, PlainTextHoldsTheDoorsTopTenAndTheLastHallOfFameLines) {
    const std::string asc = render(BulletinFormat::asc);
    // The loop variable is unsigned because a plain char may be signed: a CP437 byte such as 0xC4
    // would then be negative. The cast to int makes a failure print the byte's number and not the
    // raw character.
    for (unsigned char c : asc) ASSERT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') << int(c);
    const auto lines = split_lines(asc, "\r\n");
    ASSERT_EQ(lines.size(), 23u) << "23 rows; the last line end leaves the cursor on row 24";
    EXPECT_EQ(lines[1], "       +---------------------------------------------------------------+");
    EXPECT_EQ(lines[2], "       |  GORVEX's Top Players On March                                |");
    EXPECT_EQ(lines[5], "         Player                             Score    Wins   Loss   Ties");
    // Indexes 7 to 16 are screen rows 8 to 17, the ten players. Cid comes before Bea although both
    // have 50 points and Bea is stored first, so a change to a stable sort fails here.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 17), kTopTen);
    EXPECT_EQ(lines[17], "                  Hall Of Fame Players Of Gorvex");
    // The last three, oldest first, cut of their trailing blanks.
    EXPECT_EQ(lines[20], "      January           Amy                                  400");
    EXPECT_EQ(lines[21], "      February          Bea <b>                              -20");
    EXPECT_EQ(lines[22], "      March             Cid                                  900");
}

TEST_F(Bulletin, NoNameCanPutASequenceIntoTheScreenOrMarkupIntoThePage) {
    const std::string ans = render(BulletinFormat::ans);
    // Every ESC starts one of the bulletin's own: colours, or the clear and home.
    const std::regex own("\x1b\\[(0(;[0-9]+)*m|2J|1;1H)");
    // Takes out the sequences that the bulletin may use itself. What is left is judged as plain
    // text, where only CR and LF are allowed below 0x20.
    std::string rest = std::regex_replace(ans, own, "");
    EXPECT_EQ(rest.find('\x1b'), std::string::npos);
    for (unsigned char c : rest) ASSERT_TRUE(c >= 0x20 || c == '\r' || c == '\n') << int(c);
    EXPECT_NE(ans.find("Dee & <i>co</i>"), std::string::npos) << "the ANSI screen shows names as they are";

    const std::string html = render(BulletinFormat::html);
    // The page uses bare LF line ends, so a CR fails here, unlike in the other two formats. Bytes
    // of 0x80 and up pass, as UTF-8 needs them for the box glyphs.
    for (unsigned char c : html) ASSERT_TRUE(c >= 0x20 || c == '\n') << int(c);
    EXPECT_NE(html.find("Dee &amp; &lt;i&gt;co&lt;/i&gt;"), std::string::npos);
    EXPECT_NE(html.find("Bea &lt;b&gt;"), std::string::npos);
    EXPECT_NE(html.find("Esc?[2J@?"), std::string::npos);
    // These two hold for the whole page and not just the names, so the page's own markup cannot
    // use these tags without breaking the test.
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // Self-contained: nothing fetched, nothing run.
    for (const char* outside : {"<script", "src=", "href=", "url(", "@import"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    // CP437 box characters as their Unicode glyphs.
    EXPECT_NE(html.find("\u250C\u2500\u2500"), std::string::npos);
    EXPECT_NE(html.find("\u2550\u2550"), std::string::npos);
}

// Fills the data by hand, without game files, to follow two bytes through the three formats. 0x82
// is e-acute in CP437: it stays a raw byte for the ANSI screen, becomes '?' in plain ASCII and
// U+00E9 on the page. 0x7F is a control character and becomes '?' in all three.
TEST(BulletinRender, ACp437LetterInANameIsItsGlyphOnThePageAndAQuestionMarkInText) {
    static BulletinData data;
    data = BulletinData{};
    std::snprintf(data.month, sizeof data.month, "May");
    std::snprintf(data.table.user[0], gorvex::kNameBytes, "Jos\x82 \x7F");
    data.table.new_score[0] = 7;
    data.table.num_users = 1;
    EXPECT_NE(gorvex::render_bulletin(BulletinFormat::ans, data).find("1. \x1b[0;1;37;40mJos\x82 ?"),
              std::string::npos);
    EXPECT_NE(gorvex::render_bulletin(BulletinFormat::asc, data).find("1. Jos? ?"), std::string::npos);
    EXPECT_NE(gorvex::render_bulletin(BulletinFormat::html, data).find("Jos\u00E9 ?"), std::string::npos);
}

TEST_F(Bulletin, BeforeANewMonthsFirstSessionShowsWhatThatSessionWillLeave) {
    fp.clock.wall = testutil::local_noon(2026, 4, 3);
    // The stored day, 28, is higher than today's, 3, and the bulletin is expected to take that as
    // a month that has turned: the table shows empty and the heading says April.
    write_file(dir.file("GORDATE2.DAT"), testutil::date_image(28));
    write_file(dir.file("TOPUSER.DAT"), "      March             Dee & <i>co</i>                      100   \n");
    // Has to be rendered before do_date() runs below, since the point is to foretell from the old
    // files what the day test will produce.
    const std::string before = render(BulletinFormat::asc);
    const auto lines = split_lines(before, "\r\n");
    EXPECT_EQ(lines[2], "       |  GORVEX's Top Players On April                                |");
    EXPECT_EQ(lines[7], "      1.                                    0        0      0      0");
    // HALLFAME.DAT has no such line yet. It comes from TOPUSER.DAT, last month's winner, and
    // pushes the oldest of the shown lines out.
    EXPECT_EQ(lines[22], "      March             Dee & <i>co</i>                      100");

    // The day test of the month's first session writes the same bulletins.
    const std::string out = dir.file("bulletins");
    std::filesystem::create_directory(out);
    setenv("GORVEX_BULLETINS", out.c_str(), 1);
    gorvex::reset_game_state();
    gorvex::do_date();
    EXPECT_EQ(read_file(out + "/GORVEX.ASC"), before);
    EXPECT_EQ(read_file(out + "/GORVEX.ANS"), render(BulletinFormat::ans));
    EXPECT_EQ(read_file(out + "/gorvex.html"), render(BulletinFormat::html));
}

// The expected texts are rendered from the saved files after the session has ended. A bulletin
// written before the save would lack the caller's result and differ from them.
TEST_F(Bulletin, EverySavingSessionRewritesTheThreeFilesAfterItsSave) {
    const std::string out = dir.file("bulletins");
    std::filesystem::create_directory(out);
    write_file(out + "/GORVEX.ANS", "old");
    // Set on one file that exists beforehand, so that the mode seen after the session can only
    // have been carried over from the file it replaced.
    chmod((out + "/GORVEX.ANS").c_str(), 0640);
    setenv("GORVEX_BULLETINS", out.c_str(), 1);
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    // No instructions, quit at the first move, a key after the top ten,
    // Enter for the hall of fame, a key after it.
    testutil::ScriptedCaller caller(fp, "\rq\r\r ");
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    const std::string asc = read_file(out + "/GORVEX.ASC");
    // The search starts at the dot after the rank, so it finds the caller at whatever place the
    // score gives.
    EXPECT_NE(asc.find(". Test Caller   "), std::string::npos) << asc;
    EXPECT_EQ(asc, render(BulletinFormat::asc));
    EXPECT_EQ(read_file(out + "/GORVEX.ANS"), render(BulletinFormat::ans));
    EXPECT_EQ(read_file(out + "/gorvex.html"), render(BulletinFormat::html));
    struct stat st {};
    ASSERT_EQ(stat((out + "/GORVEX.ANS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced bulletin keeps its permissions";
    // The three bulletins are the only entries allowed, so a temporary file under any name makes
    // the count four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator{}), 3)
        << "no temporary file left behind";
}

TEST_F(Bulletin, ABulletinThatCannotBeWrittenIsReportedAndTheSessionGoesOn) {
    // The last problem is state shared by the whole process. Without the reset, a report from an
    // earlier test could satisfy the check below.
    lintel::reset_report_state();
    setenv("GORVEX_BULLETINS", dir.file("missing").c_str(), 1);
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    testutil::ScriptedCaller caller(fp, "\rq\r\r ");
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    EXPECT_NE(std::string(lintel::last_problem()).find("GORVEX_BULLETINS: " + dir.file("missing")), std::string::npos)
        << lintel::last_problem();
    EXPECT_NE(read_file(dir.file("GORVEX2.DAT")).find("Test Caller"), std::string::npos) << "the table is saved";
}

// A bulletin directory other users can write into: a symlink planted under
// a bulletin's name is not followed nor replaced, and is reported; a
// setuid file planted under another name gives its replacement only the
// permission bits.
TEST_F(Bulletin, APlantedSymlinkOrSetuidFileGivesNothingAway) {
    lintel::reset_report_state();
    const std::string out = dir.file("bulletins");
    std::filesystem::create_directory(out);
    const std::string victim = dir.file("victim");
    write_file(victim, "precious\n");
    std::filesystem::create_symlink(victim, out + "/GORVEX.ANS");
    write_file(out + "/GORVEX.ASC", "old");
    // Asserted, because the check at the end means nothing unless the setuid and setgid bits were
    // really there to begin with.
    ASSERT_EQ(chmod((out + "/GORVEX.ASC").c_str(), 06775), 0);
    setenv("GORVEX_BULLETINS", out.c_str(), 1);
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    testutil::ScriptedCaller caller(fp, "\rq\r\r ");
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/GORVEX.ANS"));
    const std::string problem = lintel::last_problem();
    // The text is the system's message for ELOOP, the error that an open refusing to follow links
    // gives. The plain-text bulletin is still expected to be rewritten, so one failed format does
    // not stop the others.
    EXPECT_NE(problem.find(out + "/GORVEX.ANS not written: Too many levels of symbolic links"), std::string::npos)
        << problem;
    EXPECT_EQ(read_file(out + "/GORVEX.ASC"), render(BulletinFormat::asc));
    struct stat st {};
    ASSERT_EQ(stat((out + "/GORVEX.ASC").c_str(), &st), 0);
    // The mask is 07777 and not 0777, as the narrower one would hide the very bits in question:
    // 06775 & 0777 is 0775 as well.
    EXPECT_EQ(st.st_mode & 07777, 0775u);
}

// ---- the real program ----

int run_status(const std::string& command) {
    // system() returns a wait status, not an exit code. A shell that was ended by a signal, or
    // that could not be started, gives -1, which no expected code equals.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BulletinCommand, WritesEachFormatToItsDefaultFileOrStandardOutput) {
    GameDir dir;
    write_file(dir.file("GORVEX2.DAT"), table_image(kPlayers));
    const std::string gorvex = GORVEX_BINARY;
    // Each round overwrites stdout.out, so after the loop it holds the html output, the last
    // format. The comparison with gorvex.html below depends on this order.
    for (const char* format : {"ans", "asc", "html"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run_status(gorvex + " --bulletin " + format), 0);
        ASSERT_EQ(run_status(gorvex + " --bulletin " + format + " - > stdout.out"), 0);
    }
    EXPECT_EQ(read_file(dir.file("GORVEX.ANS")).substr(0, 3), "\x1b[0");
    EXPECT_EQ(read_file(dir.file("stdout.out")), read_file(dir.file("gorvex.html")));
    EXPECT_NE(read_file(dir.file("GORVEX.ASC")).find(kTopTen[0]), std::string::npos);
    EXPECT_EQ(run_status(gorvex + " --bulletin html other.htm"), 0);
    EXPECT_EQ(read_file(dir.file("other.htm")), read_file(dir.file("gorvex.html")));
    // Nothing of a session: no drop file read, no date test, no lock left held.
    EXPECT_FALSE(dir.exists("GORDATE2.DAT"));

    // A wrong command line ends with 2: no format, an unknown format, or one argument too many. A
    // good command line whose file cannot be written ends with 1, and the absent directory is not
    // created.
    EXPECT_EQ(run_status(gorvex + " --bulletin 2>/dev/null"), 2);
    EXPECT_EQ(run_status(gorvex + " --bulletin rip 2>/dev/null"), 2);
    EXPECT_EQ(run_status(gorvex + " --bulletin ans a b 2>/dev/null"), 2);
    EXPECT_EQ(run_status(gorvex + " --bulletin ans nodir/GORVEX.ANS 2>/dev/null"), 1);
    EXPECT_FALSE(dir.exists("nodir"));
}

TEST(BulletinCommand, ReadsTheTableOnlyOnceTheGamesLockIsFree) {
    GameDir dir;
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Before", 100}}));
    pid_t pid = 0;
    {
        // Held until the end of this block. The new table is written while the lock is still held,
        // so a bulletin that respects the lock can only read "After".
        gorvex::DirLock lock;  // a session's update in progress
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "bulletin.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string gorvex = GORVEX_BINARY;
        char* argv[] = {const_cast<char*>(gorvex.c_str()), const_cast<char*>("--bulletin"), const_cast<char*>("asc"),
                        const_cast<char*>("-"), nullptr};
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Until the bulletin waits for the lock (or, wrongly, has finished).
        int status = 0;
        bool ended = false;
        testutil::wait_until(
            [&] {
                // Once waitpid has reaped the child, a second call would fail and return -1, so an
                // earlier true must be kept and the call skipped.
                ended = ended || waitpid(pid, &status, WNOHANG) == pid;
                return ended || read_file("/proc/" + std::to_string(pid) + "/wchan") == "fcntl_setlk";
            },
            5000);
        // Only a child that has ended fails the test. Where the kernel does not show the wait
        // channel, the wait above runs its full 5 seconds and the test still goes on.
        ASSERT_FALSE(ended) << "the bulletin did not wait for the lock";
        write_file(dir.file("GORVEX2.DAT"), table_image({{"After", 200}}));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string out = read_file(dir.file("bulletin.out"));
    EXPECT_NE(out.find("      1. After"), std::string::npos) << out;
    EXPECT_EQ(out.find("Before"), std::string::npos);
}

#ifdef LINTEL_HAVE_VTERM

// A 24-row terminal after the bytes: CP437 glyph bytes go in as
// private-use code points, so each shows as one cell holding its byte.
class Terminal {
public:
    explicit Terminal(const std::string& bytes) : vt_(vterm_new(24, 80)) {
        // The converted input carries its private-use code points as UTF-8, so this mode must be
        // on before any byte is written.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        const std::string input = testutil::as_vterm_input(bytes);
        vterm_input_write(vt_, input.data(), input.size());
    }
    ~Terminal() { vterm_free(vt_); }
    txt::Cell cell(int row, int col) const { return testutil::vterm_cell(screen_, row - 1, col - 1); }  // 1-based
    // Zero-based, as libvterm counts, unlike cell(): row 23 here is the screen's row 24.
    VTermPos cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// A blank shows only its background.
bool looks_same(const txt::Cell& a, const txt::Cell& b) {
    // Bits 4 to 6 of the attribute are the background colour. Blanks with 0x07 and 0x0F look the
    // same, while 0x07 and 0x17 do not.
    if (a.ch == ' ' && b.ch == ' ') return (a.attr & 0x70) == (b.attr & 0x70);
    return a == b;
}

TEST_F(Bulletin, AnsiScreenOnATerminalIsTheDoorsOwnTopTenScreen) {
    const std::string ans = render(BulletinFormat::ans);
    static BulletinData data;
    gorvex::gather_bulletin(data);
    static gorvex::BulletinScreen cells;
    // The laid-out cells stand in as the reference for rows 18 to 23, because the door's own
    // screen is compared for rows 1 to 17 only.
    gorvex::layout_bulletin(data, cells);

    // The door's screen for the same table: a caller refused by the daily
    // limit who asks for the scores sees the table as stored.
    write_file(dir.file("GORVEX.CFG"), "5\n2\n");
    write_file(dir.file("GORUSERS.DAT"), "Amy\n2\n");
    std::vector<std::vector<txt::Cell>> door;
    testutil::ScriptedCaller caller(fp, "\r ");
    caller.at(1, [&] {
        for (int row = 1; row <= 17; ++row) {
            door.emplace_back();
            for (int col = 1; col <= 80; ++col) door.back().push_back(txt::cell_at(col, row));
        }
        return true;
    });
    EXPECT_EQ(testutil::run_session(fp, {.name = "Amy"}), 12);
    // Also catches a capture that never ran (0 rows) or ran twice (34), before the rows are
    // indexed below.
    ASSERT_EQ(door.size(), 17u);

    const Terminal term(ans);
    int differences = 0;
    for (int row = 1; row <= 23; ++row) {
        for (int col = 1; col <= 80; ++col) {
            txt::Cell want;
            if (row <= 17) {
                want = door[row - 1][col - 1];
                // Bytes a terminal would act on: '?' in the bulletin.
                if (want.ch < 0x20 || want.ch == 0x7F) want.ch = '?';
            } else {
                want = txt::Cell{cells.cells[row - 1][col - 1].ch, cells.cells[row - 1][col - 1].attr};
            }
            const txt::Cell got = term.cell(row, col);
            if (looks_same(got, want)) continue;
            // Counts every difference but prints the first ten, so a shifted screen does not flood
            // the log; the total is checked after the loops.
            if (++differences <= 10)
                ADD_FAILURE() << "row " << row << ", column " << col << ": bulletin " << int(got.ch) << "/"
                              << int(got.attr) << ", door " << int(want.ch) << "/" << int(want.attr);
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(term.cursor().row, 23) << "the screen ends on row 24 of 24, nothing scrolled";
    EXPECT_EQ(term.cursor().col, 0);
    EXPECT_EQ(term.cell(24, 1).ch, ' ');
}

#endif

// ---- the page in a real browser ----

bool have_chromium() { return run_status("command -v chromium >/dev/null 2>&1") == 0; }

// Runs headless Chromium on the page with the given action; stdout, and the
// browser's own log in log_path.
std::string chromium(const std::string& action, const std::string& page, const std::string& log_path) {
    // A new profile for each run keeps settings and locks of another browser run out of the
    // result. It is removed once the command has returned.
    const std::string profile = testutil::make_temp_dir();
    std::string command =
        "timeout 60 chromium --headless --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --hide-scrollbars --enable-logging=stderr --v=0 "
        "--user-data-dir=" +
        profile + " ";
    // Chromium refuses to start as root with its sandbox on, as is common in containers.
    if (geteuid() == 0) command += "--no-sandbox ";
    // The action may hold several options, since the shell splits it. For the same reason, the
    // paths must contain no blanks or shell characters.
    command += action + " file://" + page + " 2>" + log_path;
    const std::string out = testutil::run_shell(command);
    std::filesystem::remove_all(profile);
    return out;
}

// The text a reader sees in the page's screen block.
std::vector<std::string> screen_text(const std::string& dom) {
    // The tag is matched exactly, without attributes. If it is not found, the empty result fails
    // the caller's check on the number of lines.
    const std::size_t open = dom.find("<pre>");
    const std::size_t close = dom.find("</pre>");
    if (open == std::string::npos || close == std::string::npos) return {};
    // Tags go first and entities are decoded after. The other way round, the name's "&lt;i&gt;"
    // would become a tag and be stripped, giving "Dee & co".
    std::string text = std::regex_replace(dom.substr(open + 5, close - open - 5), std::regex("<[^>]*>"), "");
    text = std::regex_replace(text, std::regex("&lt;"), "<");
    text = std::regex_replace(text, std::regex("&gt;"), ">");
    // Decoded last, so that an escaped "&amp;lt;" ends as the text "&lt;" and not as "<".
    text = std::regex_replace(text, std::regex("&amp;"), "&");
    auto lines = split_lines(text, "\n");
    // On a line of blanks the search returns npos, and adding 1 wraps to 0, so the whole line is
    // erased.
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

TEST_F(Bulletin, PageInABrowserShowsTheTopTenInOrderWithoutConsoleErrors) {
    if (!have_chromium()) GTEST_SKIP() << "chromium is not installed (tools/install-deps.sh test)";
    const std::string artifacts = BULLETIN_ARTIFACTS;
    std::filesystem::create_directories(artifacts);
    const std::string page = artifacts + "/gorvex.html";
    write_file(page, render(BulletinFormat::html));

    const std::string log = artifacts + "/chromium-dump.log";
    const std::string dom = chromium("--dump-dom", page, log);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << read_file(log);
    const auto lines = screen_text(dom);
    ASSERT_GE(lines.size(), 17u) << dom;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 17), kTopTen);
    EXPECT_EQ(dom.find("<i>"), std::string::npos) << "a name became markup";
    // Chromium marks messages from the page's console this way in its log, which goes to standard
    // error and so into this file.
    EXPECT_EQ(read_file(log).find(":CONSOLE"), std::string::npos) << read_file(log);

    // A phone held upright; kept for a look at the layout.
    const std::string shot = artifacts + "/gorvex-bulletin-phone.png";
    // The directory outlives the run, so an old picture would pass the check below even if the
    // browser had written none.
    std::filesystem::remove(shot);
    chromium("--window-size=390,700 --screenshot=" + shot, page, artifacts + "/chromium-shot.log");
    EXPECT_EQ(read_file(shot).substr(0, 4), "\x89PNG") << read_file(artifacts + "/chromium-shot.log");
}

}  // namespace
