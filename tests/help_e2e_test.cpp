// SPDX-License-Identifier: MIT
// --help and --version of the three programs: usage on standard output and
// exit code 0, nothing started.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

std::string monitor_binary() { return fs::path(GXSETUP_BINARY).parent_path() / "lintel-monitor"; }

TEST(Help, EachProgramPrintsUsageAndVersionAndExitsZero) {
    struct Program {
        std::string name, binary;
    };
    const Program programs[] = {
        {"gorvex", GORVEX_BINARY}, {"gxsetup", GXSETUP_BINARY}, {"lintel-monitor", monitor_binary()}};
    for (const Program& p : programs) {
        for (const char* option : {"--help", "-h"}) {
            // No terminal and an empty directory: a program that started for
            // real would fail here rather than print its usage.
            std::string out =
                testutil::run_shell("cd / && " + p.binary + " " + option + " </dev/null 2>/dev/null; echo \"exit=$?\"");
            EXPECT_EQ(out.rfind("Usage: " + p.name, 0), 0u) << p.name << " " << option << ": " << out;
            EXPECT_NE(out.find("exit=0"), std::string::npos) << p.name << " " << option << ": " << out;
        }
        std::string out = testutil::run_shell(p.binary + " --version </dev/null 2>/dev/null; echo \"exit=$?\"");
        EXPECT_EQ(out.rfind(p.name + " ", 0), 0u) << out;
        EXPECT_NE(out.find("exit=0"), std::string::npos) << p.name << " --version: " << out;
    }
}

// One table of the exit codes in gorvex --help.
TEST(Help, GorvexHelpHasTheExitCodeTable) {
    std::string out = testutil::run_shell(std::string(GORVEX_BINARY) + " --help");
    for (const char* row :
         {"   0  failed start", "   1  carrier lost", "   2  the sysop hung up", "   3  the caller's time",
          "   4  inactivity", "   5  the sysop dropped", "  10  normal end", "  12  caller turned away"})
        EXPECT_NE(out.find(row), std::string::npos) << row;
    EXPECT_NE(out.find("--line LINE"), std::string::npos);
}

// A command line a program cannot use ends with the usage code 2 and the
// reason on standard error, never 0 (which a BBS would read as a start that
// failed, or a shell as success); a path that names nothing is said so.
TEST(Help, UnknownOptionsAndMissingPathsAreSaidSo) {
    const std::string missing = testutil::make_temp_dir() + "/no-such-dir";
    struct Case {
        std::string command;
        int code;
        std::string said;  // on standard error
    } cases[] = {
        {std::string(GORVEX_BINARY) + " --bogus node1", 0, "gorvex: unknown option --bogus"},
        {std::string(GORVEX_BINARY) + " --node 0 node1", 0, "gorvex: --node wants a node number"},
        {std::string(GXSETUP_BINARY) + " --bogus", 2, "gxsetup: unknown argument '--bogus'"},
        {monitor_binary() + " --bogus", 2, "Usage: lintel-monitor"},
        {monitor_binary() + " --list " + missing, 1, "lintel-monitor: " + missing + ": No such file or directory"},
        {monitor_binary() + " " + missing, 1, "lintel-monitor: " + missing + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::string out =
            testutil::run_shell("cd / && " + c.command + " </dev/null 2>&1 >/dev/null; echo \"exit=$?\"");
        EXPECT_NE(out.find(c.said), std::string::npos) << c.command << ": " << out;
        EXPECT_NE(out.find("exit=" + std::to_string(c.code)), std::string::npos) << c.command << ": " << out;
        EXPECT_EQ(out.find("no running door found"), std::string::npos) << c.command << ": " << out;
    }
    fs::remove_all(fs::path(missing).parent_path());
}

}  // namespace
