// SPDX-License-Identifier: MIT
// Whole sessions of an ANSI and of an AVATAR caller on the fakes, every
// byte the caller is sent compared with the bytes kept in tests/golden/:
// the screens of those callers change only on purpose. One session has
// every screen (the settings warning, the title, the instructions, five
// games with a win, a loss, a tie, a refused key and a quit, the top ten,
// the hall of fame, the farewell); the other is the caller turned away by
// the daily limit who looks at the scores.
//
// After a deliberate change, GORVEX_GOLDEN_UPDATE=1 rewrites the files;
// then read the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "internal.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::GameDir;
using testutil::ScriptedCaller;
using testutil::table_image;
using testutil::write_file;

namespace {

struct Golden {
    const char* name;  // tests/golden/<name>.bytes
    bool avatar;
    bool refused;
};

class GoldenSession : public ::testing::TestWithParam<Golden> {
protected:
    void TearDown() override { gorvex::random_source = nullptr; }
    GameDir dir;
    FakePlatform fp;
};

// The first offset where two byte strings differ, with a little of each.
std::string first_difference(const std::string& want, const std::string& got) {
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    const std::size_t from = at < 16 ? 0 : at - 16;
    return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size()) + ", first difference at " +
           std::to_string(at) + "\n want: " + ::testing::PrintToString(want.substr(from, 48)) +
           "\n got:  " + ::testing::PrintToString(got.substr(from, 48));
}

TEST_P(GoldenSession, CallerGetsTheKeptBytes) {
    const Golden& golden = GetParam();
    fp.clock.wall = testutil::local_noon(2026, 3, 12);
    gorvex::random_source = [] { return 32767; };
    // A caller's name with a colour character and a CP437 letter in it.
    const std::string name = "Ren\x82 @Tester";
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 150, 2, 1, 0}, {name, -100, 0, 1, 0}}));
    write_file(dir.file("HALLFAME.DAT"),
               "      January             Ann                                  300   \n"
               "      February            " +
                   name + "                         200   \n");
    std::string keys;
    if (golden.refused) {
        write_file(dir.file("GORVEX.CFG"), "5\n1\n");
        write_file(dir.file("GORUSERS.DAT"), name + "\n1\n");
        keys = "x\r ";  // a key the question ignores, then the scores
    } else {
        // No GORVEX.CFG: the warning, then five games a session.
        keys = "y 789 739 79624 77x89 5q \r ";
    }
    ScriptedCaller caller(fp, keys, /*remote=*/true);
    const int level =
        testutil::run_session(fp, {.name = name, .remote = true, .ansi = !golden.avatar, .avatar = golden.avatar});
    EXPECT_EQ(level, golden.refused ? 12 : 10);
    EXPECT_EQ(caller.fed(), keys.size());

    const std::string path = std::string(SOURCE_DIR) + "/tests/golden/" + golden.name + ".bytes";
    const std::string got = fp.serial.sent;
    const char* update = std::getenv("GORVEX_GOLDEN_UPDATE");
    if (update && *update == '1') {
        write_file(path, got);
        GTEST_SKIP() << "rewrote " << path;
    }
    const std::string want = testutil::read_file(path);
    ASSERT_FALSE(want.empty()) << path << " is missing";
    EXPECT_TRUE(want == got) << golden.name << ": " << first_difference(want, got);
}

INSTANTIATE_TEST_SUITE_P(Modes, GoldenSession,
                         ::testing::Values(Golden{"ansi_session", false, false}, Golden{"avatar_session", true, false},
                                           Golden{"ansi_refused", false, true}, Golden{"avatar_refused", true, true}),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

}  // namespace
