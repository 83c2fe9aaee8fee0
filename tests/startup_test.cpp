// SPDX-License-Identifier: MIT
// Door start-up: the critical errors, where the drop file is looked for,
// the defaults around it, the screen, the caller's line and implicit start.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "dropfile_samples.h"
#include "fake_platform.h"
#include "internal.h"
#include "report.h"
#include "test_util.h"

using lintel::FakePlatform;
using samples::NodeDir;

namespace {

// ln_init run to its end or to a program exit: the level (-1 when it
// returned) and what it wrote to standard output.
struct Outcome {
    // No case expects -1 from an exit, so it cannot be confused with level 0, which the critical
    // errors give.
    int level = -1;
    std::string stdout_text;
};

// A program exit under the fake platform arrives here as an ExitCalled exception. Catching it
// before the capture is read means standard output is restored on both paths, so the next case can
// start a capture of its own.
Outcome start_capturing(const NodeDir& dir) {
    Outcome out;
    testing::internal::CaptureStdout();
    try {
        samples::start_in(dir);
    } catch (const lintel::ExitCalled& e) {
        out.level = e.level;
    }
    out.stdout_text = testing::internal::GetCapturedStdout();
    return out;
}

// At namespace scope because the hook is a plain function with no arguments. Each case sets it
// back to zero before start-up.
int hook_calls = 0;
void count_hook() { ++hook_calls; }

TEST(StartupFailure, CriticalErrorsEndWithLevelZero) {
    struct Case {
        const char* label;
        std::string door_sys;  // empty: no drop file at all
        bool driver;
        std::string message;
        bool screen_prepared;
    };
    const Case cases[] = {
        {"no drop file", "", true, "Critical Error [Lintel]: Door information file missing.\n\n", false},
        {"short drop file", samples::lines({"COM1:", "38400", "8"}), true,
         "Critical Error [Lintel]: Invalid door caller information file\n\n", false},
        {"no line", samples::door_sys("COM1:", "2400"), false,
         "Critical Error [Lintel]: Fossil driver not installed.\n\n", true},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        if (!c.door_sys.empty()) dir.put("DOOR.SYS", c.door_sys);
        fp.serial.init_ok = c.driver;
        hook_calls = 0;
        ln_control.ln_before_exit = count_hook;
        // A 15-character marker at the top left. Whether it is still there afterwards tells if
        // start-up reached the screen.
        txt::cputs("left by the BBS");
        const Outcome out = start_capturing(dir);
        EXPECT_EQ(out.level, 0) << c.label;
        EXPECT_EQ(out.stdout_text, c.message) << c.label;
        // The sysop's half: the reason, what led to it and the command line.
        const std::string reason = c.message.substr(25, c.message.size() - 27);
        const std::string problem = lintel::last_problem();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The reason is the message without the 25 characters of "Critical Error [Lintel]: "
        // and the two closing newlines, hence 27 off the size; the first case leaves "Door
        // information file missing.".
        EXPECT_EQ(problem.rfind(reason, 0), 0u) << c.label << ": " << problem;
        // A failure over the drop file has to name the directory that was searched, while one over
        // the port has to mention the line instead.
        EXPECT_NE(problem.find(c.screen_prepared ? "the caller's line" : dir.path), std::string::npos)
            << c.label << ": " << problem;
        EXPECT_NE(problem.find("command line: \""), std::string::npos) << c.label << ": " << problem;
        // The door's own exit hook does not run on a critical error.
        EXPECT_EQ(hook_calls, 0) << c.label;
        // The first two come before the screen is touched, the driver's after.
        EXPECT_EQ(testutil::row_text(1, 1, 15) == "left by the BBS", !c.screen_prepared) << c.label;
        EXPECT_EQ(lintel::status_line, c.screen_prepared ? 1 : 0) << c.label;
        const std::vector<std::string> calls =
            c.screen_prepared ? std::vector<std::string>{"init 0"} : std::vector<std::string>{};
        // Without a driver the port is tried once and start-up ends there, so no rate call
        // follows.
        EXPECT_EQ(fp.serial.calls, calls) << c.label;
        if (!c.door_sys.empty()) {
            EXPECT_EQ(dir.get("DOOR.SYS"), c.door_sys) << "nothing written back";
        }
    }
}

TEST(StartupDirectory, FirstOfInfoPathDefaultPathAndCurrentDirectory) {
    NodeDir dir;
    dir.put("DOOR.SYS", samples::door_sys("COM0:"));
    // A directory name of exactly 59 characters is used whole.
    std::string long_dir = dir.path + "/";
    // Pads the path to exactly 59 characters: a base of 21, slash included, gets 38 more. The base
    // must not be longer than 59, or the unsigned subtraction would wrap.
    long_dir += std::string(59 - long_dir.size(), 'n');
    std::filesystem::create_directory(long_dir);
    testutil::write_file(long_dir + "/DOOR.SYS", samples::door_sys("COM0:"));

    struct Case {
        std::string info_path, default_path, cwd;
        std::string ipath, default_after;
    };
    // The rows with "/" as current directory make the lookup depend on the configured paths. An
    // empty default path takes over the directory that was used, while one already set, like
    // "/elsewhere", is left alone even when info_path wins.
    const Case cases[] = {
        {dir.path, "", "/", dir.path, dir.path},
        {dir.path + "/", "", "/", dir.path + "/", dir.path + "/"},
        {"", dir.path, "/", dir.path, dir.path},
        {"", "", dir.path, "./", "./"},
        {dir.path, "/elsewhere", "/", dir.path, "/elsewhere"},
        {long_dir, "", "/", long_dir, long_dir},
    };
    const auto original = std::filesystem::current_path();
    for (const Case& c : cases) {
        FakePlatform fp;
        std::filesystem::current_path(c.cwd);
        std::strcpy(ln_control.info_path, c.info_path.c_str());
        std::strcpy(lintel::default_path, c.default_path.c_str());
        ln_control.ln_nocopyright = 1;
        // Called directly, since the directory settings are what each case varies.
        ln_init();
        // Put back at once, so that later cases and the removal of the sample directories do not
        // run from a changed directory.
        std::filesystem::current_path(original);
        EXPECT_EQ(ln_control.ln_info_type, LN_DOORSYS) << c.info_path;
        EXPECT_STREQ(lintel::ipath, c.ipath.c_str());
        EXPECT_STREQ(lintel::default_path, c.default_after.c_str());
    }
}

TEST(StartupSwitch, NoDropFileKeepsTheProgramsValues) {
    for (uint32_t baud : {0u, 2400u}) {
        FakePlatform fp;
        NodeDir empty;
        std::strcpy(ln_control.user_name, "Sysop");
        ln_control.user_screen_length = 50;
        ln_control.ln_extended_info = 1;
        // With this bit set a missing drop file no longer ends the program; the same situation
        // without it is the first critical error above.
        ln_control.ln_disable = 0x01;
        // With no file to describe the caller, the program's own speed decides: 0 means a local
        // session with the port untouched, 2400 opens the first port and sets that rate.
        ln_control.baud = baud;
        const Outcome out = start_capturing(empty);
        EXPECT_EQ(out.level, -1);
        EXPECT_EQ(out.stdout_text, "");
        EXPECT_EQ(ln_control.ln_info_type, LN_NO_DROPFILE);
        // The field is a signed byte, so the stored -1 reads as 255 when taken as unsigned.
        EXPECT_EQ(static_cast<uint8_t>(ln_control.ln_info_type), 255);
        EXPECT_STREQ(ln_control.user_name, "Sysop");
        EXPECT_EQ(ln_control.user_screen_length, 23);  // the default stored before the drop file
        EXPECT_EQ(ln_control.ln_extended_info, 1);
        const std::vector<std::string> expected =
            baud ? std::vector<std::string>{"init 0", "rate 2400"} : std::vector<std::string>{};
        EXPECT_EQ(fp.serial.calls, expected);
    }
}

TEST(StartupLine, OpenedOnlyForARemoteCallAndSetOnlyToTableSpeeds) {
    struct Case {
        std::string com, baud;
        bool driver;
        std::vector<std::string> calls;
    };
    // The port number in the file is one higher than the index passed to init, so COM2: gives
    // "init 1". For 14400, 57600 and 115200 the port is opened but no rate call is made.
    const Case cases[] = {
        {"COM0:", "38400", false, {}},  // local: a missing line goes unnoticed
        {"COM1:", "300", true, {"init 0", "rate 300"}},
        {"COM2:", "2400", true, {"init 1", "rate 2400"}},
        {"COM1:", "38400", true, {"init 0", "rate 38400"}},
        {"COM1:", "14400", true, {"init 0"}},
        {"COM1:", "57600", true, {"init 0"}},
        {"COM1:", "115200", true, {"init 0"}},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", samples::door_sys(c.com, c.baud));
        fp.serial.init_ok = c.driver;
        // Not captured here: an unexpected exit would leave the test as an exception and fail it.
        samples::start_in(dir);
        EXPECT_EQ(fp.serial.calls, c.calls) << c.com << " " << c.baud;
    }
}

TEST(StartupDefaults, StoredBeforeAndAfterTheDropFile) {
    struct Case {
        std::string door_sys;
        int screen_length;
    };
    // The long form of the file carries a screen length and gives 24; the short form has none, so
    // the default of 23 stays.
    const Case cases[] = {{samples::door_sys("COM0:"), 24}, {samples::door_sys_short("0"), 23}};
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", c.door_sys);
        ln_control_t& k = ln_control;
        // These values all differ from the ones expected below, so a check can pass only if
        // start-up overwrote them.
        k.ln_inactivity = 5;
        k.key_chat = 0x1234;
        k.ln_status_on = 0;
        k.user_screen_length = 99;
        k.user_numpages = 9;
        k.user_ansi = 0;
        k.ln_clear_on_exit = 0;
        samples::start_in(dir);
        EXPECT_EQ(k.user_screen_length, c.screen_length);  // 23 unless the file has one
        EXPECT_EQ(k.user_numpages, 0);
        EXPECT_EQ(k.user_ansi, 1);
        EXPECT_EQ(k.ln_inactivity, 200);
        EXPECT_EQ(k.key_chat, 0x2E00);
        EXPECT_EQ(k.ln_status_on, 1);
        EXPECT_EQ(k.ln_clear_on_exit, 1);
        EXPECT_EQ(k.user_attribute, 6);
        EXPECT_STREQ(k.ln_no_time, "Sorry, you have used up your time for today...\n\r\n\r");
    }
}

TEST(StartupOnce, ASecondCallChangesNothing) {
    FakePlatform fp;
    NodeDir dir;
    dir.put("DOOR.SYS", samples::door_sys());
    samples::start_in(dir);
    std::strcpy(ln_control.user_name, "Changed");
    ln_control.ln_inactivity = 7;
    // A different kind of file is put in place, so reading it again would show in the name or the
    // type.
    dir.put("DOOR.SYS", samples::door_sys_short());
    // A copy, taken before the second call, so that opening the line again would show as a
    // difference.
    const auto calls = fp.serial.calls;
    ln_init();
    EXPECT_STREQ(ln_control.user_name, "Changed");
    EXPECT_EQ(ln_control.ln_inactivity, 7);
    EXPECT_EQ(ln_control.ln_info_type, LN_DOORSYS);
    EXPECT_EQ(fp.serial.calls, calls);
}

// Each operation is the first call made on a fresh platform, with no ln_init before it, and must
// leave the kit started with the drop file read and the line opened.
TEST(StartupImplicit, OperationsStartTheKitThemselves) {
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"ln_disp", [] { ln_disp("x", 1, 1); }},
        {"ln_putch", [] { ln_putch('x'); }},
        {"ln_get_key", [] { ln_get_key(0); }},
        {"ln_clear_keybuffer", [] { ln_clear_keybuffer(); }},
        {"ln_clr_scr", [] { ln_clr_scr(); }},
        {"ln_send_file", [] { ln_send_file("NO-SUCH-FILE"); }},
        {"ln_input_str",
         [] {
             char buffer[8];
             ln_input_str(buffer, 5, 32, 127);
         }},
    };
    for (const auto& [name, operation] : operations) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", samples::door_sys());
        // A waiting Enter gives the operations that read keys, such as ln_input_str, something to
        // finish on.
        fp.serial.push("\r");
        std::strcpy(ln_control.info_path, dir.path.c_str());
        ln_control.ln_nocopyright = 1;
        operation();
        EXPECT_EQ(lintel::inited, 1) << name;
        EXPECT_STREQ(ln_control.user_name, "Zaphod Beeblebrox") << name;
        // Only the first call is compared, because the operation itself may add others after
        // start-up.
        EXPECT_EQ(fp.serial.calls.front(), "init 0") << name;
    }
}

TEST(StartupScreen, DoorWindowStatusLineAndBanner) {
    for (int8_t nocopyright : {1, 0}) {
        FakePlatform fp;
        NodeDir dir;
        dir.put("DOOR.SYS", samples::door_sys());
        txt::cputs("left by the BBS");
        std::strcpy(ln_control.info_path, dir.path.c_str());
        ln_control.ln_nocopyright = nocopyright;
        ln_init();
        txt::TextInfo info{};
        txt::gettextinfo(&info);
        EXPECT_EQ(info.wintop, 1);
        // The door's window stops at row 23, which keeps rows 24 and 25 for the status line.
        EXPECT_EQ(info.winbottom, 23);
        EXPECT_EQ(info.winleft, 1);
        EXPECT_EQ(info.winright, 80);
        EXPECT_EQ(lintel::status_line, 1);
        const std::string banner(lintel::kBanner);
        if (nocopyright) {
            // A blank row shows that the earlier text was cleared, and the cursor must be back at
            // the top left.
            EXPECT_EQ(testutil::row_text(1), std::string(80, ' '));
            EXPECT_EQ(info.curx, 1);
            EXPECT_EQ(info.cury, 1);
            EXPECT_EQ(fp.serial.sent.find(banner), std::string::npos);
        } else {
            EXPECT_EQ(testutil::row_text(1, 1, static_cast<int>(banner.size())), banner);
            // The banner goes to the caller as well as to the local screen.
            EXPECT_NE(fp.serial.sent.find(banner), std::string::npos);
        }
        // Hang-up and termination signals are caught, so the call ends cleanly.
        struct sigaction sa {};
        // With a null new action the call only reads the current handler and changes nothing.
        sigaction(SIGHUP, nullptr, &sa);
        EXPECT_NE(sa.sa_handler, SIG_DFL);
    }
}

}  // namespace
