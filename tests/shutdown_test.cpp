// SPDX-License-Identifier: MIT
// Door shutdown: the order of its steps, hanging up only when asked and
// only on a remote call, the screen at the end, ln_noexit, and the caller's
// changes reaching the BBS in every format written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dropfile_samples.h"
#include "fake_platform.h"
#include "internal.h"
#include "test_util.h"

using lintel::FakePlatform;
using samples::NodeDir;

namespace {

// What the hook saw when ln_exit called it.
struct HookView {
    bool called = false;
    std::string drop_file;
    std::vector<std::string> line_calls;
};
// observing_hook takes no arguments, so it reaches the running test through these globals. The
// pointers refer to objects local to one pass of the loop, so each pass must set them again before
// it exits the door.
HookView hook_view;
const NodeDir* hook_dir = nullptr;
lintel::FakeSerial* hook_serial = nullptr;

void observing_hook() {
    hook_view.called = true;
    // Reads the file at the moment of the call. Comparing this copy with the bytes put there at
    // the start shows whether the write-back had already happened.
    hook_view.drop_file = hook_dir->get("CHAIN.TXT");
    hook_view.line_calls = hook_serial->calls;
}

TEST(Shutdown, HookFirstThenDropFileThenLine) {
    struct Case {
        std::string speed;
        int8_t term_call;
        std::vector<std::string> line_calls;  // after start-up's
    };
    // Both remote cases release the line with "deinit"; "dtr" comes before it when term_call is 1.
    const Case cases[] = {
        {"38400", 1, {"dtr", "deinit"}},
        {"38400", 0, {"deinit"}},
        {"KB", 1, {}},  // a local call: no line at all, even when asked to hang up
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        const std::string before = samples::chain_txt("    5400.00", c.speed);
        dir.put("CHAIN.TXT", before);
        samples::start_in(dir);
        // Start-up may already have recorded calls on the line, so their number is kept and the
        // check below looks at what follows them.
        const size_t startup_calls = fp.serial.calls.size();
        hook_view = {};
        hook_dir = &dir;
        hook_serial = &fp.serial;
        ln_control.ln_before_exit = observing_hook;
        // The file starts with 5400.00 seconds, which is 90 minutes. Raising the limit to 100
        // minutes must write 6000.00, a value that cannot be left over from the start.
        ln_control.user_timelimit = 100;
        const int flushes = fp.serial.flush_count;

        EXPECT_EQ(samples::exit_level(2, c.term_call), 2);
        EXPECT_TRUE(hook_view.called);
        EXPECT_EQ(hook_view.drop_file, before) << "the hook runs before the write-back";
        EXPECT_EQ(hook_view.line_calls.size(), startup_calls);
        EXPECT_NE(dir.get("CHAIN.TXT").find("    6000.00"), std::string::npos);
        const std::vector<std::string> after(fp.serial.calls.begin() + static_cast<long>(startup_calls),
                                             fp.serial.calls.end());
        EXPECT_EQ(after, c.line_calls) << c.speed << " term " << int(c.term_call);
        // A local call has no line to flush, so the flush count is compared for remote calls
        // alone.
        if (!c.line_calls.empty()) {
            EXPECT_GT(fp.serial.flush_count, flushes) << "the last bytes leave before the line drops";
        }
    }
}

TEST(Shutdown, ScreenAtTheEnd) {
    for (int8_t clear : {1, 0}) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", samples::door_sys("COM0:"));
        samples::start_in(dir);
        ln_control.ln_clear_on_exit = clear;
        ln_printf("Thanks for playing");
        ln_set_attrib(0x1E);
        // Taken before the exit, since with clear at 0 this row must come through unchanged.
        const std::string status_row = testutil::row_text(24);
        EXPECT_EQ(samples::exit_level(10), 10);
        txt::TextInfo info{};
        txt::gettextinfo(&info);
        // The full window and attribute 0x07 are expected whether or not the screen is cleared,
        // although 0x1E was set just before.
        EXPECT_EQ(info.winbottom, 25);
        EXPECT_EQ(info.attribute, 0x07);
        if (clear) {
            EXPECT_EQ(testutil::row_text(1), std::string(80, ' '));
            EXPECT_EQ(testutil::row_text(24), std::string(80, ' '));
        } else {
            EXPECT_EQ(testutil::row_text(1, 1, 18), "Thanks for playing");
            EXPECT_EQ(testutil::row_text(24), status_row);
        }
    }
}

TEST(Shutdown, NoexitReturnsWithTheLineReleasedAndTheScreenAsItWas) {
    FakePlatform fp;
    NodeDir dir;
    dir.put("DOOR.SYS", samples::door_sys());
    samples::start_in(dir);
    ln_control.ln_noexit = 1;
    ln_printf("Still here");
    ln_control.user_timelimit = 5;
    // The snapshot follows the printing, so equality afterwards means that the exit neither
    // cleared the text nor reset window or colour, unlike a normal exit.
    const txt::Screen screen_before = txt::screen();
    EXPECT_EQ(samples::exit_level(10, 1), -1);
    EXPECT_TRUE(txt::screen() == screen_before);
    EXPECT_EQ(fp.serial.calls.back(), "deinit");
    EXPECT_TRUE(fp.exit.levels.empty());
    // Matching the line ends and the GR line after it ties the 5 to one whole line; a 45 or a 5
    // elsewhere in the file would not match.
    EXPECT_NE(dir.get("DOOR.SYS").find("\r\n5\r\nGR\r\n"), std::string::npos);
}

TEST(Shutdown, TimeAndSecurityReachTheBbsInEveryFormatWrittenBack) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        bool carries_security;
    };
    std::string exitinfo476(476, '\0'), exitinfo644(644, '\0'), exitinfo1493(1493, '\0');
    // Seven bytes replace seven, a length byte of 6 and six letters, so each record keeps its
    // size.
    for (std::string* record : {&exitinfo476, &exitinfo644, &exitinfo1493})
        record->replace(241, 7,
                        "\x06"
                        "ZAPHOD");
    const Case cases[] = {
        {"CHAIN.TXT", {{"CHAIN.TXT", samples::chain_txt()}}, true},
        {"SFDOORS.DAT", {{"SFDOORS.DAT", samples::sfdoors_dat()}}, true},
        {"DOOR.SYS", {{"DOOR.SYS", samples::door_sys()}}, true},
        {"short DOOR.SYS", {{"DOOR.SYS", samples::door_sys_short()}}, false},
        {"EXITINFO 476", {{"DORINFO1.DEF", samples::dorinfo()}, {"EXITINFO.BBS", exitinfo476}}, true},
        {"EXITINFO 644", {{"DORINFO1.DEF", samples::dorinfo()}, {"EXITINFO.BBS", exitinfo644}}, true},
        {"EXITINFO 1493", {{"DORINFO1.DEF", samples::dorinfo()}, {"EXITINFO.BBS", exitinfo1493}}, true},
    };
    for (const Case& c : cases) {
        // Declared outside the inner block so that the files written by the first door are still
        // there for the second.
        NodeDir dir;
        for (const auto& [name, bytes] : c.files) dir.put(name, bytes);
        {
            FakePlatform fp;
            ln_control.ln_disable = 0x04;  // an EXITINFO of zeros has no time left
            samples::start_in(dir);
            ln_control.user_timelimit = 47;  // the sysop gave more time
            ln_control.user_security = 0;    // and then locked the caller out
            EXPECT_EQ(samples::exit_level(2, 1), 2);
        }
        // The first platform is gone by now. Starting again from the same directory checks writer
        // and reader together, format by format.
        FakePlatform fp;
        ln_control.ln_disable = 0x04;
        samples::start_in(dir);
        EXPECT_EQ(ln_control.user_timelimit, 47) << c.label;
        if (c.carries_security) {
            EXPECT_EQ(ln_control.user_security, 0) << c.label;
        }
    }
}

TEST(Shutdown, FilesThatAreNotWrittenBackStayAsTheyWere) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string changed;  // the one file that may change
    };
    const Case cases[] = {
        {{{"DORINFO1.DEF", samples::dorinfo()}}, ""},
        {{{"DORINFO1.DEF", samples::dorinfo()}, {"EXITINFO.BBS", std::string(476, '\x01')}}, "EXITINFO.BBS"},
        {{{"CALLINFO.BBS", samples::callinfo_bbs()}}, ""},
        {{{"DOOR32.SYS", samples::door32_sys(0, 0, "0")}}, ""},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        for (const auto& [name, bytes] : c.files) dir.put(name, bytes);
        ln_control.ln_disable = 0x04;
        samples::start_in(dir);
        // A changed limit makes a write-back visible; rewriting the same value could leave
        // identical bytes.
        ln_control.user_timelimit = 1;
        EXPECT_EQ(samples::exit_level(10), 10);
        for (const auto& [name, bytes] : c.files) {
            // Works in both directions: the file named in changed must differ and its neighbours
            // must not. With an empty name, no file may differ.
            EXPECT_EQ(dir.get(name) != bytes, name == c.changed) << name;
        }
        EXPECT_EQ(dir.names().size(), c.files.size()) << "nothing created";
    }
}

TEST(Shutdown, NothingIsCreatedWithoutADropFile) {
    FakePlatform fp;
    NodeDir dir;
    const auto original = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back below. The check in
    // between is an EXPECT, which does not return on failure, so the restoring line is still
    // reached.
    std::filesystem::current_path(dir.path);
    ln_control.ln_disable = 0x01;
    ln_control.ln_extended_info = 1;  // asks for an EXITINFO.BBS that is not there
    ln_control.ln_nocopyright = 1;
    ln_init();
    // Set by hand after ln_init, so the exit runs with a drop file type chosen but no such file in
    // the directory.
    ln_control.ln_info_type = LN_EXITINFO;
    EXPECT_EQ(samples::exit_level(10), 10);
    std::filesystem::current_path(original);
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
