// SPDX-License-Identifier: MIT
// Running a program mid-call and the sysop's shell key: the door comes back
// exactly as it was, pending input is dropped, and the result says whether
// the command ran and succeeded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "fake_platform.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::make_temp_dir;
using testutil::read_file;

namespace {

// A remote caller with an hour left, and a door screen worth restoring:
// text on every row (the status rows too), window 1-23, colour and cursor
// in the middle of the window.
void start_door(FakePlatform& fp) {
    ln_control.user_timelimit = 60;
    fp.start_remote(38400, true, false);
    txt::window(1, 1, 80, 25);
    for (int y = 1; y <= 25; ++y) {
        txt::gotoxy(1, y);
        txt::textattr(0x10 + y % 8);
        txt::cprintf("row %02d %s", y, std::string(60, static_cast<char>('a' + y % 26)).c_str());
    }
    txt::window(1, 1, 80, 23);
    txt::textattr(0x1E);
    txt::gotoxy(17, 9);
    fp.serial.take();
}

// Environment variables set for one test and put back afterwards.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        had_ = value != nullptr;
        if (had_) old_ = value;
    }
    ~EnvGuard() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    void set(const char* value) {
        if (value) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(Spawn, ResultFollowsTheCommand) {
    const std::string dir = make_temp_dir();
    const std::string mark = dir + "/ran";
    // 123 characters exactly: still run. One more: refused.
    auto padded = [&](size_t length) {
        std::string command = "touch " + mark + ";";
        command += std::string(length - command.size() - 1, ' ') + ":";
        return command;
    };
    struct Case {
        const char* name;
        std::string command;
        int result;
        bool runs;
    };
    const Case cases[] = {
        {"success", "touch " + mark, 1, true},
        {"non-zero exit", "touch " + mark + "; exit 3", 0, true},
        {"not found", "no-such-program-here 2>/dev/null", 0, false},
        {"123 characters", padded(123), 1, true},
        {"124 characters", padded(124), 0, false},
        {"empty", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(mark);
        FakePlatform fp;
        start_door(fp);
        EXPECT_EQ(ln_spawn(c.command.c_str()), c.result);
        EXPECT_EQ(std::filesystem::exists(mark), c.runs);
        // The terminal is handed over only when something is run.
        const int handed = c.command.empty() || c.command.size() > 123 ? 0 : 1;
        EXPECT_EQ(fp.console.suspends, handed);
        EXPECT_EQ(fp.console.resumes, handed);
    }
    FakePlatform fp;
    start_door(fp);
    EXPECT_EQ(ln_spawn(nullptr), 0);
    std::filesystem::remove_all(dir);
}

// A console that looks at the door's screen while the program runs, and
// lets a test stand for what the program does meanwhile.
class WatchingConsole final : public lintel::SysopConsole {
public:
    bool blank_for_program = false;
    int presents = 0;
    std::function<void()> during;

    bool key_waiting() override { return false; }
    uint16_t read_key() override { return 0; }
    void present(const txt::Screen&) override { ++presents; }
    void suspend() override {
        const txt::Screen& s = txt::screen();
        blank_for_program = s.attr == 0x07 && s.win_top == 1 && s.win_bottom == 25;
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) blank_for_program = blank_for_program && s.cells[y - 1][x - 1] == txt::Cell{};
        if (during) during();
    }
};

TEST(Spawn, DoorComesBackExactlyAsItWas) {
    FakePlatform fp;
    start_door(fp);
    WatchingConsole console;
    // What the program does to the screen is gone afterwards.
    console.during = [] {
        txt::window(1, 1, 80, 25);
        txt::textattr(0x4F);
        for (int i = 0; i < 30; ++i) txt::cputs("the program was here\r\n");
    };
    lintel::platform().console = &console;
    const txt::Screen before = txt::screen();
    const int presents = console.presents;

    ASSERT_EQ(ln_spawn("exit 0"), 1);
    EXPECT_TRUE(console.blank_for_program);
    EXPECT_TRUE(txt::screen() == before);  // cells (status rows too), window, attribute, cursor
    EXPECT_EQ(txt::wherex(), 17);
    EXPECT_EQ(txt::wherey(), 9);
    EXPECT_GE(console.presents, presents + 2);  // blank before the program, redrawn at once after
    EXPECT_EQ(fp.serial.take(), "");            // the caller's terminal was never touched
    lintel::platform().console = &fp.console;
}

TEST(Spawn, InputTypedMeanwhileIsDropped) {
    FakePlatform fp;
    start_door(fp);
    lintel::add_to_buffer('k');
    fp.serial.push("typed during the program");
    ln_spawn("exit 0");
    EXPECT_EQ(ln_get_key(0), 0);
    EXPECT_NE(std::find(fp.serial.calls.begin(), fp.serial.calls.end(), "purge_in"), fp.serial.calls.end());
}

TEST(Spawn, DirectoryRemovedMeanwhileIsNoFailure) {
    char start[PATH_MAX];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    const std::string doomed = make_temp_dir();
    ASSERT_EQ(chdir(doomed.c_str()), 0);
    {
        FakePlatform fp;
        start_door(fp);
        const txt::Screen before = txt::screen();
        EXPECT_EQ(ln_spawn(("cd / && rmdir " + doomed).c_str()), 1);
        EXPECT_TRUE(txt::screen() == before);
    }
    ASSERT_EQ(chdir(start), 0);
}

TEST(Spawn, InactivityCountsFromTheReturnAndOneMinuteIsCharged) {
    FakePlatform fp;
    start_door(fp);
    ln_control.ln_inactivity = 200;
    const int16_t minutes = ln_control.user_timelimit;
    WatchingConsole console;
    console.during = [&] { fp.clock.advance(30 * 1092); };  // half an hour in the program
    lintel::platform().console = &console;
    lintel::kernal_active = 1;  // as inside the kernel's shell key
    ln_spawn("exit 0");
    lintel::kernal_active = 0;
    EXPECT_EQ(lintel::kernel_times().last_activity, fp.clock.now);
    ln_kernal();  // would time out if the idle period included the program
    EXPECT_TRUE(fp.exit.levels.empty());
    EXPECT_EQ(ln_control.user_timelimit, minutes - 1);
    lintel::platform().console = &fp.console;
}

TEST(ShellKey, CommandProcessorChoiceTextsAndHooks) {
    const std::string dir = make_temp_dir();
    const std::string log = dir + "/log";
    const std::string comspec = "echo comspec >> " + log;
    const std::string shell = "echo shell >> " + log;
    struct Case {
        const char* name;
        const char* comspec;
        const char* shell;
        std::string runs;
        int handed;
    };
    const Case cases[] = {
        {"COMSPEC first", comspec.c_str(), shell.c_str(), "comspec\n", 1},
        {"SHELL when COMSPEC unset", nullptr, shell.c_str(), "shell\n", 1},
        {"SHELL when COMSPEC empty", "", shell.c_str(), "shell\n", 1},
        {"neither: nothing runs", nullptr, nullptr, "", 0},
    };
    EnvGuard comspec_env("COMSPEC");
    EnvGuard shell_env("SHELL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        comspec_env.set(c.comspec);
        shell_env.set(c.shell);
        static std::string order;
        static lintel::FakeSerial* line;
        order.clear();
        FakePlatform fp;
        line = &fp.serial;
        start_door(fp);
        const std::string status_rows = testutil::row_text(24) + testutil::row_text(25);
        ln_control.ln_cbefore_shell = [] { order += line->take() + "[before hook]"; };
        ln_control.ln_cafter_shell = [] { order += line->take() + "[after hook]"; };
        lintel::kernal_active = 1;  // the kernel runs the sequence inside its pass
        lintel::sysop_shell();
        lintel::kernal_active = 0;
        EXPECT_EQ(read_file(log), c.runs);
        EXPECT_EQ(fp.console.suspends, c.handed);
        EXPECT_EQ(order, "[before hook]\n\rPlease wait a moment...\n\r\n\r...Thanks for waiting\n\r\n\r[after hook]");
        // The before-text belongs to the restored screen; the after-text follows it.
        EXPECT_EQ(testutil::row_text(10, 1, 23), "Please wait a moment...");
        EXPECT_EQ(testutil::row_text(12, 1, 21), "...Thanks for waiting");
        EXPECT_EQ(testutil::row_text(24) + testutil::row_text(25), status_rows);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
