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
#include "plain_text.h"
#include "test_util.h"
#include "view.h"

using lintel::FakePlatform;
using testutil::GameDir;
using testutil::plain_lines;
using testutil::ScriptedCaller;
using testutil::table_image;
using testutil::unreadable;
using testutil::write_file;

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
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
        const int level = testutil::run_session(fp, {.name = name, .remote = true, .ansi = false});
        EXPECT_EQ(caller.fed(), keys.size());
        return level;
    }
    GameDir dir;
    FakePlatform fp;
};

// Lines from the first that equals `first` up to and with the next that
// equals `last`.
std::string section(const std::vector<std::string>& lines, const std::string& first, const std::string& last) {
    std::string out;
    bool in = false;
    for (const std::string& line : lines) {
        in = in || line == first;
        if (!in) continue;
        out += line + "\n";
        if (line == last) break;
    }
    return out;
}

TEST_F(PlainCaller, WholeSessionInPlainLines) {
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 150, 2, 1, 0}, {"Ren\x82 Tester", -100, 0, 1, 0}}));
    write_file(dir.file("HALLFAME.DAT"),
               "      January             Ann                                  300   \n"
               "      February            Ren\x82 Tester                         200   \n");
    EXPECT_EQ(run("y 789 739 79624 77x89 5q \r "), 10);
    const std::string bytes = fp.serial.sent;
    EXPECT_EQ(unreadable(bytes), "") << joined(plain_lines(bytes));
    const std::vector<std::string> lines = plain_lines(bytes);
    EXPECT_EQ(section(lines, lines[0], "User:   Rene Tester"),
              "Warning! GORVEX.CFG file is missing, using default settings!\n"
              "Use GXSETUP.EXE to configure GORVEX.\n"
              "Kestrand Research And Development's....\n"
              "GORVEX (C)\n"
              "Do You Need Instructions? (y/N)\n"
              "GORVEX\n"
              "An exciting door game that pits you\n"
              "against the computer! Played just like real\n"
              "Gorvex, the computer is a formidable\n"
              "opponent, who will go for the win most of\n"
              "time. You are awarded 100 points for a Win,\n"
              "0 points for a Tie, and you lose 100 points\n"
              "if the computer wins. Remember three in a\n"
              "row wins the game. The row can run either\n"
              "horizontally, vertically, or diagonally.\n"
              "You are the X and the computer's the O.\n"
              "Turn your Number Lock On and, Have fun!\n"
              "<Any Key To Begin Play>\n"
              "User:   Rene Tester\n");
    // A taken square (7) and a letter bring the prompt again, nothing else.
    EXPECT_EQ(section(lines, "Game 4 of 5.", "Any Key..."),
              "Game 4 of 5.\n"
              " 7 | 8 | 9\n"
              " 4 | 5 | 6\n"
              " 1 | 2 | 3\n"
              "Your Move (1-9) (Q)uit)\n"
              " X | 8 | 9\n"
              " 4 | O | 6\n"
              " 1 | 2 | 3\n"
              "You took 7. I took 5.\n"
              "Your Move (1-9) (Q)uit)\n"
              "Your Move (1-9) (Q)uit)\n"
              "Your Move (1-9) (Q)uit)\n"
              " X | X | 9\n"
              " 4 | O | 6\n"
              " 1 | 2 | O\n"
              "You took 8. I took 3.\n"
              "Your Move (1-9) (Q)uit)\n"
              " X | X | X\n"
              " 4 | O | 6\n"
              " 1 | 2 | O\n"
              "You took 9.\n"
              "You Won!\n"
              "Wins 2, Loss 1, Ties 1, Score 100, game 4 of 5.\n"
              "Any Key...\n");
    EXPECT_EQ(section(lines, " X | O | X", "Any Key..."),
              " X | O | X\n"
              " 4 | O | 6\n"
              " 1 | O | X\n"
              "You took 9. I took 8.\n"
              "I Win!\n"
              "Wins 1, Loss 1, Ties 0, Score 0, game 2 of 5.\n"
              "Any Key...\n");
    // The quit, then the tables with the caller's rows marked (slots
    // nobody has played are left out), the farewell, the call's end.
    EXPECT_EQ(section(lines, " 4 | X | 6", ""),
              " 4 | X | 6\n"
              " 1 | 2 | O\n"
              "You took 5. I took 3.\n"
              "Your Move (1-9) (Q)uit)\n"
              "GORVEX's Top Players On March\n"
              "  Rank  Player                                Score  Wins  Loss  Ties\n"
              "    1.  Ann                                     150     2     1     0\n"
              "*   2.  Rene Tester                               0     2     2     1\n"
              "Press Any Key To Continue\n"
              "Would You Like To See The Hall Of Fame? (Y/n)\n"
              "Hall Of Fame Players Of Gorvex\n"
              "  Month       Player                                 Score\n"
              "  January     Ann                                      300\n"
              "* February    Rene Tester                              200\n"
              "Any Key To Continue\n"
              "Gorvex (C) Copyright 2026 Kestrand Research And Development\n"
              "Game and door kit by the Kestrand team\n"
              "Thanks For Playing Gorvex !\n"
              "\n");
    // The sysop's screen shows the same lines.
    EXPECT_EQ(testutil::row_text(1, 1, 59), "Gorvex (C) Copyright 2026 Kestrand Research And Development");
    EXPECT_EQ(testutil::row_text(3, 1, 28), "Thanks For Playing Gorvex ! ");
}

TEST_F(PlainCaller, TurnedAwayCallerSeesTheScoresInLines) {
    write_file(dir.file("GORVEX.CFG"), "5\n1\n");
    write_file(dir.file("GORUSERS.DAT"), "Ann\n1\n");
    write_file(dir.file("GORVEX2.DAT"), table_image({{"Ann", 150, 2, 1, 0}}));
    EXPECT_EQ(run("x\r ", "Ann"), 12);
    const std::string bytes = fp.serial.sent;
    EXPECT_EQ(unreadable(bytes), "");
    EXPECT_EQ(joined(plain_lines(bytes)),
              "You Have Played The Maximum Turns Allowed Today\n"
              "Would you Like to View The Scores [Y/n]\n"
              "GORVEX's Top Players On March\n"
              "  Rank  Player                                Score  Wins  Loss  Ties\n"
              "*   1.  Ann                                     150     2     1     0\n"
              "Press Any Key To Continue\n"
              "Thanks For Using Gorvex!\n"
              "\n");
}

// The pieces of view.h a plain screen is made of.
TEST(PlainView, LinesPromptsAndTables) {
    FakePlatform fp;
    fp.start_remote(38400, false, false);
    gorvex::view::reset();
    namespace view = gorvex::view;
    // Another row is another line; blanks a line starts with and colour
    // escapes are left out; an empty line says nothing.
    view::at(3, 10);
    view::printf("@\x0E Score: @\x0F %d\n\r\n\r", 100);
    view::at(5, 1);
    view::text("   one");
    view::at(5, 20);
    view::text("two");  // placed apart on one row: apart in the line
    view::colour(12);
    view::decoration("\xDB\xDB\xDB\xDB\xDB\xDB");
    view::at(6, 1);
    EXPECT_EQ(fp.serial.take(), "Score:  100\r\none two\r\n");
    // A prompt goes at once, without a line end; the next text starts a line.
    view::text("Ready? ");
    EXPECT_EQ(fp.serial.take(), "");
    fp.serial.push("y");
    EXPECT_EQ(view::key(), 'y');
    EXPECT_EQ(fp.serial.take(), "Ready?");
    view::plain_line("next");
    EXPECT_EQ(fp.serial.take(), "\r\nnext\r\n");
    // A table: the widths kept (a long cell cut), numbers to the right, the
    // caller's row marked.
    static constexpr view::Column kColumns[] = {{"Name", 6, false}, {"Pts", 5, true}};
    view::table_heading(kColumns);
    const char* const mine[] = {"Rosalinde", "-100"};
    view::table_row(kColumns, mine, true);
    EXPECT_EQ(fp.serial.take(), "  Name      Pts\r\n* Rosali   -100\r\n");
    // A line longer than the width is cut at 79.
    view::text(std::string(100, 'a').c_str());
    view::flush();
    EXPECT_EQ(fp.serial.take(), std::string(79, 'a') + "\r\n");
    // ANSI: the same calls are the kit's own.
    ln_control.user_ansi = 1;
    view::at(2, 5);
    view::decoration("\xDB");
    EXPECT_EQ(fp.serial.take(), "\x1b[2;5H\xDB");
}

}  // namespace
