// SPDX-License-Identifier: MIT
// A caller with neither ANSI nor AVATAR plays the whole game in plain
// lines: on the fakes, every screen of a session (the settings warning, the
// title, the instructions, five games, the top ten, the hall of fame, the
// farewell) read back line by line, and the kit's two plain-text sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "internal.h"
#include "test_util.h"
#include "view.h"

using lintel::FakePlatform;
using testutil::GameDir;
using testutil::ScriptedCaller;
using testutil::table_image;
using testutil::write_file;

namespace {

// The caller's bytes as lines: the text between line ends (CR LF), a form
// feed at a line's start left out. The text after the last line end (an
// open prompt) is the last entry.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(bytes.substr(from, at - from));
    lines.push_back(bytes.substr(from));
    for (std::string& line : lines) {
        while (!line.empty() && line[0] == '\x0C') line.erase(0, 1);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// What a listener could not take in: a byte outside 7-bit text, an escape,
// a line too long, a bare CR or LF, a line of decoration only, or a
// character (other than a blank) repeated more than four times running.
std::string unreadable(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte >= 0x80 || byte == 0x1B) return "byte " + std::to_string(byte) + " at " + std::to_string(i);
        if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != 0x0C)
            return "control byte " + std::to_string(byte) + " at " + std::to_string(i);
        if (byte == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) return "CR without LF at " + std::to_string(i);
        if (byte == '\n' && (i == 0 || bytes[i - 1] != '\r')) return "LF without CR at " + std::to_string(i);
    }
    for (const std::string& line : lines_of(bytes)) {
        if (line.size() > 79) return "a line of " + std::to_string(line.size()) + ": " + line;
        if (!line.empty() && line.find_first_not_of(" -+|=*_.#") == std::string::npos) return "decoration: " + line;
        int run = 1;
        for (std::size_t i = 1; i < line.size(); ++i) {
            run = line[i] == line[i - 1] ? run + 1 : 1;
            if (run > 4 && line[i] != ' ') return "a run of '" + std::string(1, line[i]) + "': " + line;
        }
    }
    return "";
}

class PlainCaller : public ::testing::Test {
protected:
    void SetUp() override {
        fp.clock.wall = testutil::local_noon(2026, 3, 12);
        gorvex::random_source = [] { return 32767; };
    }
    void TearDown() override { gorvex::random_source = nullptr; }
    int run(const std::string& keys, const std::string& name = "Ren\x82 Tester") {
        ScriptedCaller caller(fp, keys, /*remote=*/true);
        fp.start_remote(38400, false, false);
        std::snprintf(ln_control.user_name, sizeof ln_control.user_name, "%s", name.c_str());
        ln_control.user_timelimit = 60;
        ln_control.ln_clear_on_exit = 0;
        char arg0[] = "gorvex";
        char* argv[] = {arg0, nullptr};
        int level = -1;
        try {
            gorvex_main(1, argv);
        } catch (const lintel::ExitCalled& e) {
            level = e.level;
        }
        EXPECT_EQ(caller.fed(), keys.size());
        return level;
    }
    GameDir dir;
    FakePlatform fp;
};

TEST_F(PlainCaller, WholeSessionInPlainLines) {
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 150, 2, 1, 0}, {"Ren\x82 Tester", -100, 0, 1, 0}}));
    write_file(dir.file("HALLFAME.DAT"), "      January             Ann                                  300   \n"
                                         "      February            Ren\x82 Tester                         200   \n");
    EXPECT_EQ(run("y 789 739 79624 77x89 5q \r "), 10);
    const std::string bytes = fp.serial.sent;
    EXPECT_EQ(unreadable(bytes), "") << joined(lines_of(bytes));
    std::cout << joined(lines_of(bytes));
}

}  // namespace
