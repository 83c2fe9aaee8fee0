// SPDX-License-Identifier: MIT
// EXITINFO.BBS: the three size classes, where each field sits, what comes
// back when the call ends, and records that do not keep to their layout.
#include <gtest/gtest.h>

#include <string>

#include "dropfile_samples.h"
#include "fake_platform.h"
#include "internal.h"
#include "test_util.h"

using lintel::FakePlatform;
using samples::NodeDir;

namespace {

// A record whose every byte is 1 to 5: valid lengths for every string
// slot, non-zero characters, and a different value next door, so a field
// read or written at the wrong offset shows.
std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 5 + 1);
    return out;
}

void put16(std::string& image, size_t at, uint16_t v) {
    image[at] = static_cast<char>(v & 0xFF);
    image[at + 1] = static_cast<char>(v >> 8);
}

void put_pstr(std::string& image, size_t at, const std::string& text) {
    image[at] = static_cast<char>(text.size());
    image.replace(at + 1, text.size(), text);
}

// A DORINFO1.DEF call (38400 bps) with this EXITINFO.BBS beside it.
void start_with(const NodeDir& dir, const std::string& record, const std::string& name = "EXITINFO.BBS") {
    dir.put("DORINFO1.DEF", samples::dorinfo());
    dir.put(name, record);
    samples::start_in(dir);
}

TEST(ExitinfoSize, DecidesTheKind) {
    struct Case {
        size_t size;
        int8_t kind;
    };
    const Case cases[] = {{451, LN_DORINFO},       {452, LN_EXITINFO},       {476, LN_EXITINFO},
                          {477, LN_EXITINFO_MENU}, {1492, LN_EXITINFO_MENU}, {1493, LN_EXITINFO_EXT},
                          {1600, LN_EXITINFO_EXT}, {0, LN_DORINFO}};
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        start_with(dir, pattern(c.size));
        EXPECT_EQ(ln_control.ln_info_type, c.kind) << c.size << " bytes";
        EXPECT_EQ(ln_control.ln_extended_info, c.kind != LN_DORINFO) << c.size;
        EXPECT_EQ(ln_control.ln_ra_info, c.kind == LN_EXITINFO_EXT) << c.size;
        // Not read: the text file's values stand.
        if (c.kind == LN_DORINFO) {
            EXPECT_STREQ(ln_control.user_name, "Zaphod Beeblebrox");
        }
    }
}

TEST(ExitinfoRoundTrip, UnchangedRecordsComeBackWithTheirTails) {
    struct Case {
        size_t size;
        size_t written;  // the record's own length
    };
    const Case cases[] = {{452, 476}, {476, 476}, {500, 644}, {644, 644}, {700, 644}, {1493, 1493}, {2000, 1493}};
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        const std::string before = pattern(c.size);
        start_with(dir, before);
        EXPECT_EQ(samples::exit_level(10), 10);
        // Short records grow to their length with zero bytes; a longer file
        // keeps the bytes after the record.
        std::string expected = before;
        if (expected.size() < c.written) expected.resize(c.written, '\0');
        EXPECT_EQ(dir.get("EXITINFO.BBS"), expected) << c.size << " bytes";
        EXPECT_EQ(dir.get("DORINFO1.DEF"), samples::dorinfo()) << "never written back";
    }
}

// A call whose time changed and whose caller was locked out changes those
// two fields' bytes and nothing else, in every size: a slot whose length
// byte is above its maximum (read as empty) keeps it.
TEST(ExitinfoRoundTrip, TimeAndLockOutChangeOnlyTheirBytes) {
    for (size_t size : {476, 644, 1493}) {
        FakePlatform fp;
        NodeDir dir;
        std::string before = pattern(size);
        before[277] = 26;                                              // the location, one above its 25
        if (size == 1493) before[476 + 489] = static_cast<char>(200);  // the extension's comment
        start_with(dir, before);
        ln_control.user_timelimit = 47;
        ln_control.user_security = 0;
        EXPECT_EQ(samples::exit_level(2), 2);
        std::string expected = before;
        put16(expected, 435, 47);
        put16(expected, 373, 0);
        EXPECT_EQ(dir.get("EXITINFO.BBS"), expected) << size << " bytes";
    }
}

TEST(ExitinfoFields, SitWhereTheRecordSaysBothWays) {
    FakePlatform fp;
    NodeDir dir;
    std::string r(1493, '\0');
    put16(r, 0, 2400);
    r[2] = '\x40', r[3] = '\xE2', r[4] = '\x01';  // 123456 calls
    put_pstr(r, 6, "Ford Prefect");
    put_pstr(r, 241, "ARTHUR DENT");  // taken as it is, not capitalised
    r[360] = 0x0A;                    // ANSI and may clear
    r[392] = 0x02;                    // AVATAR
    put16(r, 373, 250);
    put16(r, 435, 77);
    put16(r, 445, 99);
    put_pstr(r, 400, "04:30");
    put_pstr(r, 453, "12:00");
    put_pstr(r, 459, "towel");
    r[475] = 1;
    put_pstr(r, 476 + 2 + 3 * 9, "MAIN");
    r[476 + 452] = 4;
    put_pstr(r, 476 + 453, "Zaphod");
    put_pstr(r, 476 + 489, "Two heads");
    r[476 + 707] = 1;
    put_pstr(r, 476 + 873, "Mystic");
    r[1492] = '\x7E';  // the last uninterpreted byte
    start_with(dir, r);

    const ln_control_t& c = ln_control;
    EXPECT_EQ(c.baud, 2400u);  // replaces the text file's 38400
    EXPECT_EQ(c.system_calls, 123456);
    EXPECT_STREQ(c.system_last_caller, "Ford Prefect");
    EXPECT_STREQ(c.user_name, "ARTHUR DENT");
    EXPECT_NE(c.user_ansi, 0);
    EXPECT_NE(c.user_avatar, 0);
    EXPECT_EQ(c.user_security, 250);
    EXPECT_EQ(c.user_timelimit, 77);
    EXPECT_EQ(c.user_num, 99);
    EXPECT_STREQ(c.event_starttime, "04:30");
    EXPECT_STREQ(c.user_timeofcreation, "12:00");
    EXPECT_STREQ(c.user_logonpassword, "towel");
    EXPECT_EQ(c.user_wantchat, 1);
    EXPECT_STREQ(c.user_menustack[3], "MAIN");
    EXPECT_EQ(c.user_menustackpointer, 4);
    EXPECT_STREQ(c.user_handle, "Zaphod");
    EXPECT_STREQ(c.user_comment, "Two heads");
    EXPECT_EQ(c.sysop_next, 1);
    EXPECT_STREQ(c.user_emsi_software, "Mystic");

    // What the call changed goes back; the speed is only ever read, and the
    // ANSI switch is not folded back into the attribute byte.
    ln_control.user_timelimit = 12;
    ln_control.user_security = 0;
    ln_control.user_ansi = 0;
    ln_control.baud = 9600;
    std::strcpy(ln_control.user_comment, "Hoopy");
    std::strcpy(ln_control.user_menustack[3], "GAMES");
    EXPECT_EQ(samples::exit_level(3), 3);
    std::string expected = r;
    put16(expected, 435, 12);
    put16(expected, 373, 0);
    put_pstr(expected, 476 + 489, "Hoopy");
    put_pstr(expected, 476 + 2 + 3 * 9, "GAMES");
    EXPECT_EQ(dir.get("EXITINFO.BBS"), expected);
}

TEST(ExitinfoFields, SlotsThatBreakTheLayoutStayInside) {
    // A text longer than its slot is read as empty, and keeps its bytes
    // when the call leaves it alone.
    {
        FakePlatform fp;
        NodeDir dir;
        std::string r = pattern(476);
        r[277] = 26;
        start_with(dir, r);
        EXPECT_STREQ(ln_control.user_location, "");
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_EQ(dir.get("EXITINFO.BBS"), r);
    }
    // Menu counts outside 0 to 20 are held to the record's 20 slots, on
    // reading and on writing.
    struct Case {
        uint8_t count_byte;
        int read_as;
        int program_sets;
        uint8_t written;
    };
    // A count the door leaves alone stays as the file had it.
    const Case cases[] = {{25, 20, 60, 20}, {0xFD, 0, -7, 0}, {20, 20, 49, 20}, {3, 3, 3, 3}, {25, 20, 20, 25}};
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        std::string r = pattern(644);
        r[454] = static_cast<char>(c.count_byte);
        put_pstr(r, 635, "CURRENT");
        start_with(dir, r);
        EXPECT_EQ(ln_control.user_menustackpointer, c.read_as) << int(c.count_byte);
        EXPECT_STREQ(ln_control.user_menustack[c.read_as], "CURRENT");
        ln_control.user_menustackpointer = static_cast<int8_t>(c.program_sets);
        EXPECT_EQ(samples::exit_level(10), 10);
        const std::string after = dir.get("EXITINFO.BBS");
        ASSERT_EQ(after.size(), 644u);
        EXPECT_EQ(static_cast<uint8_t>(after[454]), c.written) << c.program_sets;
    }
}

TEST(ExitinfoSpeed, SixteenBitsDoNotCutAFastCall) {
    struct Case {
        std::string text_speed;
        uint16_t record_speed;
        uint32_t baud;
    };
    const Case cases[] = {
        {"115200", 49664, 115200},  // the record holds 115200 cut to 16 bits
        {"115200", 2400, 2400},     // a different speed: the record's
        {"38400", 38400, 38400},
        {"38400", 0, 0},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        std::string r = pattern(476);
        put16(r, 0, c.record_speed);
        dir.put("DORINFO1.DEF", samples::dorinfo("ZAPHOD", "COM2", c.text_speed));
        dir.put("EXITINFO.BBS", r);
        samples::start_in(dir);
        EXPECT_EQ(ln_control.baud, c.baud) << c.text_speed << " / " << c.record_speed;
    }
}

TEST(ExitinfoNames, WrittenBackUnderTheNameRead) {
    FakePlatform fp;
    NodeDir dir;
    start_with(dir, pattern(452), "exitinfo.bbs");
    EXPECT_EQ(ln_control.ln_info_type, LN_EXITINFO);
    EXPECT_EQ(samples::exit_level(10), 10);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"DORINFO1.DEF", "exitinfo.bbs"}));
    EXPECT_EQ(dir.get("exitinfo.bbs").size(), 476u);
}

}  // namespace
