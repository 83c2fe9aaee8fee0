// SPDX-License-Identifier: MIT
// Text drop files: the helpers, the choice of the newest file, every format
// read line by line and written back, on real BBS files and small ones.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <string>

#include "dropfile_samples.h"
#include "fake_platform.h"
#include "internal.h"
#include "nodedir.h"
#include "report.h"
#include "test_util.h"

using lintel::FakePlatform;
using samples::lines;
using samples::NodeDir;

namespace {

std::string copy_fixture(const NodeDir& dir, const std::string& relative) {
    const std::string name = std::filesystem::path(relative).filename().string();
    dir.put(name, testutil::read_file(testutil::fixture("dropfiles/" + relative)));
    return name;
}

// Starts the kit on the directory and ends the call, so the drop file is
// written back; the test then reads the file.
void start_and_exit(const NodeDir& dir) {
    samples::start_in(dir);
    EXPECT_EQ(samples::exit_level(10), 10);
}

TEST(Toname, CapitalisesEveryWord) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"jOHN  smith\n", "John  Smith"},  // two blanks stay two blanks
        {"", ""},
        {"\n", ""},
        {"o'BRIEN-SMITH jr.", "O'brien-smith Jr."},
        {"  lead", "  Lead"},
        {"\x82TIENNE \x90MILE", "\x82tienne \x90mile"},  // only ASCII letters change
        {"a\n\n", "A\n"},                                // one line end removed
    };
    for (const Case& c : cases) {
        char text[64];
        std::strcpy(text, c.in);
        lintel::toname(text);
        EXPECT_STREQ(text, c.out) << "from \"" << c.in << "\"";
    }
}

TEST(Makepath, JoinsWithOneSlashAndRefusesWhatDoesNotFit) {
    const std::string dir70(70, 'd');
    struct Case {
        std::string dir, name, out;
    };
    const Case cases[] = {
        {"", "DOOR.SYS", "DOOR.SYS"},
        {"node1", "DOOR.SYS", "node1/DOOR.SYS"},
        {"node1/", "DOOR.SYS", "node1/DOOR.SYS"},
        {"node1\\", "DOOR.SYS", "node1/DOOR.SYS"},  // a DOS-minded setup
        {"./", "CHAIN.TXT", "./CHAIN.TXT"},
        {dir70, "12345678", dir70 + "/12345678"},  // 79 characters: fits
        {dir70, "123456789", ""},                  // 80: names no file
    };
    for (const Case& c : cases) EXPECT_EQ(lintel::makepath(c.dir.c_str(), c.name.c_str()), c.out) << c.dir;
}

TEST(PascalStrings, LengthByteBoundsTheCopy) {
    char out[9];
    const uint8_t fits[] = {8, 'M', 'A', 'I', 'N', 'M', 'E', 'N', 'U'};
    EXPECT_STREQ(lintel::pasc2c(out, fits, 8), "MAINMENU");
    const uint8_t too_long[] = {9, 'M', 'A', 'I', 'N', 'M', 'E', 'N', 'U', 'X'};
    EXPECT_STREQ(lintel::pasc2c(out, too_long, 8), "");

    uint8_t slot[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    lintel::c2pasc(slot, 5, "ab");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot), 6), std::string("\x02"
                                                                         "ab\xEE\xEE\xEE"));  // rest untouched
    lintel::c2pasc(slot, 5, "abcdefgh");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot), 6), std::string("\x05"
                                                                         "abcde"));
}

TEST(RealFiles, ReadAsTheBbsWroteThem) {
    {
        FakePlatform fp;
        NodeDir dir;
        copy_fixture(dir, "planet-zod/DORINFO1.DEF");
        samples::start_in(dir);
        const ln_control_t& c = ln_control;
        EXPECT_EQ(c.ln_info_type, LN_DORINFO);
        EXPECT_STREQ(c.system_name, "Planet Zod");
        EXPECT_STREQ(c.sysop_name, "Brian Schulteis");
        EXPECT_EQ(c.port, 1);
        EXPECT_EQ(c.baud, 38400u);  // "38400 BAUD,N,8,1"
        EXPECT_STREQ(c.user_name, "Jason Kessler");
        EXPECT_STREQ(c.user_location, "Port Orchard, Wa");
        EXPECT_EQ(c.user_ansi, 1);
        EXPECT_EQ(c.user_security, 10);
        EXPECT_EQ(c.user_timelimit, 60);
        EXPECT_EQ(fp.serial.calls, (std::vector<std::string>{"init 1", "rate 38400"}));
    }
    {
        // Lower-case file name, "COM2:" with a colon, blank last name.
        FakePlatform fp;
        NodeDir dir;
        copy_fixture(dir, "sonic/dorinfo1.def");
        samples::start_in(dir);
        const ln_control_t& c = ln_control;
        EXPECT_EQ(c.ln_info_type, LN_DORINFO);
        EXPECT_STREQ(c.system_name, "Sonic Bbs");
        EXPECT_STREQ(c.sysop_name, "Igor Loncarevic");
        EXPECT_EQ(c.port, 1);
        EXPECT_EQ(c.baud, 2400u);
        EXPECT_STREQ(c.user_name, "Anubis");  // no blank for the empty last name
        EXPECT_STREQ(c.user_location, "");
        EXPECT_EQ(c.user_security, 0);
        EXPECT_EQ(c.user_timelimit, 19);
    }
    {
        FakePlatform fp;
        NodeDir dir;
        copy_fixture(dir, "enigma-node1/DOOR.SYS");
        samples::start_in(dir);
        const ln_control_t& c = ln_control;
        EXPECT_EQ(c.ln_info_type, LN_DOORSYS);
        EXPECT_EQ(c.port, 0);
        EXPECT_EQ(c.baud, 57600u);
        EXPECT_STREQ(c.user_name, "Zaphod Beeblebrox");
        EXPECT_STREQ(c.user_location, "Betelgeuse, Bg");
        EXPECT_STREQ(c.user_homephone, "123-456-7890");
        EXPECT_STREQ(c.user_password, "Nope");
        EXPECT_EQ(c.user_security, 30);
        EXPECT_EQ(c.user_numcalls, 137);
        EXPECT_STREQ(c.user_lastdate, "03/09/24");
        EXPECT_EQ(c.user_timelimit, 256);
        EXPECT_EQ(c.user_ansi, 1);
        EXPECT_EQ(c.user_screen_length, 25);
        EXPECT_STREQ(c.user_subdate, "01/01/99");
        EXPECT_EQ(c.user_num, 42);
        // 57600 is not a speed of the line-code table: the line is left alone.
        EXPECT_EQ(fp.serial.calls, (std::vector<std::string>{"init 0"}));
    }
}

// A short call gives every real file back as the BBS wrote it, byte for
// byte: the 52-line DOOR.SYS whole, "NOPE" and "GR" and the protocol "Z"
// kept; the files never written back untouched.
TEST(RealFiles, AShortCallGivesEveryFileBackByteForByte) {
    for (const char* fixture : {"enigma-node1/DOOR.SYS", "planet-zod/DORINFO1.DEF", "sonic/dorinfo1.def"}) {
        FakePlatform fp;
        NodeDir dir;
        const std::string name = copy_fixture(dir, fixture);
        const std::string before = dir.get(name);
        start_and_exit(dir);
        EXPECT_EQ(dir.get(name), before) << fixture;
        EXPECT_EQ(dir.names(), std::vector<std::string>{name}) << fixture;
    }
}

TEST(Choice, NewestFileWinsAndTiesKeepTheEarlierCandidate) {
    struct File {
        const char* name;
        int age;
    };
    struct Case {
        std::vector<File> files;
        int8_t kind;
    };
    const Case cases[] = {
        {{{"DORINFO1.DEF", 0}, {"DOOR.SYS", 0}}, LN_DORINFO},
        {{{"CHAIN.TXT", 5}, {"SFDOORS.DAT", 0}}, LN_SFDOORSDAT},
        {{{"SFDOORS.DAT", 0}, {"CHAIN.TXT", 5}}, LN_SFDOORSDAT},
        {{{"DORINFO1.DEF", 5}, {"CHAIN.TXT", 5}, {"DOOR.SYS", 5}, {"CALLINFO.BBS", 1}}, LN_CALLINFO},
        {{{"CHAIN.TXT", 0}, {"CALLINFO.BBS", 0}}, LN_CHAINTXT},
        {{{"DOOR.SYS", 3}, {"DOOR32.SYS", 1}}, LN_DOOR32},
        {{{"DOOR.SYS", 1}, {"DOOR32.SYS", 1}}, LN_DOORSYS},
        {{{"door.sys", 0}}, LN_DOORSYS},
        {{{"Chain.Txt", 0}}, LN_CHAINTXT},
        {{{"door32.sys", 0}}, LN_DOOR32},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        std::string names;
        for (const File& f : c.files) {
            names += std::string(f.name) + " ";
            std::string upper = f.name;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            const std::string body = upper == "DORINFO1.DEF"   ? samples::dorinfo()
                                     : upper == "CHAIN.TXT"    ? samples::chain_txt()
                                     : upper == "SFDOORS.DAT"  ? samples::sfdoors_dat()
                                     : upper == "DOOR.SYS"     ? samples::door_sys()
                                     : upper == "CALLINFO.BBS" ? samples::callinfo_bbs()
                                                               : samples::door32_sys();
            dir.put(f.name, body, f.age);
        }
        samples::start_in(dir);
        EXPECT_EQ(ln_control.ln_info_type, c.kind) << names;
    }
}

TEST(Choice, OnlyRegularFilesCount) {
    FakePlatform fp;
    NodeDir dir;
    std::filesystem::create_directory(dir.at("DOOR.SYS"));  // newer, but a directory
    dir.put("CHAIN.TXT", samples::chain_txt(), 10);
    samples::start_in(dir);
    EXPECT_EQ(ln_control.ln_info_type, LN_CHAINTXT);
}

TEST(Reading, EveryLineUpToTheLastReadMustBePresent) {
    struct Case {
        const char* name;
        int8_t kind;
        std::string whole;
        int lines_read;
    };
    const Case cases[] = {
        {"DORINFO1.DEF", LN_DORINFO, samples::dorinfo(), 12},
        {"CHAIN.TXT", LN_CHAINTXT, samples::chain_txt(), 30},
        {"SFDOORS.DAT", LN_SFDOORSDAT, samples::sfdoors_dat(), 32},
        {"DOOR.SYS", LN_DOORSYS, samples::door_sys(), 29},  // today's kilobytes on 30 may be missing
        {"DOOR.SYS", LN_DOORSYS, samples::door_sys_short(), 5},
        {"CALLINFO.BBS", LN_CALLINFO, samples::callinfo_bbs(), 31},
        {"DOOR32.SYS", LN_DOOR32, samples::door32_sys(), 10},
    };
    for (const Case& c : cases) {
        // Cut after the last line read (left without its line end), and one
        // line earlier: whole, stopped by ^Z, or not there at all.
        size_t end = 0;
        for (int i = 0; i < c.lines_read; ++i) end = c.whole.find("\r\n", end) + 2;
        const std::string enough = c.whole.substr(0, end - 2);
        const std::string short_by_one = c.whole.substr(0, c.whole.rfind("\r\n", end - 3) + 2);
        const std::string stopped = short_by_one + "\x1A" + c.whole.substr(short_by_one.size());

        FakePlatform fp;
        EXPECT_EQ(lintel::read_text_dropfile(c.kind, reinterpret_cast<const uint8_t*>(enough.data()), enough.size()),
                  lintel::Load::Ok)
            << c.name << " with its last line unterminated";
        for (const std::string& bad : {short_by_one, stopped, std::string()}) {
            NodeDir dir;
            dir.put(c.name, bad);
            lintel::reset_kit_for_tests();
            std::strcpy(lintel::ipath, dir.path.c_str());
            ln_control.ln_rbbs_node = 1;
            EXPECT_EQ(lintel::read_dropfile(), lintel::Load::Invalid) << c.name << " of " << bad.size() << " bytes";
        }
    }
}

TEST(Reading, LongLinesSplitAndShiftTheRest) {
    FakePlatform fp;
    NodeDir dir;
    // A 34-character name fills the 35-byte read of line 3; its line end is
    // then read as line 4 and every later line moves down by one.
    std::string chain = samples::chain_txt();
    const std::string name34 = "ZAPHOD BEEBLEBROX THE SECOND OF BE";
    ASSERT_EQ(name34.size(), 34u);
    chain.replace(chain.find("Zaphod Beeblebrox"), 17, name34);
    dir.put("CHAIN.TXT", chain);
    samples::start_in(dir);
    EXPECT_STREQ(ln_control.user_name, "Zaphod Beeblebrox The Second Of Be");
    EXPECT_STREQ(ln_control.user_callsign, "");
    EXPECT_STREQ(lintel::storestr[0], "Nocall\n");  // line 4 read as line 5, kept
    EXPECT_EQ(ln_control.user_sex, '2');            // "21" read as line 6

    // A 40-character DORINFO name is cut to 17 before the blank.
    FakePlatform fp2;
    NodeDir dir2;
    dir2.put("DORINFO1.DEF", samples::dorinfo(std::string(40, 'x')));
    samples::start_in(dir2);
    EXPECT_STREQ(ln_control.user_name, ("X" + std::string(16, 'x') + " Beeblebrox").c_str());
}

TEST(DoorSys, FormsAndPortsReadAndWrittenBack) {
    struct Case {
        std::string file;
        int8_t kind;
        int port;
        uint32_t baud;
    };
    const Case cases[] = {
        {samples::door_sys("COM0:"), LN_DOORSYS, -1, 0},
        {samples::door_sys("COM1:"), LN_DOORSYS, 0, 38400},
        {samples::door_sys("COM2"), LN_DOORSYS, 1, 38400},  // no colon, as some BBSes write it
        {samples::door_sys("COM1 "), LN_DOORSYS, 0, 38400},
        {samples::door_sys("COM1:", "115200"), LN_DOORSYS, 0, 115200},
        {samples::door_sys_short("1", "2400"), LN_DOORSYS_SHORT, 0, 2400},
        {samples::door_sys_short("0", "2400"), LN_DOORSYS_SHORT, -1, 0},
        {samples::door_sys_short("-1", "0"), LN_DOORSYS_SHORT, -1, 0},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", c.file);
        samples::start_in(dir);
        const std::string label = c.file.substr(0, c.file.find('\r'));
        EXPECT_EQ(ln_control.ln_info_type, c.kind) << label;
        EXPECT_EQ(ln_control.port, c.port) << label;
        EXPECT_EQ(ln_control.baud, c.baud) << label;
        // Neither port nor speed changed: the lines stay as read ("38400"
        // on line 5 of a local call too).
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_EQ(dir.get("DOOR.SYS"), c.file) << label;
    }
}

TEST(DoorSys, AChangedPortOrSpeedRewritesTheLinesMadeFromThem) {
    struct Case {
        std::string file;
        int port;
        uint32_t baud;
        std::string first_lines;  // the rewritten file starts so
    };
    const Case cases[] = {
        {samples::door_sys("COM1:"), 1, 38400, "COM2:\r\n38400\r\n8\r\n1\r\n38400\r\n"},
        {samples::door_sys("COM2"), 0, 38400, "COM1\r\n"},
        {samples::door_sys("COM1:"), 0, 0, "COM0:\r\n38400\r\n8\r\n1\r\n0\r\n"},
        {samples::door_sys("COM1:"), 0, 19200, "COM1:\r\n38400\r\n8\r\n1\r\n19200\r\n"},
        {samples::door_sys_short("1", "2400"), 0, 0, "ZAPHOD BEEBLEBROX\r\n-1\r\n0\r\n45\r\n"},
        {samples::door_sys_short("1", "2400"), 2, 2400, "ZAPHOD BEEBLEBROX\r\n3\r\n2400\r\n45\r\n"},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", c.file);
        samples::start_in(dir);
        ln_control.port = static_cast<int8_t>(c.port);
        ln_control.baud = c.baud;
        EXPECT_EQ(samples::exit_level(10), 10);
        const std::string after = dir.get("DOOR.SYS");
        EXPECT_EQ(after.substr(0, c.first_lines.size()), c.first_lines) << c.first_lines;
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(c.file.begin(), c.file.end(), '\n'));
    }
}

TEST(DoorSys, MinutesAreHeldAt32767) {
    for (const auto& [minutes, expected] : {std::pair{"99999", 32767}, {"65636", 32767}, {"1440", 1440}}) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", samples::door_sys("COM0:", "0", minutes));
        samples::start_in(dir);
        EXPECT_EQ(ln_control.user_timelimit, expected) << minutes;
    }
}

TEST(ChainTxt, SecondsAndSpeedBothWays) {
    struct Case {
        std::string seconds;
        std::string speed;
        int minutes;
        uint32_t baud;
        int door_minutes;             // what the call leaves (same: unchanged)
        std::string written_seconds;  // line 16 written back
    };
    const Case cases[] = {
        {"    5400.00", "38400", 90, 38400, 90, "    5400.00"},
        {"59", "38400", 0, 38400, 0, "59"},  // unchanged: kept as the BBS wrote it
        {"36000", "38400", 600, 38400, 600, "36000"},
        {"36000", "38400", 600, 38400, 599, "35940.00"},  // in the field read
        {"  3600.00", "KB", 60, 0, 90, "  5400.00"},
        {"9999999999", "115200", 32767, 115200, 32767, "   1966020.00"},  // held: written as held
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("CHAIN.TXT", samples::chain_txt(c.seconds, c.speed));
        ln_control.ln_disable = 0x04;  // 0 minutes would end the call at once
        samples::start_in(dir);
        EXPECT_EQ(ln_control.user_timelimit, c.minutes) << c.seconds;
        EXPECT_EQ(ln_control.baud, c.baud) << c.speed;
        EXPECT_EQ(ln_control.port, 1);
        ln_control.user_timelimit = static_cast<int16_t>(c.door_minutes);
        EXPECT_EQ(samples::exit_level(10), 10);

        const std::string after = dir.get("CHAIN.TXT");
        std::vector<std::string> got;
        for (size_t at = 0, end; (end = after.find("\r\n", at)) != std::string::npos; at = end + 2)
            got.push_back(after.substr(at, end - at));
        ASSERT_EQ(got.size(), 30u);
        EXPECT_EQ(got[14], "1") << c.seconds;  // derived from the speed, which did not change
        EXPECT_EQ(got[15], c.written_seconds) << c.seconds;
        EXPECT_EQ(got[19], c.speed);
        EXPECT_EQ(got[20], "2");
    }
    // A call that became local writes "KB" and the local mark.
    FakePlatform fp;
    NodeDir dir;
    dir.put("CHAIN.TXT", samples::chain_txt());
    samples::start_in(dir);
    ln_control.baud = 0;
    EXPECT_EQ(samples::exit_level(10), 10);
    const std::string after = dir.get("CHAIN.TXT");
    EXPECT_NE(after.find("\r\n0\r\n    5400.00\r\n"), std::string::npos);
    EXPECT_NE(after.find("\r\nKB\r\n2\r\n"), std::string::npos);
}

// First and last name are joined with one blank only when there is a last
// name: a BBS with aliases leaves that line empty, and "Tess Ter " beside
// "Tess Ter" would be two players. The sysop's name likewise; no stored
// name keeps a blank at its end.
TEST(Names, JoinedWithABlankOnlyBeforeALastName) {
    struct Case {
        std::string first, last, joined, sysop;  // sysop: "" when as joined
    };
    const Case cases[] = {
        {"TESS TER", "", "Tess Ter", ""},
        {"TESS", "TER", "Tess Ter", ""},
        {"ANUBIS  ", "   ", "Anubis", ""},  // blanks only: no last name
        {"TESS ", "TER ", "Tess Ter", ""},
        {"", "TER", "Ter", ""},
        // Each part cut first: 17 characters for the caller, 19 for the sysop.
        {"AAAAAAAAAAAAAAAAAXXZ", "BBBBBBBBBBBBBBBBBYYZ", "Aaaaaaaaaaaaaaaaa Bbbbbbbbbbbbbbbbb",
         "Aaaaaaaaaaaaaaaaaxx Bbbbbbbbbbbbbbbbbyy"},
        {"AAAAAAAAAAAAAAAA ", "B", "Aaaaaaaaaaaaaaaa B", ""},  // the blank cut off is not doubled
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DORINFO1.DEF", lines({"THE HEART OF GOLD", c.first, c.last, "COM2", "38400", "0", c.first, c.last,
                                       "BETELGEUSE", "1", "30", "90"}));
        samples::start_in(dir);
        EXPECT_STREQ(ln_control.user_name, c.joined.c_str()) << c.first << "|" << c.last;
        EXPECT_STREQ(ln_control.sysop_name, (c.sysop.empty() ? c.joined : c.sysop).c_str()) << c.first << "|" << c.last;
    }
    // A name with blanks after it in a file that is written back: the
    // stored name has none, and the line comes back as the BBS wrote it.
    FakePlatform fp;
    NodeDir dir;
    std::string door_sys = samples::door_sys();
    door_sys.replace(door_sys.find("Zaphod Beeblebrox"), 17, "ZAPHOD BEEBLEBROX  ");
    dir.put("DOOR.SYS", door_sys);
    start_and_exit(dir);
    EXPECT_STREQ(ln_control.user_name, "Zaphod Beeblebrox");
    EXPECT_EQ(dir.get("DOOR.SYS"), door_sys);
}

std::string wwiv_fixture(const std::string& name) { return testutil::read_file(testutil::fixture("wwiv/" + name)); }

// WWIV's four drop files for one caller with an alias (written to WWIV's
// layout): each gives the same caller, so the game sees one player.
TEST(Names, EveryWwivFileGivesTheSameCaller) {
    for (const char* name : {"DORINFO1.DEF", "CHAIN.TXT", "DOOR.SYS", "DOOR32.SYS"}) {
        FakePlatform fp;
        NodeDir dir;
        dir.put(name, wwiv_fixture(name));
        samples::start_in(dir);
        EXPECT_STREQ(ln_control.user_name, "Tess Ter") << name;
        if (std::string(name) == "DORINFO1.DEF") {
            EXPECT_STREQ(ln_control.sysop_name, "Sysop");
        }
    }
}

// CHAIN.TXT's seconds line, changed by the call, goes back right-aligned in
// the field its number had (WWIV's %8ld.00: 11 bytes with ".00"), with the
// seconds the record holds: its minutes and the seconds over them as read.
TEST(ChainTxt, ChangedSecondsKeepTheFieldAndTheSecondsOver) {
    struct Case {
        std::string read;  // line 16 as the BBS wrote it
        int minutes;       // what the call leaves
        std::string written;
    };
    const Case cases[] = {
        {"   14725.00", 245, "   14725.00"},  // unchanged: as read
        {"   14725.00", 235, "   14125.00"},  // ten minutes used, the 25 seconds kept
        {"   14725.00", 246, "   14785.00"},  // a minute added
        {"   14725.00", 2000, "  120025.00"},
        {"   14725.00", 0, "       0.00"},  // no time left: no seconds over it
        {"14725", 1, "   85.00"},           // a field of 5
        {"14725", 2000, "120025.00"},       // a number wider than its field takes the room it needs
        {"  600.00", 9, "  540.00"},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        std::string chain = wwiv_fixture("CHAIN.TXT");
        chain.replace(chain.find("   14725.00"), 11, c.read);
        dir.put("CHAIN.TXT", chain);
        ln_control.ln_disable = 0x04;  // 0 minutes would end the call at once
        samples::start_in(dir);
        ln_control.user_timelimit = static_cast<int16_t>(c.minutes);
        EXPECT_EQ(samples::exit_level(10), 10);
        std::string expected = chain;
        expected.replace(expected.find(c.read), c.read.size(), c.written);
        EXPECT_EQ(dir.get("CHAIN.TXT"), expected) << c.read << " -> " << c.minutes;
    }
}

TEST(RoundTrip, UnchangedFilesComeBackByteForByte) {
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"CHAIN.TXT", samples::chain_txt()},
        {"SFDOORS.DAT", samples::sfdoors_dat()},
        {"SFDOORS.DAT", samples::sfdoors_dat("FALSE", "\n")},  // LF line ends stay LF
        {"door.sys", lines({"ZAPHOD BEEBLEBROX", "2", "19200", "45", "M"}, "\n")},
        {"DOOR.SYS", samples::door_sys()},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put(c.name, c.file);
        start_and_exit(dir);
        EXPECT_EQ(dir.get(c.name), c.file) << c.name;
        EXPECT_EQ(dir.names(), std::vector<std::string>{c.name}) << "nothing created beside it";
    }
}

// The file's lines (without their ends), and a file made of lines.
std::vector<std::string> split_lines(const std::string& file, const std::string& eol) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = file.find(eol, at)) != std::string::npos; at = end + eol.size())
        out.push_back(file.substr(at, end - at));
    return out;
}
std::string join_lines(const std::vector<std::string>& text, const std::string& eol) {
    std::string out;
    for (const std::string& l : text) out += l + eol;
    return out;
}
std::string with_eol(std::string file, const std::string& eol) {
    if (eol == "\r\n") return file;
    std::string out;
    for (size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2)
        out += file.substr(at, end - at) + eol;
    return out;
}

// Every format written back, in CR LF and in LF: a short call gives the
// file back byte for byte; a call whose time changed and whose caller was
// locked out changes those lines only, written as the format writes them.
TEST(RoundTrip, TimeAndLockOutChangeOnlyTheirLines) {
    struct Case {
        const char* name;
        std::string file;                                  // CR LF
        std::vector<std::pair<int, std::string>> changed;  // line number, text
    };
    const Case cases[] = {
        {"CHAIN.TXT", samples::chain_txt(), {{11, "0"}, {16, "    2820.00"}}},
        {"SFDOORS.DAT", samples::sfdoors_dat(), {{7, "47"}, {11, "0"}}},
        // The seconds left on line 18 follow the minutes.
        {"DOOR.SYS", samples::door_sys(), {{15, "0"}, {18, "2820"}, {19, "47"}}},
        {"DOOR.SYS", samples::door_sys_short(), {{4, "47"}}},  // no security line
        // Lines after the last one read come back too, in every format.
        {"CHAIN.TXT", samples::chain_txt() + lines({"31", "C:\\WWIV\\"}), {{11, "0"}, {16, "    2820.00"}}},
        {"SFDOORS.DAT", samples::sfdoors_dat() + lines({"K33", "", "K35"}), {{7, "47"}, {11, "0"}}},
        {"DOOR.SYS", samples::door_sys_short() + lines({"Z", "K7"}), {{4, "47"}}},
        {"DOOR.SYS",
         testutil::read_file(testutil::fixture("dropfiles/enigma-node1/DOOR.SYS")),
         {{15, "0"}, {18, "2820"}, {19, "47"}}},
    };
    for (const Case& c : cases) {
        for (const std::string eol : {"\r\n", "\n"}) {
            const std::string file = with_eol(c.file, eol);
            const std::string label = std::string(c.name) + (eol == "\n" ? " LF" : " CR LF");
            NodeDir dir;
            {
                FakePlatform fp;
                dir.put(c.name, file);
                start_and_exit(dir);
                EXPECT_EQ(dir.get(c.name), file) << label << ": a short call";
            }
            FakePlatform fp;
            samples::start_in(dir);
            ln_control.user_timelimit = 47;
            ln_control.user_security = 0;
            EXPECT_EQ(samples::exit_level(2), 2);
            std::vector<std::string> expected = split_lines(file, eol);
            for (const auto& [number, text] : c.changed) expected[number - 1] = text;
            EXPECT_EQ(dir.get(c.name), join_lines(expected, eol)) << label;
        }
    }
}

// A time limit the record cannot hold is held at 32767 or -32768 minutes:
// its line counts as changed, so even a call that changed nothing writes it
// as held; one that fits stays as the BBS wrote it.
TEST(RoundTrip, ATimeLimitHeldTo16BitsIsWrittenAsHeld) {
    auto with_line = [](const std::string& file, int number, const std::string& text) {
        std::vector<std::string> all = split_lines(file, "\r\n");
        all[number - 1] = text;
        return join_lines(all, "\r\n");
    };
    struct Case {
        const char* name;
        int line;
        std::string read, written;  // the time line as the BBS wrote it, as it comes back
        int16_t minutes;
    };
    const Case cases[] = {
        {"DOOR.SYS", 19, "32768", "32767", 32767},
        {"DOOR.SYS", 19, "-32769", "-32768", -32768},
        {"DOOR.SYS", 19, "32767", "32767", 32767},
        {"DOOR.SYS", 19, "-32768", "-32768", -32768},
        {"door.sys", 4, "99999", "32767", 32767},  // the short form
        {"SFDOORS.DAT", 7, "-99999", "-32768", -32768},
        {"SFDOORS.DAT", 7, "+32767", "+32767", 32767},
        {"CHAIN.TXT", 16, "1966080", "1966020.00", 32767},  // seconds: 32768 minutes
        {"CHAIN.TXT", 16, "-1966140.00", "-1966080.00", -32768},
        {"CHAIN.TXT", 16, "1966079.00", "1966079.00", 32767},
    };
    for (const Case& c : cases) {
        const std::string upper = c.name;
        const std::string base = upper == "CHAIN.TXT"     ? samples::chain_txt()
                                 : upper == "SFDOORS.DAT" ? samples::sfdoors_dat()
                                 : upper == "door.sys"    ? samples::door_sys_short()
                                                          : samples::door_sys();
        for (const std::string eol : {"\r\n", "\n"}) {
            const std::string label = std::string(c.name) + " " + c.read + (eol == "\n" ? " LF" : " CR LF");
            FakePlatform fp;
            NodeDir dir;
            dir.put(c.name, with_eol(with_line(base, c.line, c.read), eol));
            ln_control.ln_disable = 0x04;  // a negative limit would end the call at once
            start_and_exit(dir);
            EXPECT_EQ(ln_control.user_timelimit, c.minutes) << label;
            EXPECT_EQ(dir.get(c.name), with_eol(with_line(base, c.line, c.written), eol)) << label;
        }
    }
}

// The 52-line DOOR.SYS BBS packages write: line 27 is the protocol, the
// transfers follow it; the file comes back whole with its protocol.
TEST(DoorSys, ProtocolOnLine27TransfersAfterIt) {
    FakePlatform fp;
    NodeDir dir;
    std::vector<std::string> text =
        split_lines(testutil::read_file(testutil::fixture("dropfiles/enigma-node1/DOOR.SYS")), "\r\n");
    ASSERT_EQ(text.size(), 52u);
    ASSERT_EQ(text[26], "Z");
    text[27] = "12";
    text[28] = "34";
    text[29] = "56";
    const std::string file = join_lines(text, "\r\n");
    dir.put("DOOR.SYS", file);
    samples::start_in(dir);
    EXPECT_EQ(ln_control.user_uploads, 12);
    EXPECT_EQ(ln_control.user_downloads, 34);
    EXPECT_EQ(ln_control.user_todayk, 56);
    ln_set_statusline(3);
    EXPECT_EQ(testutil::row_text(24, 11, 12), "12");
    EXPECT_EQ(testutil::row_text(24, 44, 45), "34");

    ln_control.user_downloads = 35;  // the door gave the caller a file
    EXPECT_EQ(samples::exit_level(10), 10);
    text[28] = "35";
    EXPECT_EQ(dir.get("DOOR.SYS"), join_lines(text, "\r\n")) << "52 lines, Z kept";
}

// The 29-line long form, ending with the transfers: line 27 kept, the
// uploads and downloads from 28 and 29, today's kilobytes 0. It comes back
// as it was, 29 lines, in either line end and with or without a final one;
// line 30 is added only when the call gave today's kilobytes a value.
TEST(DoorSys, TheTwentyNineLineFormIsReadAndComesBackAsItWas) {
    const std::vector<std::string> text = samples::door_sys_29();
    ASSERT_EQ(text.size(), 29u);
    for (const std::string eol : {"\r\n", "\n"}) {
        for (const bool final_end : {true, false}) {
            std::string file = join_lines(text, eol);
            if (!final_end) file.resize(file.size() - eol.size());
            const std::string label = std::string(eol == "\n" ? "LF" : "CR LF") + (final_end ? "" : ", unterminated");
            NodeDir dir;
            {
                FakePlatform fp;
                dir.put("DOOR.SYS", file);
                samples::start_in(dir);
                EXPECT_EQ(ln_control.ln_info_type, LN_DOORSYS) << label;
                EXPECT_EQ(ln_control.user_num, 42) << label;
                EXPECT_EQ(ln_control.user_uploads, 9) << label;
                EXPECT_EQ(ln_control.user_downloads, 12) << label;
                EXPECT_EQ(ln_control.user_todayk, 0) << label;
                EXPECT_EQ(samples::exit_level(10), 10);
                EXPECT_EQ(dir.get("DOOR.SYS"), file) << label << ": a short call";
            }
            {
                // Two minutes from the sysop: 47, and the seconds with them.
                FakePlatform fp;
                samples::start_in(dir);
                ln_control.user_timelimit = 47;
                EXPECT_EQ(samples::exit_level(10), 10);
                std::vector<std::string> expected = text;
                expected[17] = "2820";
                expected[18] = "47";
                std::string want = join_lines(expected, eol);
                if (!final_end) want.resize(want.size() - eol.size());
                EXPECT_EQ(dir.get("DOOR.SYS"), want) << label << ": still 29 lines";
            }
            {
                FakePlatform fp;
                dir.put("DOOR.SYS", file);
                samples::start_in(dir);
                ln_control.user_todayk = 340;
                EXPECT_EQ(samples::exit_level(10), 10);
                std::vector<std::string> expected = text;
                expected.push_back("340");
                EXPECT_EQ(dir.get("DOOR.SYS"), join_lines(expected, eol)) << label << ": line 30 added";
            }
        }
    }
    // 28 lines are still too few.
    FakePlatform fp;
    const std::string short_file = join_lines({text.begin(), text.end() - 1}, "\r\n");
    EXPECT_EQ(
        lintel::read_text_dropfile(LN_DOORSYS, reinterpret_cast<const uint8_t*>(short_file.data()), short_file.size()),
        lintel::Load::Invalid);
}

// Line 18, the seconds left, follows a change of the minutes when it holds
// a number, and is kept as read otherwise.
TEST(DoorSys, SecondsLeftFollowAChangedTime) {
    struct Case {
        std::string line18;
        int16_t minutes;  // at exit; 90 as read
        std::string written;
    };
    const Case cases[] = {
        {"5400", 92, "5520"},
        {"5400", 90, "5400"},     // unchanged time: as read
        {"5400", 0, "0"},         // the last minute taken away
        {"5400.00", 47, "2820"},  // a number with more after it
        {"", 47, ""},             // no number: kept
        {"NONE", 47, "NONE"},
        {"  5400  ", 90, "  5400  "},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        std::vector<std::string> text = split_lines(samples::door_sys(), "\r\n");
        text[17] = c.line18;
        dir.put("DOOR.SYS", join_lines(text, "\r\n"));
        ln_control.ln_disable = 0x04;  // no time left must not end the call at once
        samples::start_in(dir);
        ln_control.user_timelimit = c.minutes;
        EXPECT_EQ(samples::exit_level(10), 10);
        text[17] = c.written;
        if (c.minutes != 90) text[18] = std::to_string(c.minutes);
        EXPECT_EQ(dir.get("DOOR.SYS"), join_lines(text, "\r\n")) << "line 18 \"" << c.line18 << "\"";
    }
}

// Dates with four-digit years are read with the year's last two digits
// and come back with all four.
TEST(Dates, FourDigitYearsKeepTheirCentury) {
    struct Case {
        const char* name;
        std::string file;
        std::string date;  // in the record
    };
    std::string door_sys = samples::door_sys();
    door_sys.replace(door_sys.find("03/09/24"), 8, "01-01-1971");
    door_sys.replace(door_sys.find("01/01/99"), 8, "12-31-1999");
    std::string chain = samples::chain_txt();
    chain.replace(chain.find("03/09/24"), 8, "01/01/1971");
    const Case cases[] = {{"DOOR.SYS", door_sys, "01-01-71"}, {"CHAIN.TXT", chain, "01/01/71"}};
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put(c.name, c.file);
        samples::start_in(dir);
        EXPECT_STREQ(ln_control.user_lastdate, c.date.c_str()) << c.name;
        ln_set_statusline(2);
        EXPECT_EQ(testutil::row_text(24, 38, 46), "01-Jan-71") << c.name;
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_EQ(dir.get(c.name), c.file) << c.name;
    }
    FakePlatform fp;
    NodeDir dir;
    dir.put("DOOR.SYS", door_sys);
    samples::start_in(dir);
    EXPECT_STREQ(ln_control.user_subdate, "12-31-99");
}

// A line is read 254 bytes at a time: the rest of a 300-character line is
// the next line.
TEST(Reading, ALongLineSplitsAfter254Bytes) {
    FakePlatform fp;
    NodeDir dir;
    std::string door_sys = samples::door_sys();
    const std::string location = std::string(254, 'S') + "RINGFIELD SPRINGS" + std::string(29, 'X');
    ASSERT_EQ(location.size(), 300u);
    door_sys.replace(door_sys.find("Betelgeuse"), 10, location);
    dir.put("DOOR.SYS", door_sys);
    samples::start_in(dir);
    EXPECT_STREQ(ln_control.user_location, ("S" + std::string(24, 's')).c_str());
    EXPECT_STREQ(ln_control.user_homephone, "Ringfield Sp");
    EXPECT_STREQ(ln_control.user_dataphone, "555-1234");
    EXPECT_EQ(samples::exit_level(10), 10);
    EXPECT_EQ(dir.get("DOOR.SYS"), door_sys);
}

// A changed line that was read as two rows (longer than 254 bytes) is
// written without a line end of its own: the file keeps its lines where the
// BBS put them, and only that line changes.
TEST(RoundTrip, ALongChangedLineAddsNoLine) {
    FakePlatform fp;
    NodeDir dir;
    const std::string tail(46, 'x');
    const std::string file = lines({"ZAPHOD BEEBLEBROX", "2", "19200", "45" + std::string(252, ' ') + tail, "GR"});
    dir.put("DOOR.SYS", file);
    samples::start_in(dir);
    EXPECT_EQ(ln_control.user_timelimit, 45);
    ln_control.user_timelimit = 47;
    EXPECT_EQ(samples::exit_level(10), 10);
    EXPECT_EQ(dir.get("DOOR.SYS"), lines({"ZAPHOD BEEBLEBROX", "2", "19200", "47" + tail, "GR"}));
}

// Junk in the drop file's place: refused with the critical error at
// level 0, reported to the sysop, and left exactly as it was.
TEST(Junk, RefusedReportedAndLeftAlone) {
    struct Case {
        const char* label;
        std::string file;
        off_t grown_to = 0;  // made that long (sparse) after writing
    };
    const std::string line64k(65536, 'x');
    const Case cases[] = {
        {"16 KB of NULs", std::string(16384, '\0')},
        {"a blank name", lines({"    ", "1", "2400", "45", "G"})},
        {"NULs for a name", std::string(4, '\0') + "\r\n1\r\n2400\r\n45\r\nG\r\n"},
        {"a blank long-form name",
         [] {
             std::string f = samples::door_sys();
             return f.replace(f.find("Zaphod Beeblebrox"), 17, "   ");
         }()},
        {"lines of 64 KB", line64k + "\r\n" + line64k + "\r\n" + line64k + "\r\n" + line64k + "\r\n" + line64k},
        {"a 100 MB line", "ZAPHOD BEEBLEBROX", 100 << 20},
        {"one byte too many", std::string(16385, 'A')},
    };
    for (const Case& c : cases) {
        NodeDir dir;
        dir.put("DOOR.SYS", c.file);
        if (c.grown_to) {
            ASSERT_EQ(::truncate(dir.at("DOOR.SYS").c_str(), c.grown_to), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(dir.at("DOOR.SYS").c_str(), &before), 0);

        FakePlatform fp;
        testing::internal::CaptureStdout();
        int level = -1;
        try {
            samples::start_in(dir);
        } catch (const lintel::ExitCalled& e) {
            level = e.level;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(level, 0) << c.label;
        EXPECT_EQ(out, "Critical Error [Lintel]: Invalid door caller information file\n\n") << c.label;
        EXPECT_NE(std::string(lintel::last_problem()).find(dir.at("DOOR.SYS")), std::string::npos)
            << c.label << ": " << lintel::last_problem();
        struct stat after {};
        ASSERT_EQ(::stat(dir.at("DOOR.SYS").c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size) << c.label;
        if (!c.grown_to) {
            EXPECT_EQ(dir.get("DOOR.SYS"), c.file) << c.label;
        }
    }
    // The largest file taken: 16 KB, a real DOOR.SYS with room after it.
    FakePlatform fp;
    NodeDir dir;
    std::string big = samples::door_sys_short();
    big += std::string(16384 - big.size(), ' ');
    dir.put("DOOR.SYS", big);
    samples::start_in(dir);
    ln_control.user_timelimit = 44;
    EXPECT_EQ(samples::exit_level(10), 10);
    EXPECT_EQ(dir.get("DOOR.SYS"), big.replace(big.find("45"), 2, "44"));
}

// Writing back never follows a symbolic link planted under the drop
// file's name: the link's target stays as it was, nothing is created, and
// the sysop is told.
TEST(WriteBack, APlantedSymlinkIsReportedNotFollowed) {
    std::string exitinfo(476, '\0');
    exitinfo.replace(241, 7,
                     "\x06"
                     "ZAPHOD");
    for (const char* name : {"DOOR.SYS", "CHAIN.TXT", "EXITINFO.BBS"}) {
        for (bool dangling : {false, true}) {
            FakePlatform fp;
            NodeDir dir, elsewhere;
            elsewhere.put("target", "precious");
            if (std::string(name) == "CHAIN.TXT") dir.put(name, samples::chain_txt());
            else dir.put("DOOR.SYS", samples::door_sys());
            if (std::string(name) == "EXITINFO.BBS") dir.put(name, exitinfo);
            samples::start_in(dir);
            // Between reading and writing back, someone swaps the file.
            std::filesystem::remove(dir.at(name));
            const std::string target = elsewhere.at(dangling ? "missing" : "target");
            ASSERT_EQ(::symlink(target.c_str(), dir.at(name).c_str()), 0);
            ln_control.user_timelimit = 5;
            EXPECT_EQ(samples::exit_level(10), 10);
            EXPECT_EQ(elsewhere.get("target"), "precious") << name;
            EXPECT_FALSE(elsewhere.has("missing")) << name;
            EXPECT_TRUE(std::filesystem::is_symlink(dir.at(name))) << name;
            const std::string report = lintel::last_problem();
            EXPECT_NE(report.find(dir.at(name)), std::string::npos) << report;
            EXPECT_NE(report.find("symbolic link"), std::string::npos) << report;
        }
    }
}

TEST(SfdoorsDat, FlagsAndPort) {
    struct Case {
        const char* line;
        int value;
        const char* flipped;  // written back when the door changes it
    };
    const Case cases[] = {{"FALSE", 0, "TRUE"}, {"TRUE", 1, "FALSE"}, {"false", 1, "FALSE"}, {"", 1, "FALSE"}};
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("SFDOORS.DAT", samples::sfdoors_dat(c.line));
        samples::start_in(dir);
        EXPECT_EQ(ln_control.user_ansi, c.value) << c.line;
        EXPECT_EQ(ln_control.sysop_next, 0);
        EXPECT_EQ(ln_control.user_error_free, 1);
        EXPECT_EQ(ln_control.port, 1);
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_NE(dir.get("SFDOORS.DAT").find(std::string("\\GEN\\\r\n") + c.line + "\r\n30\r\n"), std::string::npos)
            << "kept as read";
        // Changed by the door: written as TRUE or FALSE.
        FakePlatform fp2;
        samples::start_in(dir);
        ln_control.user_ansi = static_cast<int8_t>(!c.value);
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_NE(dir.get("SFDOORS.DAT").find(std::string("\\GEN\\\r\n") + c.flipped + "\r\n30\r\n"),
                  std::string::npos);
    }
}

TEST(Callinfo, ReadAndNeverWritten) {
    FakePlatform fp;
    NodeDir dir;
    dir.put("CALLINFO.BBS", samples::callinfo_bbs());
    start_and_exit(dir);
    const ln_control_t& c = ln_control;
    EXPECT_EQ(c.ln_info_type, LN_CALLINFO);
    EXPECT_STREQ(c.user_name, "Zaphod Beeblebrox");
    EXPECT_STREQ(c.user_location, "Betelgeuse");
    EXPECT_EQ(c.user_security, 30);
    EXPECT_EQ(c.user_timelimit, 45);
    EXPECT_EQ(c.user_ansi, 0);  // "MONO"
    EXPECT_STREQ(c.user_password, "Secret");
    EXPECT_STREQ(c.user_homephone, "555-1234");
    EXPECT_EQ(c.user_screen_length, 22);
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.baud, 9600u);
    EXPECT_EQ(dir.get("CALLINFO.BBS"), samples::callinfo_bbs());
}

TEST(Door32, FieldsAndEmulation) {
    struct Case {
        std::string emulation;
        int ansi, avatar;
    };
    const Case cases[] = {{"0", 0, 0}, {"1", 1, 0}, {"2", 0, 1}, {"3", 1, 0}, {"4", 1, 0}, {"7", 0, 0}, {"", 0, 0}};
    for (const Case& e : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("door32.sys", samples::door32_sys(0, 0, "0", e.emulation));
        start_and_exit(dir);
        const ln_control_t& c = ln_control;
        EXPECT_EQ(c.ln_info_type, LN_DOOR32);
        EXPECT_EQ(c.user_ansi, e.ansi) << e.emulation;
        EXPECT_EQ(c.user_avatar, e.avatar) << e.emulation;
        EXPECT_EQ(c.baud, 0u);
        EXPECT_EQ(c.user_num, 7);
        EXPECT_STREQ(c.user_name, "Zaphod Beeblebrox");
        EXPECT_STREQ(c.user_handle, "Zaphod");
        EXPECT_EQ(c.user_security, 30);
        EXPECT_EQ(c.user_timelimit, 90);
        EXPECT_EQ(lintel::door32_fd, -1);
        EXPECT_EQ(dir.get("door32.sys"), samples::door32_sys(0, 0, "0", e.emulation)) << "never written back";
    }
}

TEST(Door32, AnOpenSocketBecomesTheCallersLine) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int sock = pair[0];
    NodeDir other;
    other.put("plain", "x");
    const int file_fd = ::open(other.at("plain").c_str(), O_RDONLY);
    ASSERT_GE(file_fd, 0);

    struct Case {
        std::string door32;
        bool with_door_sys;  // a newer DOOR.SYS describes the caller
        int fd;
        uint32_t baud;
    };
    const Case cases[] = {
        {samples::door32_sys(2, sock, "115200"), false, sock, 115200},
        {samples::door32_sys(2, sock, "0"), false, sock, 38400},  // a socket is never a local call
        {samples::door32_sys(2, sock), true, sock, 19200},        // whichever file has the details
        {samples::door32_sys(2, file_fd), false, -1, 38400},      // not a socket
        {samples::door32_sys(2, 0), false, -1, 38400},            // 0: standard input/output
        {samples::door32_sys(2, -1), false, -1, 38400},
        {samples::door32_sys(0, sock, "0"), false, -1, 0},  // local
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR32.SYS", c.door32, 5);
        if (c.with_door_sys) dir.put("DOOR.SYS", samples::door_sys_short("1", "19200"), 0);
        samples::start_in(dir);
        const std::string label = c.door32.substr(0, c.door32.find('\r', 3));
        EXPECT_EQ(lintel::door32_fd, c.fd) << label;
        EXPECT_EQ(ln_control.baud, c.baud) << label;
        if (c.fd >= 0) {
            EXPECT_TRUE(lintel::door32_telnet);
        }
        if (c.with_door_sys) {
            EXPECT_EQ(ln_control.ln_info_type, LN_DOORSYS_SHORT);
        }
    }
    ::close(file_fd);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(LineEnds, ReadInAnyStyleWrittenInTheFilesOwn) {
    struct Case {
        std::string file;
        std::string changed;  // the door changed the time and the graphics
    };
    const Case cases[] = {
        {lines({"ZAPHOD", "1", "2400", "45", "G"}, "\r\n"), "ZAPHOD\r\n1\r\n2400\r\n44\r\nM\r\n"},
        {lines({"ZAPHOD", "1", "2400", "45", "G"}, "\n"), "ZAPHOD\n1\n2400\n44\nM\n"},
        // Mixed, no end after the last: each line keeps its own, the last
        // gets the first line's style.
        {"ZAPHOD\n1\r\n2400\n45\r\nG", "ZAPHOD\n1\r\n2400\n44\r\nM\n"},
        // ^Z ends the file for reading; what follows comes back as it was.
        {"ZAPHOD\r\n1\r\n2400\r\n45\r\nG\x1A"
         "garbage",
         "ZAPHOD\r\n1\r\n2400\r\n44\r\nM\r\n\x1A"
         "garbage"},
    };
    for (const Case& c : cases) {
        for (bool change : {false, true}) {
            FakePlatform fp;
            NodeDir dir;
            dir.put("DOOR.SYS", c.file);
            samples::start_in(dir);
            EXPECT_EQ(ln_control.baud, 2400u);
            EXPECT_EQ(ln_control.user_timelimit, 45);
            EXPECT_EQ(ln_control.user_ansi, 1);
            if (change) {
                ln_control.user_timelimit = 44;
                ln_control.user_ansi = 0;
            }
            EXPECT_EQ(samples::exit_level(10), 10);
            EXPECT_EQ(dir.get("DOOR.SYS"), change ? c.changed : c.file);
        }
    }
}

}  // namespace

namespace {

// A 476-byte EXITINFO.BBS naming ZAPHOD, or nobody.
std::string exitinfo_naming(const char* name) {
    std::string exitinfo(476, '\0');
    exitinfo[241] = static_cast<char>(std::strlen(name));
    exitinfo.replace(242, std::strlen(name), name);
    return exitinfo;
}

}  // namespace

// The BBS may replace or rewrite the drop file while the call runs (a
// second login on the node, a sysop's editor): its file is then the newer
// word, so nothing of the call is written back over it, in either file,
// and the sysop is told which file changed.
TEST(WriteBack, ADropFileTheBbsChangedDuringTheCallIsKept) {
    enum class How { Replaced, Rewritten, Touched, Removed };
    struct Case {
        const char* name;
        How how;
        const char* why;
    };
    const Case cases[] = {
        {"DOOR.SYS", How::Replaced, "another file stands in its place now"},
        {"DOOR.SYS", How::Rewritten, "it was rewritten"},
        {"DOOR.SYS", How::Touched, "it was rewritten"},
        {"DOOR.SYS", How::Removed, "it is gone"},
        {"EXITINFO.BBS", How::Replaced, "another file stands in its place now"},
        {"EXITINFO.BBS", How::Rewritten, "it was rewritten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.why);
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", samples::door_sys());
        dir.put("EXITINFO.BBS", exitinfo_naming("ZAPHOD"));
        samples::start_in(dir);
        const std::string bbs =
            std::string(c.name) == "DOOR.SYS" ? samples::door_sys("COM2:") : exitinfo_naming("ARTHUR");
        const std::string other_name = std::string(c.name) == "DOOR.SYS" ? "EXITINFO.BBS" : "DOOR.SYS";
        const std::string other = dir.get(other_name);
        switch (c.how) {
        case How::Replaced:
            dir.put("new", bbs);
            std::filesystem::rename(dir.at("new"), dir.at(c.name));
            break;
        case How::Rewritten: testutil::write_file(dir.at(c.name), bbs + "\r\n"); break;
        case How::Touched: dir.set_age(c.name, 7); break;
        case How::Removed: std::filesystem::remove(dir.at(c.name)); break;
        }
        const std::string left = dir.get(c.name);
        ln_control.user_timelimit = 5;
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_EQ(dir.get(c.name), left);
        EXPECT_EQ(dir.has(c.name), c.how != How::Removed);
        EXPECT_EQ(dir.get(other_name), other) << "nothing of the call written back";
        EXPECT_EQ(lintel::last_problem(), dir.path + "/" + c.name + ": changed by the BBS during the call (" + c.why +
                                              "); its file kept, the caller's details not written back");
    }
}

// A junk name in EXITINFO.BBS is EXITINFO.BBS's fault: a valid DOOR.SYS
// beside it still starts the call, with its own caller, and the report
// names the file that is wrong. Nothing is written into the junk file.
TEST(ExitinfoBbs, NamingNobodyIsIgnoredForTheTextFile) {
    for (const char* junk : {"", "     ", "\t"}) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", samples::door_sys());
        dir.put("EXITINFO.BBS", exitinfo_naming(junk));
        samples::start_in(dir);
        EXPECT_STREQ(ln_control.user_name, "Zaphod Beeblebrox");
        EXPECT_EQ(ln_control.ln_extended_info, 0);
        EXPECT_EQ(ln_control.ln_info_type, LN_DOORSYS);
        EXPECT_EQ(lintel::last_problem(), dir.path +
                                              "/EXITINFO.BBS: no caller's name in it; ignored, the details of "
                                              "DOOR.SYS used, EXITINFO.BBS not written back");
        ln_control.user_timelimit = 5;
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_EQ(dir.get("EXITINFO.BBS"), exitinfo_naming(junk));
        EXPECT_NE(dir.get("DOOR.SYS").find("\r\n5\r\n"), std::string::npos) << dir.get("DOOR.SYS");
    }
}
