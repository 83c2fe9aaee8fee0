// SPDX-License-Identifier: MIT
// The InterBBS league: packets read and refused (a table of cases), the
// checks before a merge, the merge rules, LEAGUE.CFG, LEAGUE.DAT; then the
// real binary's --league-sync and --league-table on a game directory with
// good, stale and hostile inbound files; then a whole session on the fakes
// with LEAGUE.CFG (the export, the caller's screen).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "internal.h"
#include "league.h"
#include "league_run.h"
#include "test_util.h"

using namespace gorvex::league;
using testutil::read_file;
using testutil::write_file;

namespace {

namespace fs = std::filesystem;

// A parse failure is recorded against the running test but does not stop it, so the caller still
// gets whatever address was filled in.
Address addr(const char* text) {
    Address a;
    EXPECT_TRUE(parse_address(text, std::strlen(text), a)) << text;
    return a;
}

// Months are plain counts, year times 12 plus the month from zero, so 2026-03 is 2026 * 12 + 2 =
// 24314. That is why the tests below can write march - 1 or march + 13 and cross a year's end
// without special care.
int month_of(const char* text) {
    int m = 0;
    EXPECT_TRUE(parse_month(text, std::strlen(text), m)) << text;
    return m;
}

// The wins, losses and ties are 16-bit while the points are 32-bit; a name too long for its field
// is cut by snprintf, so it can't be used to test over-long names.
Row row(const char* name, int32_t points, int16_t w, int16_t l, int16_t t) {
    Row r;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.points = points;
    r.wins = w;
    r.loss = l;
    r.ties = t;
    return r;
}

// Board Two's packet to the coordinator, as in the example.
Packet example_packet(uint64_t seq = 1774008000, const char* origin = "21:1/101@gxnet",
                      const char* from = "21:1/101@gxnet", const char* to = "21:1/100@gxnet",
                      const char* pw = "pw-two") {
    Packet p;
    std::snprintf(p.league, sizeof p.league, "GXTEST");
    p.from = addr(from);
    p.to = addr(to);
    std::snprintf(p.password, sizeof p.password, "%s", pw);
    p.snapshot.month = month_of("2026-03");
    p.snapshot.origin = addr(origin);
    p.snapshot.seq = seq;
    std::snprintf(p.snapshot.board, sizeof p.snapshot.board, "Board Two");
    p.snapshot.rows = {row("Alice", 200, 2, 0, 0), row("Bob", -100, 0, 1, 0)};
    return p;
}

// The bytes come from the program's own encoder, so the tests that start from them check reader
// and writer against each other.
std::string bytes_of(const Packet& p) { return encode_packet(p); }

// A body with its Crc and End lines added, line ends as given.
std::string with_crc(const std::string& body, const char* eol = "\r\n") {
    // The longest text is 20 characters with CRLF ends ("Crc: ", 8 hex digits, CRLF, "End", CRLF)
    // plus the NUL, well inside 40.
    char line[40];
    // The checksum runs over the body exactly as given, line ends included, so the body must
    // already end with its own line end. A body changed on purpose still gets a matching Crc here,
    // and the reader then goes on to judge the changed line itself.
    std::snprintf(line, sizeof line, "Crc: %08X%sEnd%s",
                  crc32_of(reinterpret_cast<const uint8_t*>(body.data()), body.size()), eol, eol);
    return body + line;
}

// The example's lines before Crc, with one line replaced (1-based; 0 none).
std::string example_body(int replace = 0, const std::string& with = "") {
    // Cutting at "Crc: " leaves the body with the line end of its last P line, which is just what
    // with_crc needs to add a new checksum and End.
    const std::string whole = bytes_of(example_packet());
    std::string body = whole.substr(0, whole.find("Crc: "));
    if (replace == 0) return body;
    std::string out;
    int n = 0;
    std::size_t at = 0;
    // Each round takes one line up to its CRLF and steps over the two bytes: the first line ends
    // at offset 15, so the next starts at 17. The encoder ends its lines with CRLF, so the search
    // finds one each time. A replacement may hold a CRLF of its own, which puts two lines in the
    // place of one.
    while (at < body.size()) {
        const std::size_t end = body.find("\r\n", at);
        ++n;
        out += (n == replace ? with : body.substr(at, end - at)) + "\r\n";
        at = end + 2;
    }
    return out;
}

struct ParseCase {
    const char* what;
    // A std::string rather than a C string, because some cases carry NUL bytes and need their real
    // length.
    std::string bytes;
    const char* problem;  // nullptr: read
};

// The length comes from size(), not from a search for a NUL, so bytes after an embedded NUL reach
// the reader too.
bool parse(const std::string& bytes, Packet& p, Problem& why) {
    return parse_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), p, why);
}

TEST(LeaguePacket, ExampleRoundTripsAndCompares) {
    const std::string bytes = bytes_of(example_packet());
    // The 46 bytes are 17 for the version line, 16 for the League line and 13 for the start of
    // Origin, which pins the order of the first three lines as well as their text.
    EXPECT_EQ(bytes.substr(0, 46), "GORVEX-LEAGUE 1\r\nLeague: GXTEST\r\nOrigin: 21:1/");
    EXPECT_NE(bytes.find("\r\nP: -100 0 1 0 Bob\r\nCrc: "), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 5), "End\r\n");
    Packet back;
    Problem why;
    ASSERT_TRUE(parse(bytes, back, why)) << why.text;
    EXPECT_STREQ(back.league, "GXTEST");
    EXPECT_EQ(format_address(back.snapshot.origin), "21:1/101@gxnet");
    EXPECT_EQ(format_month(back.snapshot.month), "2026-03");
    EXPECT_EQ(back.snapshot.seq, 1774008000u);
    EXPECT_STREQ(back.snapshot.board, "Board Two");
    EXPECT_TRUE(same_rows(back.snapshot.rows, example_packet().snapshot.rows));
    // Addresses compare without the domain and a point of 0.
    EXPECT_TRUE(same_address(addr("21:1/101.0"), addr("21:1/101@other")));
    // A point other than 0 is part of the address: 21:1/101.1 is another system than 21:1/101.
    EXPECT_FALSE(same_address(addr("21:1/101.1"), addr("21:1/101")));
}

TEST(LeaguePacket, ReadOrRefusedInPlainWords) {
    std::string lf = example_body();
    // Each replacement removes one CRLF, so the loop ends when none is left. The Crc is computed
    // afterwards over the LF text, so the case tests line ends alone and not a stale checksum.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
    std::string flipped = bytes_of(example_packet());
    flipped[40] ^= 0x01;
    std::string binary(3000, '\0');
    // The seed is fixed and the standard defines this generator's output, so the same 3000 bytes
    // are tried on every run.
    std::mt19937 rng(7);
    for (char& c : binary) c = static_cast<char>(rng());
    const std::string good = bytes_of(example_packet());
    // Cases about a line's content go through with_crc, since with a stale checksum they would all
    // come back as "truncated or damaged" and test nothing else. The NUL case gives its length,
    // 12, by hand, because a string built from the bare literal would stop at "Board: Bo". An
    // unknown key is skipped, yet renaming Seq to X-Seq is refused, as the required line is then
    // missing.
    const std::vector<ParseCase> cases = {
        {"LF line ends", with_crc(lf, "\n"), nullptr},
        {"an unknown key", with_crc(example_body(10, "Chrs: CP437 2\r\nFuture: whatever")), nullptr},
        {"empty", "", "truncated or damaged"},
        {"cut in its first line", "GORVEX-LEA", "truncated or damaged"},
        {"cut in the middle", good.substr(0, good.size() / 2), "truncated or damaged"},
        {"cut before End", good.substr(0, good.size() - 5), "truncated or damaged"},
        {"bytes after End", good + "x", "truncated or damaged"},
        {"a flipped byte", flipped, "truncated or damaged"},
        {"binary", binary, "not a league packet"},
        {"1 MB", std::string(1 << 20, 'A'), "larger than 64 KiB"},
        {"format version 9", with_crc("GORVEX-LEAGUE 9\r\nLeague: X\r\n"), "format version 9"},
        {"a NUL in a line", with_crc(example_body(4, std::string("Board: Bo\0rd", 12))), "bad line 4"},
        {"a P line without a name", with_crc(example_body(12, "P: 200 2 0 0")), "bad line 12"},
        {"points too big", with_crc(example_body(12, "P: 9999999999 2 0 0 Alice")), "bad line 12"},
        {"a name twice", with_crc(example_body(13, "P: 1 0 0 0 Alice")), "bad line 13"},
        {"a 36-byte name", with_crc(example_body(13, "P: 1 0 0 0 " + std::string(36, 'n'))), "bad line 13"},
        {"a control byte in a name", with_crc(example_body(13, "P: 1 0 0 0 B\x1b[2Job")), "bad line 13"},
        {"a bad address", with_crc(example_body(3, "Origin: 21:1")), "bad line 3"},
        // Twenty digits wrap past 2^64 to a small number: refused, not read as 1.
        {"a net of 2^64 + 1", with_crc(example_body(3, "Origin: 21:18446744073709551617/101")), "bad line 3"},
        {"a Seq of 2^64 + 1", with_crc(example_body(9, "Seq: 18446744073709551617")), "bad line 9"},
        {"a bad month", with_crc(example_body(8, "Month: 2026-13")), "bad line 8"},
        {"a line without a key", with_crc(example_body(5, "just words")), "bad line 5"},
        {"Players off by one", with_crc(example_body(11, "Players: 3")), "Players says 3 but 2 P lines follow"},
        {"no Seq line", with_crc(example_body(9, "X-Seq: 1")), "no Seq line"},
    };
    for (const ParseCase& c : cases) {
        // A new Packet and Problem for each case, so a text or rows left from the one before can't
        // make a check pass.
        Packet p;
        Problem why;
        const bool ok = parse(c.bytes, p, why);
        if (!c.problem) {
            EXPECT_TRUE(ok) << c.what << ": " << why.text;
        } else {
            EXPECT_FALSE(ok) << c.what;
            // The whole text is compared, because these words are what a sysop reads in the sync's
            // output.
            EXPECT_STREQ(why.text, c.problem) << c.what;
        }
    }
}

// A LEAGUE.CFG that must be read without a problem.
Config parsed(const std::string& text) {
    // For tests that need a good configuration; the failure message carries the line and the
    // problem, so a broken sample text is easy to find.
    Config c;
    int line = 0;
    std::string problem;
    EXPECT_TRUE(parse_config(text.data(), text.size(), c, line, problem)) << line << ": " << problem;
    return c;
}

// The text mixes padding round the equals sign, keys in other letter case and a trailing # remark
// on purpose: a reader that stopped taking these would fail here.
Config member_config() {
    return parsed(
        "League      = GXTEST                        # tag from the coordinator\n"
        "Address     = 21:1/101@gxnet\n"
        "BoardName   = Board Two\n"
        "coordinator = 21:1/100@gxnet\n"
        "Inbound     = /var/spool/ftn/gorvex/in\n"
        "LINK        = 21:1/100@gxnet pw-two /var/spool/ftn/gorvex/to-21.1.100\n");
}

// Address and Coordinator are the same here, which is what makes coordinating() true; the two
// Links let the tests see a packet go to more than one member.
Config coordinator_config() {
    return parsed(
        "League = GXTEST\nAddress = 21:1/100@gxnet\nBoardName = The Hub\nCoordinator = 21:1/100@gxnet\n"
        "Inbound = /in\nLink = 21:1/101@gxnet pw-two /out/101\nLink = 21:1/102@gxnet pw-three /out/102\n");
}

TEST(LeagueConfig, ReadsTheExampleAndNamesTheLineOfAProblem) {
    const Config c = member_config();
    EXPECT_EQ(c.league, "GXTEST");
    EXPECT_EQ(c.board, "Board Two");
    // The text has no KeepMonths line, so this is the default.
    EXPECT_EQ(c.keep_months, 12);
    ASSERT_EQ(c.links.size(), 1u);
    EXPECT_EQ(c.links[0].password, "pw-two");
    EXPECT_EQ(c.links[0].outbox, "/var/spool/ftn/gorvex/to-21.1.100");
    EXPECT_FALSE(c.coordinating());
    // A member sends its standings over its one link to the coordinator, while the coordinator
    // below sends over both of its links.
    EXPECT_EQ(export_links(c).size(), 1u);
    EXPECT_TRUE(coordinator_config().coordinating());
    EXPECT_EQ(export_links(coordinator_config()).size(), 2u);

    const std::string base = "League = G\nAddress = 1:2/3\nBoardName = B\nInbound = /in\n";
    const struct {
        std::string text;
        int line;
        const char* problem;
    } bad[] = {
        {"", 0, "no League line"},
        {base, 0, "no Link line"},
        {base + "Link = 1:2/4 pw\n", 5, "Link wants an address, a password and an out box"},
        {base + "Link = 1:2/4 pw /o\nKeepMonths = 0\n", 6, "KeepMonths wants a number from 1 to 120"},
        {base + "Colour = red\n", 5, "unknown key Colour"},
        {base + "Address = 1:2/5\n", 5, "Address given twice"},
        {base + "BoardName\n", 5, "not Key = value"},
        {"BoardName = " + std::string(31, 'b') + "\n", 1, "BoardName wants 1-30 characters"},
        {base + "Link = 1:2/4 pw /o\nCoordinator = 1:2/9\n", 0, "the Coordinator is not one of the Links"},
        {base + "Link = 1:2/3 pw /o\n", 0, "a Link to this board's own Address"},
    };
    for (const auto& b : bad) {
        Config c2;
        // Starting at -1 shows whether the parser set the line at all; a start of 0 would pass
        // unnoticed in the cases that expect 0.
        int line = -1;
        std::string problem;
        EXPECT_FALSE(parse_config(b.text.data(), b.text.size(), c2, line, problem)) << b.text;
        EXPECT_EQ(line, b.line) << b.text;
        EXPECT_EQ(problem, b.problem) << b.text;
    }
}

TEST(LeagueAccept, EachCheckRefusesInItsOwnWords) {
    const Config hub = coordinator_config();
    const Config member = member_config();
    const int march = month_of("2026-03");
    const struct {
        const char* what;
        const Config* config;
        Packet packet;
        // The month the receiving board is in. The packets stay at 2026-03 and this value moves
        // instead: march - 1 makes them one month ahead, which is allowed for a board whose clock
        // has already turned, march - 2 makes them two ahead, and march + 13 puts them past the 12
        // kept months.
        int now;
        const char* problem;
    } cases[] = {
        {"a member's packet at the hub", &hub, example_packet(), march, nullptr},
        {"a member's passed on by the hub", &member,
         example_packet(5, "21:1/102@gxnet", "21:1/100@gxnet", "21:1/101@gxnet", "pw-two"), march, nullptr},
        {"the hub's own, at a member", &member,
         example_packet(5, "21:1/100@gxnet", "21:1/100@gxnet", "21:1/101@gxnet", "pw-two"), march, nullptr},
        {"next month's", &hub, example_packet(), march - 1, nullptr},
        {"from a stranger", &hub, example_packet(5, "21:1/109", "21:1/109"), march, "from 21:1/109, not a link"},
        {"a wrong password", &hub, example_packet(5, "21:1/101", "21:1/101", "21:1/100", "guess"), march,
         "wrong packet password from 21:1/101"},
        {"to another board", &hub, example_packet(5, "21:1/101", "21:1/101", "21:1/777"), march,
         "to 21:1/777, not this board"},
        {"a member passing on another's", &hub, example_packet(5, "21:1/102", "21:1/101"), march,
         "standings of 21:1/102 passed on by 21:1/101, not the coordinator"},
        {"our own, sent back", &member, example_packet(5, "21:1/101", "21:1/100", "21:1/101@gxnet", "pw-two"), march,
         "this board's own standings, from 21:1/100"},
        {"too old", &hub, example_packet(), march + 13, "month 2026-03, outside the kept months"},
        {"two months ahead", &hub, example_packet(), march - 2, "month 2026-03, outside the kept months"},
    };
    for (const auto& c : cases) {
        Problem why;
        // The check gets the configuration, the packet and the month as arguments and no store, so
        // no case depends on what an earlier one left behind.
        const bool ok = accept_packet(*c.config, c.packet, c.now, why);
        if (!c.problem) EXPECT_TRUE(ok) << c.what << ": " << why.text;
        else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_STREQ(why.text, c.problem) << c.what;
        }
    }
    // The league tag is the one field example_packet can't set through its arguments, so this case
    // stands outside the table.
    Packet other = example_packet();
    std::snprintf(other.league, sizeof other.league, "OTHER");
    Problem why;
    EXPECT_FALSE(accept_packet(hub, other, march, why));
    EXPECT_STREQ(why.text, "league OTHER, not GXTEST");
}

// The board name is made from the origin's text, for instance "Board 21:1/100@gxnet"; the league
// screens checked near the end show it cut to their column.
Snapshot snap(const char* origin, uint64_t seq, std::vector<Row> rows, const char* month = "2026-03") {
    Snapshot s;
    s.month = month_of(month);
    s.origin = addr(origin);
    s.seq = seq;
    std::snprintf(s.board, sizeof s.board, "Board %s", origin);
    s.rows = std::move(rows);
    return s;
}

// One line for each standing in table order, such as "1:1/1 Ann 300", so a single string compare
// checks the ranking, the origins and the points together.
std::string table_text(const Store& store, int month) {
    std::string out;
    for (const Standing& s : month_table(store, month))
        out += format_address(s.snapshot->origin) + " " + s.row->name + " " + std::to_string(s.row->points) + "\n";
    return out;
}

TEST(LeagueMerge, HighestSeqWinsDuplicatesAndOldChangeNothingConflictsAreRefused) {
    // One store runs through all the calls, so their order matters: Seq 10 is kept first, and the
    // next three are judged against it before 11 replaces it.
    Store store;
    EXPECT_EQ(merge(store, snap("1:1/1", 10, {row("Ann", 100, 1, 0, 0)})), Merge::accepted);
    EXPECT_EQ(merge(store, snap("1:1/1", 10, {row("Ann", 100, 1, 0, 0)})), Merge::duplicate);
    EXPECT_EQ(merge(store, snap("1:1/1", 9, {row("Ann", 0, 0, 0, 0)})), Merge::old);
    EXPECT_EQ(merge(store, snap("1:1/1", 10, {row("Ann", 200, 2, 0, 0)})), Merge::conflicting);
    EXPECT_EQ(merge(store, snap("1:1/1", 11, {row("Ann", 300, 3, 0, 0)})), Merge::accepted);
    // Seq 5 is below the 11 kept for this origin, but snapshots are kept by origin and month
    // together, and nothing is held for February yet.
    EXPECT_EQ(merge(store, snap("1:1/1", 5, {row("Ann", 1, 0, 0, 0)}, "2026-02")), Merge::accepted)
        << "another month is another key";
    // March with Seq 11 and February with Seq 5; the newer March snapshot took the older one's
    // place instead of being added beside it.
    ASSERT_EQ(store.kept.size(), 2u);
    EXPECT_EQ(table_text(store, month_of("2026-03")), "1:1/1 Ann 300\n");

    // Twelve months before 2027-03 is 2026-03, which stays; 2026-02 is thirteen before and goes.
    drop_old_months(store, month_of("2027-03"), 12);
    EXPECT_EQ(store.kept.size(), 1u) << "February 2026 is more than 12 months before March 2027";
}

TEST(LeagueMerge, AnyArrivalOrderGivesTheSameTable) {
    std::vector<Snapshot> arrivals = {
        snap("1:1/1", 1, {row("Ann", 100, 1, 0, 0), row("Cy", 100, 2, 1, 0)}),
        snap("1:1/1", 2, {row("Ann", 200, 2, 0, 0), row("Cy", 100, 2, 1, 0)}),
        snap("1:1/2", 7, {row("Ann", 200, 2, 0, 0), row("Bob", 200, 3, 1, 0)}),
        snap("1:1/3", 3, {row("Dee", -100, 0, 1, 0)}),
        snap("1:1/2", 6, {row("Bob", 0, 0, 0, 0)}),
    };
    // Made from Seq 2 of 1:1/1, Seq 7 of 1:1/2 and Seq 3 of 1:1/3. The two older snapshots must
    // leave no trace, whether they come before the newer ones or after them.
    const std::string expected =
        "1:1/2 Bob 200\n"  // most points, most wins
        "1:1/1 Ann 200\n"  // then by name,
        "1:1/2 Ann 200\n"  // then by origin: one name on two boards is two players
        "1:1/1 Cy 100\n"
        "1:1/3 Dee -100\n";
    // next_permutation visits every order only when it starts from the lowest one, hence the sort.
    // Both use the same comparison, and the five Seqs (1, 2, 3, 6, 7) must stay distinct: two
    // equal ones would count as the same item and some of the 120 orders would be left out.
    std::sort(arrivals.begin(), arrivals.end(), [](const Snapshot& a, const Snapshot& b) { return a.seq < b.seq; });
    do {
        Store store;
        // The result is ignored because it depends on the order: Seq 6 of 1:1/2 is accepted before
        // Seq 7 and old after it.
        for (const Snapshot& s : arrivals) merge(store, s);
        // ASSERT rather than EXPECT, so a broken rule is reported for the first bad order and not
        // up to 120 times.
        ASSERT_EQ(table_text(store, month_of("2026-03")), expected);
    } while (std::next_permutation(arrivals.begin(), arrivals.end(),
                                   [](const Snapshot& a, const Snapshot& b) { return a.seq < b.seq; }));
}

TEST(LeagueStore, RoundTripsAndRefusesDamage) {
    Store store;
    store.last_seq = 42;
    store.last_sent = 1774000000;
    // A name with a space, negative points, an address with a point and a month without rows are
    // the shapes most easily lost when written as text and read back.
    merge(store, snap("21:1/101@gxnet", 42, {row("Ann", 100, 1, 0, 0), row("Bo b", -5, 0, 1, 2)}));
    merge(store, snap("21:1/102.3", 7, {}, "2026-02"));
    const std::string bytes = encode_store(store);
    Store back;
    Problem why;
    ASSERT_TRUE(parse_store(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back, why)) << why.text;
    // Encoding the store again and comparing the bytes checks every field that is written in one
    // step.
    EXPECT_EQ(encode_store(back), bytes);
    EXPECT_EQ(back.last_seq, 42u);
    // The clock says 30 but 42 has been used, so the next is 42 + 1 = 43. Without this, a clock
    // set back would give new standings a lower Seq, and the other boards would drop them as old.
    // When the clock is ahead, as on the next line, its own value is used.
    EXPECT_EQ(next_seq(back, 30), 43u) << "never below the last Seq";
    EXPECT_EQ(next_seq(back, 1774009999), 1774009999u);
    for (std::size_t cut : {std::size_t{0}, bytes.size() / 2, bytes.size() - 2}) {
        EXPECT_FALSE(parse_store(reinterpret_cast<const uint8_t*>(bytes.data()), cut, back, why)) << cut;
    }
    // A snapshot without its Board line would be written back as "Board: ",
    // which no reader takes: refused where it is read, naming its line.
    for (const char* body : {"GORVEX-LEAGUE-DAT 1\nSnapshot: 2026-03 21:1/101 1\nP: 100 1 0 0 Ann\n",
                             "GORVEX-LEAGUE-DAT 1\nSnapshot: 2026-03 21:1/101 1\nSnapshot: 2026-03 21:1/102 1\n"
                             "Board: Two\n"}) {
        const std::string damaged = with_crc(body, "\n");
        EXPECT_FALSE(parse_store(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), back, why)) << body;
        EXPECT_STREQ(why.text, "bad line 2");
    }
}

// ---- the real binary on a game directory ----

struct Outcome {
    // Stays -1 when the program did not exit by itself, for instance when a signal ended it, so a
    // crash can't pass for an exit code.
    int status = -1;
    std::string out, err;
};

// Output goes to a temporary directory of its own, so the listings of the game and inbound
// directories show just what the program left there. The arguments reach the shell as they are:
// callers must quote their paths, and env takes NAME=value words.
Outcome run_gorvex(const std::string& args, const std::string& env = "") {
    const std::string dir = testutil::make_temp_dir();
    const std::string command =
        "env " + env + " '" + std::string(GORVEX_BINARY) + "' " + args + " >'" + dir + "/out' 2>'" + dir + "/err'";
    Outcome r;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(dir + "/out");
    r.err = read_file(dir + "/err");
    fs::remove_all(dir);
    return r;
}

// The directory is set up as the coordinator's, because only that role passes packets on; the out
// boxes of both members start empty.
class LeagueDir : public ::testing::Test {
protected:
    void SetUp() override {
        root = testutil::make_temp_dir();
        game = root + "/game";
        in = root + "/in";
        for (const std::string& d : {game, in, root + "/to-101", root + "/to-102"}) fs::create_directories(d);
        write_file(game + "/LEAGUE.CFG",
                   "League = GXTEST\nAddress = 21:1/100@gxnet\nBoardName = The Hub\n"
                   "Coordinator = 21:1/100@gxnet\nInbound = " +
                       in + "\nLink = 21:1/101@gxnet pw-two " + root + "/to-101\nLink = 21:1/102@gxnet pw-three " +
                       root + "/to-102\n");
    }
    void TearDown() override { fs::remove_all(root); }
    // Sorted because a directory is listed in no fixed order; dot files are included, so a test
    // can see that they were left alone.
    std::vector<std::string> files(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // This month's packet from a member, through the hub's own clock.
    Packet member_packet(uint64_t seq, const char* board = "21:1/101@gxnet", const char* pw = "pw-two") {
        Packet p = example_packet(seq, board, board, "21:1/100@gxnet", pw);
        // The real program compares the month with the real clock, so the example's fixed 2026-03
        // would in time fall outside the kept months and be refused.
        p.snapshot.month = gorvex::local_month(time(nullptr));
        return p;
    }
    std::string root, game, in;
};

TEST_F(LeagueDir, SyncMergesPassesOnAndHoldsTheRefusedByteForByte) {
    const std::string good = bytes_of(member_packet(100));
    std::string three = bytes_of(member_packet(50, "21:1/102@gxnet", "pw-three"));
    write_file(in + "/00000001.gxl", good);
    write_file(in + "/00000002.gxl", three);
    // A name with a leading dot is a transfer still under way; taking it would refuse half a
    // packet and pull the file from under the mailer.
    write_file(in + "/.00000003.tmp", "binkd's half-received file");
    // Five ways to be refused: empty, over the size limit, NULs after a good first line (17 bytes
    // plus 2, hence the length 19), cut at two thirds, and whole but with a wrong password.
    const std::string hostile[] = {"", std::string(1 << 20, '\xff'), std::string("GORVEX-LEAGUE 1\r\n\0\0", 19),
                                   good.substr(0, good.size() * 2 / 3),
                                   bytes_of(member_packet(7, "21:1/101@gxnet", "guess"))};
    for (int i = 0; i < 5; ++i) write_file(in + "/bad" + std::to_string(i) + ".gxl", hostile[i]);
    // With bad0.gxl already held, the new one has to get another name, bad0.gxl.1, so a sysop's
    // earlier evidence isn't overwritten.
    fs::create_directories(game + "/LEAGUE.BAD");
    write_file(game + "/LEAGUE.BAD/bad0.gxl", "an older refused file of the same name");

    const Outcome r = run_gorvex("--league-sync '" + game + "'");
    // Exit code 1 says that at least one file was refused; the two good packets in the same run
    // are merged and passed on all the same, as the checks below show.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(files(in), (std::vector<std::string>{".00000003.tmp"})) << "dot files are binkd's";
    EXPECT_NE(r.err.find("league: refused bad0.gxl: truncated or damaged (held in LEAGUE.BAD/bad0.gxl.1)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("league: refused bad1.gxl: larger than 64 KiB (held in LEAGUE.BAD/bad1.gxl)\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("league: refused bad2.gxl: truncated or damaged"), std::string::npos);
    EXPECT_NE(r.err.find("league: refused bad4.gxl: wrong packet password from 21:1/101 (held in"), std::string::npos);
    // Starts at 1 because bad0 was held under its other name, which the next line checks.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(read_file(game + "/LEAGUE.BAD/bad" + std::to_string(i) + ".gxl"), hostile[i]);
    EXPECT_EQ(read_file(game + "/LEAGUE.BAD/bad0.gxl.1"), "");

    // Each member's new standings go on to the other member, rewritten.
    const std::vector<std::string> to102 = files(root + "/to-102");
    // Just the standings of 21:1/101: a member doesn't get its own back.
    ASSERT_EQ(to102.size(), 1u);
    Packet passed;
    Problem why;
    ASSERT_TRUE(parse(read_file(root + "/to-102/" + to102[0]), passed, why)) << why.text;
    EXPECT_EQ(format_address(passed.from), "21:1/100@gxnet");
    EXPECT_EQ(format_address(passed.to), "21:1/102@gxnet");
    // Passing on rewrites the envelope: From, To and the password are those of the hub's link to
    // this member, while the origin stays the board that played the games. The receiver checks the
    // first three and files the rows under the last.
    EXPECT_STREQ(passed.password, "pw-three");
    EXPECT_EQ(format_address(passed.snapshot.origin), "21:1/101@gxnet");
    EXPECT_EQ(files(root + "/to-101").size(), 1u);

    const Outcome table = run_gorvex("--league-table '" + game + "'");
    EXPECT_EQ(table.status, 0) << table.err;
    // Both packets were made from the same example, so points, wins and names tie in pairs and the
    // origin decides: 101 comes before 102.
    EXPECT_EQ(table.out,
              "1\t21:1/101@gxnet\tBoard Two\tAlice\t200\t2\t0\t0\n"
              "2\t21:1/102@gxnet\tBoard Two\tAlice\t200\t2\t0\t0\n"
              "3\t21:1/101@gxnet\tBoard Two\tBob\t-100\t0\t1\t0\n"
              "4\t21:1/102@gxnet\tBoard Two\tBob\t-100\t0\t1\t0\n");

    // The same packet again, and an older one: deleted, nothing passed on.
    write_file(in + "/again.gxl", good);
    write_file(in + "/older.gxl", bytes_of(member_packet(99)));
    const Outcome again = run_gorvex("--league-sync '" + game + "'");
    // Repeats and late arrivals are normal in a mail network, so they give exit code 0 and not a
    // word on stderr.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(files(in), (std::vector<std::string>{".00000003.tmp"}));
    // Still the one file from the first sync. If duplicates were passed on as well, packets could
    // go round the league without end.
    EXPECT_EQ(files(root + "/to-102").size(), 1u);

    // Same Seq, other rows: refused.
    Packet changed = member_packet(100);
    changed.snapshot.rows[0].points = 300;
    write_file(in + "/conflict.gxl", bytes_of(changed));
    const Outcome conflict = run_gorvex("--league-sync '" + game + "'");
    EXPECT_EQ(conflict.status, 1);
    EXPECT_NE(conflict.err.find("league: refused conflict.gxl: conflicting packet (held in LEAGUE.BAD/conflict.gxl)"),
              std::string::npos)
        << conflict.err;
}

TEST_F(LeagueDir, ExitCodesForABadConfigADamagedStoreAndBadArguments) {
    write_file(game + "/LEAGUE.CFG", "League = GXTEST\nAddress = 21:1/100\nBogus = 1\n");
    Outcome r = run_gorvex("--league-sync '" + game + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "gorvex: LEAGUE.CFG line 3: unknown key Bogus\n");
    fs::remove(game + "/LEAGUE.CFG");
    r = run_gorvex("--league-table '" + game + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "gorvex: LEAGUE.CFG: not found in the game directory\n");

    // The first half removed LEAGUE.CFG; a second SetUp points root, game and in at a new
    // directory with a good one.
    SetUp();
    // No Crc and End lines, as a file cut short would look.
    write_file(game + "/LEAGUE.DAT", "GORVEX-LEAGUE-DAT 1\nSeq: 1\n");
    write_file(in + "/a.gxl", bytes_of(member_packet(100)));
    r = run_gorvex("--league-sync '" + game + "'");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("LEAGUE.DAT truncated or damaged: not rewritten, the inbound files are kept"),
              std::string::npos)
        << r.err;
    // Neither the inbound file nor the damaged store is touched, so once the store is put right
    // the next sync can still merge what was waiting.
    EXPECT_EQ(files(in), (std::vector<std::string>{"a.gxl"}));
    EXPECT_EQ(read_file(game + "/LEAGUE.DAT"), "GORVEX-LEAGUE-DAT 1\nSeq: 1\n");
    // The month must have two digits. The store is still damaged here, yet the answer is 4 for bad
    // arguments and not 3.
    EXPECT_EQ(run_gorvex("--league-table --month 2026-3 '" + game + "'").status, 4);
}

// A sync run by root (from root's crontab) leaves what it makes to the
// users of the folders it makes it in: LEAGUE.BAD/ takes the game
// directory's owner, group and bits, a packet passed on its out box's owner
// and group, so the BBS user's next sync can still hold refused files and
// binkd can still send what is in its box.
TEST_F(LeagueDir, ARootSyncLeavesWhatItMakesToTheFoldersOwners) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
    // The game directory and one out box go to a user other than root, with bits that a plain root
    // mkdir would not give, so inherited ownership can be told from root's own.
    for (const std::string& d : {game, root + "/to-102"}) {
        ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(d.c_str(), 0770), 0);
    }
    write_file(in + "/good.gxl", bytes_of(member_packet(100)));
    // A refused file is needed here, since LEAGUE.BAD is made to hold one; it is also why the exit
    // code is 1.
    write_file(in + "/bad.gxl", "not a packet");
    const Outcome r = run_gorvex("--league-sync '" + game + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((game + "/LEAGUE.BAD").c_str(), &st), 0) << r.err;
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The mask drops the file type that st_mode also carries and keeps the permission, setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    const std::vector<std::string> passed = files(root + "/to-102");
    ASSERT_EQ(passed.size(), 1u);
    ASSERT_EQ(::stat((root + "/to-102/" + passed[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // Read and write for owner and group, without the execute bits of the box's 0770, which have
    // no use on a data file.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(LeagueDir, TheLeagueBulletinShowsTheMonthsTableOrSaysItIsEmpty) {
    Outcome r = run_gorvex("--bulletin --league asc -", "");
    EXPECT_EQ(r.status, 1) << "no LEAGUE.CFG in the test's directory";
    // The bulletin command gets no game directory as an argument and looks in the current one,
    // hence the cd.
    const std::string cd = "cd '" + game + "' && '" + std::string(GORVEX_BINARY) + "' --bulletin --league ";
    std::string asc = testutil::run_shell(cd + "asc -");
    EXPECT_NE(asc.find("No league results yet this month."), std::string::npos) << asc;
    write_file(in + "/a.gxl", bytes_of(member_packet(100)));
    // With GORVEX_BULLETINS set, the sync also writes the three league bulletins to that
    // directory, so no separate --bulletin run is needed after a merge.
    EXPECT_EQ(run_gorvex("--league-sync '" + game + "'", "GORVEX_BULLETINS='" + root + "'").status, 0);
    asc = read_file(root + "/GXLEAGUE.ASC");
    EXPECT_NE(asc.find("GORVEX League GXTEST - "), std::string::npos) << asc;
    // Two spaces stand between the rank and Alice where a player of this board would have an
    // asterisk; she plays on Board Two and this is the hub.
    EXPECT_NE(asc.find("\r\n   1.   Alice                    Board Two                200     2     0     0\r\n"),
              std::string::npos)
        << asc;
    EXPECT_NE(read_file(root + "/GXLEAGUE.ANS").find("\x1b["), std::string::npos);
    EXPECT_NE(read_file(root + "/gxleague.html").find("<title>GORVEX League GXTEST - "), std::string::npos);
}

// ---- a whole session with LEAGUE.CFG, on the fakes ----

class LeagueSession : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed noon in March 2026 decides the month of the export, the screen's title and the
        // Seq, and must match the month of the snapshot stored below, or the hub's rows would not
        // be in the table.
        fp.clock.wall = testutil::local_noon(2026, 3, 12);
        write_file(dir.file("GORVEX.CFG"), "1\n2\n");
        fs::create_directories(dir.file("to-hub"));
        write_file(dir.file("LEAGUE.CFG"),
                   "League = GXTEST\nAddress = 21:1/101@gxnet\nBoardName = Board Two\nCoordinator = 21:1/100@gxnet\n"
                   "Inbound = " +
                       dir.file("in") + "\nLink = 21:1/100@gxnet pw-two " + dir.file("to-hub") + "\n");
        // The hub's standings as if an earlier sync had merged them. Both rows lie under the 100
        // points of one win, so the caller comes first, and "Test Caller" is there a second time
        // to show that a name on another board is another player.
        Store store;
        merge(store, snap("21:1/100@gxnet", 5, {row("Hubert", 90, 1, 0, 0), row("Test Caller", 50, 0, 0, 5)}));
        write_file(dir.file("LEAGUE.DAT"), encode_store(store));
        // With a constant in place of chance the opponent plays the same way in each run, which
        // the scripted 7, 8, 9 needs to win.
        gorvex::random_source = [] { return 32767; };
    }
    // The source is a global, so without the reset it would carry over into the tests that run
    // after this one in the same process.
    void TearDown() override { gorvex::random_source = nullptr; }
    testutil::GameDir dir;
    lintel::FakePlatform fp;
};

TEST_F(LeagueSession, AWonGameIsInTheCallersLeagueScreenAndGoesToTheCoordinator) {
    std::vector<std::string> rows;
    // no instructions, a win, key after the game, key after the top ten,
    // Enter for the league, key after it, n for the hall of fame.
    testutil::ScriptedCaller caller(fp, "\r789  \r n");
    // Keys count from 0, so 7 is the space that leaves the league screen. The rows are read just
    // before it is pressed, while the whole table is still up.
    caller.at(7, [&] {
        for (int r : {2, 4, 6, 7, 8, 9, 10}) rows.push_back(testutil::row_text(r, 1, 80));
        return true;
    });
    EXPECT_EQ(testutil::run_session(fp, {}), 10);
    ASSERT_EQ(rows.size(), 7u);
    // The title is 33 characters, centred in 80 columns: 23 spaces, then the text, 56 in all.
    EXPECT_EQ(rows[0].substr(0, 56), "                       GORVEX League GXTEST - March 2026");
    EXPECT_EQ(rows[1].substr(0, 34), "  Rank  Player                   B");
    EXPECT_EQ(rows[2], "   1. * Test Caller              Board Two                100     1     0     0 ");
    EXPECT_EQ(rows[3].substr(0, 40), "   2.   Hubert                   Board 2");
    EXPECT_EQ(rows[4].substr(0, 20), "   3.   Test Caller ") << "the same name on the hub is another player";
    EXPECT_EQ(rows[6].substr(0, 29), "  * = players of this board  ");

    const auto box = fs::directory_iterator(dir.file("to-hub"));
    std::vector<std::string> sent;
    for (const auto& e : box) sent.push_back(read_file(e.path()));
    // One link, so one packet. The session itself puts it in the box when the game is over, with
    // no --league-sync run.
    ASSERT_EQ(sent.size(), 1u);
    Packet p;
    Problem why;
    ASSERT_TRUE(parse(sent[0], p, why)) << why.text;
    EXPECT_EQ(format_month(p.snapshot.month), "2026-03");
    // The store holds no earlier Seq of this board that could push the number above the clock, so
    // it is the time itself.
    EXPECT_EQ(p.snapshot.seq, static_cast<uint64_t>(fp.clock.wall)) << "Seq: now, in Unix seconds";
    // The hub's two rows are in the store and on the screen but must not go out: a board sends the
    // results of its own players.
    ASSERT_EQ(p.snapshot.rows.size(), 1u);
    EXPECT_STREQ(p.snapshot.rows[0].name, "Test Caller");
    EXPECT_EQ(p.snapshot.rows[0].points, 100);
}

// A plain-text caller gets the league as lines, 7-bit, the own rows marked.
TEST_F(LeagueSession, APlainCallerGetsTheLeagueAsLines) {
    testutil::ScriptedCaller caller(fp, "\r789  \r n", /*remote=*/true);
    // Without ANSI there is no screen to read rows from, so the test looks at the bytes sent over
    // the serial line instead.
    EXPECT_EQ(testutil::run_session(fp, {.remote = true, .ansi = false}), 10);
    std::string bytes = fp.serial.sent;
    const std::size_t from = bytes.find("GORVEX League GXTEST - March 2026");
    ASSERT_NE(from, std::string::npos) << bytes;
    // From the title to the next prompt, so the game and the top ten before it don't matter to the
    // exact compare below. In that text the board column is 18 wide, and "Board 21:1/100@gxnet",
    // 20 characters, loses its last two.
    const std::string screen = bytes.substr(from, bytes.find("Press Any Key To Continue", from) - from);
    EXPECT_EQ(screen,
              "GORVEX League GXTEST - March 2026\r\n"
              "  Rank  Player                Board                Points     W     L     T\r\n"
              "*   1.  Test Caller           Board Two               100     1     0     0\r\n"
              "    2.  Hubert                Board 21:1/100@gxn       90     1     0     0\r\n"
              "    3.  Test Caller           Board 21:1/100@gxn       50     0     0     5\r\n"
              "* = players of this board\r\n");
    // The type is unsigned on purpose: where plain char is signed, a byte of 0x80 or more would be
    // negative and pass the check.
    for (unsigned char c : bytes) EXPECT_LT(c, 0x80) << "7-bit only";
}

}  // namespace
