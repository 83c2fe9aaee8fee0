// SPDX-License-Identifier: MIT
// The setup utility on a scripted host: its screens cell by cell, the keys
// the menu acts on, the settings file the dialog writes and its line input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "gxsetup.h"
#include "test_util.h"
#include "textscreen.h"

namespace {

constexpr uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF10 = 0x4400;
constexpr uint16_t kEnter = 0x1C0D, kBackspace = 0x0E08, kLeft = 0x4B00, kAltX = 0x2D00, kEsc = 0x011B;

struct OutOfKeys {};

// Keys from a list; the screen kept at every key request and every wait.
class ScriptHost final : public gxsetup::SetupHost {
public:
    std::deque<uint16_t> keys;
    std::vector<txt::Screen> at_key;
    struct Wait {
        int ms;
        txt::Screen screen;
    };
    std::vector<Wait> waits;
    std::function<void()> on_key;

    void type(const std::string& text) {
        for (unsigned char c : text) keys.push_back(c);
    }
    uint16_t next_key() override {
        at_key.push_back(txt::screen());
        if (on_key) on_key();
        if (keys.empty()) throw OutOfKeys{};
        uint16_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void delay_ms(int ms) override { waits.push_back({ms, txt::screen()}); }
};

// Characters of a screen row, columns from..to.
std::string text(const txt::Screen& s, int row, int from, int to) {
    std::string out;
    for (int x = from; x <= to; ++x) out.push_back(static_cast<char>(s.cells[row - 1][x - 1].ch));
    return out;
}
uint8_t attr(const txt::Screen& s, int x, int y) { return s.cells[y - 1][x - 1].attr; }
uint8_t ch(const txt::Screen& s, int x, int y) { return s.cells[y - 1][x - 1].ch; }

bool same_cells(const txt::Screen& a, const txt::Screen& b) {
    for (int y = 0; y < txt::kRows; ++y)
        for (int x = 0; x < txt::kCols; ++x)
            if (!(a.cells[y][x] == b.cells[y][x])) return false;
    return true;
}

// Runs in a temporary directory of its own (the dialog writes GORVEX.CFG
// into the current one).
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir = std::filesystem::current_path();
        dir = testutil::make_temp_dir();
        std::filesystem::current_path(dir);
        txt::reset();
    }
    void TearDown() override {
        txt::set_key_reader(nullptr);
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
    std::string settings() { return testutil::read_file(dir + "/GORVEX.CFG"); }

    std::filesystem::path old_dir;
    std::string dir;
    ScriptHost host;
};

TEST_F(Setup, MenuScreenCellByCell) {
    gxsetup::draw_menu();
    const txt::Screen& s = txt::screen();
    // Function-key bar: red key names, black labels, on grey; column 80 as cleared.
    EXPECT_EQ(text(s, 1, 1, 80),
              "  \xF0  F1 Game Configuration" + std::string(19, ' ') + "F10 Exit To DOS" + std::string(20, ' '));
    for (int x : {3, 6, 7, 46, 47, 48, 1, 8, 79}) EXPECT_EQ(attr(s, x, 1), 0x74) << x;
    for (int x : {9, 26, 50, 60}) EXPECT_EQ(attr(s, x, 1), 0x70) << x;
    // Bottom bar.
    EXPECT_EQ(text(s, 25, 1, 5), " F3 O");
    EXPECT_EQ(attr(s, 2, 25), 0x74);
    EXPECT_EQ(attr(s, 79, 25), 0x74);
    EXPECT_EQ(attr(s, 5, 25), 0x70);
    for (int y = 1; y <= 25; ++y) {
        EXPECT_EQ(ch(s, 80, y), ' ') << y;
        EXPECT_EQ(attr(s, 80, y), 0x07) << y;
    }
    // Blue-on-grey pattern everywhere between the bars outside the panel.
    for (int y = 2; y <= 24; ++y)
        for (int x = 1; x <= 79; ++x) {
            if (y >= 5 && y <= 12 && x >= 9 && x <= 66) continue;
            ASSERT_EQ(ch(s, x, y), 0xB0) << x << "," << y;
            ASSERT_EQ(attr(s, x, y), 0x71) << x << "," << y;
        }
    // Title panel: frame in light cyan on blue, texts at their columns.
    EXPECT_EQ(text(s, 5, 9, 66), " \xC9\xCD" + std::string(52, '\xC4') + "\xCD\xBB ");
    EXPECT_EQ(text(s, 12, 9, 66), " \xC8\xCD" + std::string(52, '\xC4') + "\xCD\xBC ");
    EXPECT_EQ(text(s, 8, 9, 66), " \xB3" + std::string(54, ' ') + "\xB3 ");
    EXPECT_EQ(text(s, 6, 23, 50), "Gorvex Configuration Utility");
    EXPECT_EQ(text(s, 7, 21, 59), "Kestrand Research And Development      ");
    EXPECT_NE(ch(s, 25, 9), ' ');
    EXPECT_NE(ch(s, 30, 11), ' ');
    for (int y = 5; y <= 12; ++y) {
        EXPECT_EQ(attr(s, 9, y), 0x1B);
        EXPECT_EQ(attr(s, 10, y), 0x1B);
        EXPECT_EQ(attr(s, 65, y), 0x1B);
    }
    EXPECT_EQ(attr(s, 23, 6), 0x1E);
    EXPECT_EQ(attr(s, 21, 7), 0x1F);
    EXPECT_EQ(attr(s, 25, 9), 0x1E);
    EXPECT_EQ(attr(s, 30, 11), 0x1F);
}

TEST_F(Setup, GetkeyGivesCharactersOrTwoHundredFiftySixPlusScan) {
    host.keys = {'a', kF1, kF3, kF10, kEnter, kAltX};
    gxsetup::SetupHost* h = &host;
    static gxsetup::SetupHost* current;
    current = h;
    txt::set_key_reader([] { return current->next_key(); });
    EXPECT_EQ(gxsetup::getkey(), 'a');
    EXPECT_EQ(gxsetup::getkey(), 315);
    EXPECT_EQ(gxsetup::getkey(), 317);
    EXPECT_EQ(gxsetup::getkey(), 324);
    EXPECT_EQ(gxsetup::getkey(), 13);
    EXPECT_EQ(gxsetup::getkey(), 256 + 0x2D);
}

TEST_F(Setup, OnlyF1F3AndF10ActAndTheMenuComesBackExactly) {
    host.keys = {'x', kF2, kAltX, kEnter, 0x011B, kF1, '3', kEnter, '1', kEnter, kF3, kF10};
    EXPECT_EQ(gxsetup::run_setup(host), 0);
    ASSERT_EQ(host.at_key.size(), 12u);
    const txt::Screen& menu = host.at_key[0];
    // Ignored keys change nothing.
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(host.at_key[i] == menu) << "after key " << i;
    // After the dialog and after the timed display: every cell as before,
    // the cursor two columns left of where it was saved.
    for (size_t i : {10u, 11u}) {
        EXPECT_TRUE(same_cells(host.at_key[i], menu)) << "after dialog " << i;
        EXPECT_EQ(host.at_key[i].cur_x, 40);
        EXPECT_EQ(host.at_key[i].cur_y, 11);
    }
    // Waits: SAVING SETUP, five advertising lines, the closing screen.
    std::vector<int> waits;
    for (const auto& w : host.waits) waits.push_back(w.ms);
    EXPECT_EQ(waits, (std::vector<int>{2000, 4000, 4000, 4000, 4000, 4000, 4000}));
    EXPECT_EQ(settings(), "3\n1\n");
    // And the screen is left cleared in grey on black.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(txt::cell_at(x, y), (txt::Cell{' ', 0x07}));
}

TEST_F(Setup, ConfigurationDialogCellByCell) {
    testutil::write_file(dir + "/GORVEX.CFG", "9\n9\n");
    host.type("12");
    host.keys.push_back(kEnter);
    host.type("3");
    host.keys.push_back(kEnter);
    // Until the last field is in, the old settings stay (a hang-up then
    // loses nothing).
    std::vector<std::string> during;
    host.on_key = [&] { during.push_back(settings()); };
    gxsetup::draw_menu();
    gxsetup::save_screen();
    gxsetup::config_dialog(host);
    EXPECT_EQ(during, std::vector<std::string>(during.size(), "9\n9\n"));
    EXPECT_EQ(during.size(), 5u);
    ASSERT_EQ(host.waits.size(), 1u);
    const txt::Screen& s = host.waits[0].screen;

    // Shadow: the panel's row 9 dimmed, and the right edge of the box.
    EXPECT_EQ(text(s, 9, 15, 64), std::string(10, ' ') + text(host.at_key[0], 9, 25, 58) + std::string(6, ' '));
    for (int x = 15; x <= 64; ++x) EXPECT_EQ(attr(s, x, 9), 0x08) << x;
    for (int y = 10; y <= 16; ++y) {
        EXPECT_EQ(text(s, y, 63, 64), y == 12 ? "\xC4\xCD" : "  ") << y;
        EXPECT_EQ(attr(s, 63, y), 0x08);
    }
    // Red box, yellow frame.
    EXPECT_EQ(text(s, 10, 13, 62), "\xC9\xCD" + std::string(46, '\xC4') + "\xCD\xBB");
    EXPECT_EQ(text(s, 17, 13, 62), "\xC8\xCD" + std::string(46, '\xC4') + "\xCD\xBC");
    EXPECT_EQ(text(s, 12, 13, 62), "\xB3" + std::string(48, ' ') + "\xB3");
    EXPECT_EQ(attr(s, 13, 10), 0x4E);
    EXPECT_EQ(attr(s, 62, 17), 0x4E);
    EXPECT_EQ(text(s, 11, 18, 42), "Gorvex Game Configuration");
    EXPECT_EQ(attr(s, 18, 11), 0x4F);
    // Both labels end at column 45 and say what the README says; the typed
    // text is black on grey and the rest of the field still shows its marker.
    EXPECT_EQ(text(s, 13, 19, 47), "Games Per Session (1-99) : 12");
    EXPECT_EQ(text(s, 15, 20, 47), "Sessions Per Day (1-99) : 3\xB0");
    EXPECT_EQ(attr(s, 45, 13), 0x4E);
    EXPECT_EQ(attr(s, 20, 15), 0x4E);
    EXPECT_EQ(attr(s, 46, 13), 0x70);
    EXPECT_EQ(attr(s, 47, 13), 0x70);
    EXPECT_EQ(attr(s, 46, 15), 0x70);
    EXPECT_EQ(attr(s, 47, 15), 0x74);
    // While the fields are edited row 16 says how to leave; then SAVING
    // SETUP blinks white on red, alone on the row.
    EXPECT_EQ(text(host.at_key[0], 16, 15, 60), "Enter: next field    Esc: leave, nothing saved");
    EXPECT_EQ(attr(host.at_key[0], 15, 16), 0x4B);
    EXPECT_EQ(text(s, 16, 14, 61), std::string(17, ' ') + "SAVING SETUP" + std::string(19, ' '));
    EXPECT_EQ(attr(s, 31, 16), 0xCF);
    EXPECT_EQ(settings(), "12\n3\n");
}

// Reopened, the dialog shows what the game plays with: the file's values,
// the game's defaults without a file, an empty field for a line that is no
// usable number. Enter keeps what is shown.
TEST_F(Setup, TheDialogShowsTheCurrentSettings) {
    const std::string long_blank = "7" + std::string(120, ' ') + "\n3\n";
    const std::string long_junk = "7" + std::string(120, ' ') + "x\n3\n";
    struct Case {
        const char* file;  // nullptr: no file
        std::string shown13, shown15;
        const char* written;  // after Enter, Enter ("": nothing can be written yet)
    } cases[] = {
        {"7\n3\n", "7\xB0", "3\xB0", "7\n3\n"},
        {"12\r\n 4\r\n", "12", "4\xB0", "12\n4\n"},
        {nullptr, "5\xB0", "2\xB0", "5\n2\n"},
        {"\x1b\n\n", "\xB0\xB0", "\xB0\xB0", ""},
        {"0\n250\n", "\xB0\xB0", "\xB0\xB0", ""},
        // A line longer than the door needs is still one line.
        {long_blank.c_str(), "7\xB0", "3\xB0", "7\n3\n"},
        {long_junk.c_str(), "\xB0\xB0", "3\xB0", ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir + "/GORVEX.CFG");
        if (c.file) testutil::write_file(dir + "/GORVEX.CFG", c.file);
        txt::reset();
        ScriptHost h;
        h.keys = {kEnter, kEnter};
        gxsetup::draw_menu();
        try {
            gxsetup::config_dialog(h);
        } catch (const OutOfKeys&) {
        }
        ASSERT_FALSE(h.at_key.empty());
        EXPECT_EQ(text(h.at_key[0], 13, 46, 47), c.shown13) << (c.file ? c.file : "no file");
        EXPECT_EQ(text(h.at_key[0], 15, 46, 47), c.shown15) << (c.file ? c.file : "no file");
        if (*c.written) EXPECT_EQ(settings(), c.written);
        else EXPECT_EQ(settings(), c.file ? c.file : "") << "an empty field is not taken";
    }
}

// Esc leaves the dialog at once, from either field, writing nothing, and
// says so; the menu then reads the next key.
TEST_F(Setup, EscLeavesTheDialogAndWritesNothing) {
    for (const std::vector<uint16_t>& keys :
         {std::vector<uint16_t>{kEsc}, {'3', kEsc}, {'3', kEnter, kEsc}, {'3', kEnter, '4', kEsc}}) {
        testutil::write_file(dir + "/GORVEX.CFG", "9\n9\n");
        txt::reset();
        ScriptHost h;
        h.keys.assign(keys.begin(), keys.end());
        gxsetup::draw_menu();
        gxsetup::config_dialog(h);
        EXPECT_TRUE(h.keys.empty());
        EXPECT_EQ(settings(), "9\n9\n");
        ASSERT_EQ(h.waits.size(), 1u);
        EXPECT_EQ(text(h.waits[0].screen, 16, 20, 55), "Left without saving: nothing written");
    }
    // Through the whole program: F1, Esc, then the menu's F10.
    testutil::write_file(dir + "/GORVEX.CFG", "9\n9\n");
    txt::reset();
    ScriptHost h;
    h.keys = {kF1, '1', kEsc, kF10};
    EXPECT_EQ(gxsetup::run_setup(h), 0);
    EXPECT_EQ(settings(), "9\n9\n");
}

// The settings file as a sysop or another local user left it: a DOS
// installation's lower-case name is written back under that name, and a
// symlink planted under the name is not followed (its target keeps its
// content) and stays a symlink.
TEST_F(Setup, SettingsFileWrittenUnderItsOwnNameAndNeverThroughASymlink) {
    testutil::write_file(dir + "/gorvex.cfg", "9\r\n9\r\n");
    host.type("4\r2\r");
    gxsetup::config_dialog(host);
    EXPECT_EQ(testutil::read_file(dir + "/gorvex.cfg"), "4\n2\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/GORVEX.CFG"));
    std::filesystem::remove(dir + "/gorvex.cfg");

    const std::string target = testutil::make_temp_dir() + "/victim";
    testutil::write_file(target, "precious\n");
    std::filesystem::create_symlink(target, dir + "/GORVEX.CFG");
    host.type("4\r2\r");
    gxsetup::config_dialog(host);
    EXPECT_EQ(testutil::read_file(target), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/GORVEX.CFG"));
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "GORVEX.CFG") << "no temporary file left behind";
    std::filesystem::remove_all(std::filesystem::path(target).parent_path());
}

// Each field takes digits only, two at most; Enter takes 1-99 only.
TEST_F(Setup, LineInputEditing) {
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        std::string file;
    } cases[] = {
        {"five digits keep two, Backspace drops the second",
         {'1', '2', '3', '4', '5', kBackspace, kEnter, '7', kEnter},
         "1\n7\n"},
        {"Left arrow deletes too, other extended keys do nothing",
         {'4', '2', kLeft, kF1, 0x4800, '8', kEnter, kBackspace, kBackspace, '9', kEnter},
         "48\n9\n"},
        {"letters, signs and blanks are not taken", {'a', '-', '3', ' ', kEnter, 'x', '6', kEnter}, "3\n6\n"},
        {"an empty field and 0 are not taken",
         {kBackspace, kEnter, '0', kEnter, kBackspace, '4', kEnter, '1', kEnter},
         "4\n1\n"},
        {"Enter keeps the value shown, Backspace edits it", {kEnter, kBackspace, '3', kEnter}, "5\n3\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir + "/GORVEX.CFG");
        txt::reset();
        ScriptHost h;
        h.keys.assign(c.keys.begin(), c.keys.end());
        gxsetup::draw_menu();
        gxsetup::config_dialog(h);
        EXPECT_EQ(settings(), c.file) << c.name;
        EXPECT_TRUE(h.keys.empty()) << c.name;
    }
    // The echo follows the edits: after 1-5 and Backspace only "1" shows.
    txt::reset();
    ScriptHost h;
    h.keys = {'1', '2', '3', '4', '5', kBackspace, kEnter, kEnter};
    gxsetup::draw_menu();
    gxsetup::config_dialog(h);
    EXPECT_EQ(text(h.waits[0].screen, 13, 46, 47), "1\xB0");
}

TEST_F(Setup, SettingsFileThatCannotBeMadeIsNotReported) {
    std::filesystem::create_directory("GORVEX.CFG");  // in the way of the file
    host.keys = {'5', kEnter, '2', kEnter};
    gxsetup::draw_menu();
    gxsetup::config_dialog(host);
    EXPECT_EQ(host.waits.size(), 1u);  // the dialog ran to its end
    EXPECT_EQ(text(host.waits[0].screen, 16, 31, 42), "SAVING SETUP");
}

TEST_F(Setup, TimedDisplayFrameAndItsFiveLines) {
    gxsetup::draw_menu();
    const txt::Screen menu = txt::screen();
    gxsetup::save_screen();
    gxsetup::timed_display(host);
    ASSERT_EQ(host.waits.size(), 5u);
    const txt::Screen& s = host.waits[0].screen;
    // Frame in grey on black at columns 9-66 of rows 15-17.
    EXPECT_EQ(text(s, 15, 9, 66), "\xDB" + std::string(56, '\xDF') + "\xDB");
    EXPECT_EQ(ch(s, 9, 16), 0xDB);
    EXPECT_EQ(ch(s, 66, 16), 0xDB);
    EXPECT_EQ(text(s, 17, 9, 66), "\xDB" + std::string(56, '\xDC') + "\xDB");
    EXPECT_EQ(attr(s, 9, 15), 0x07);
    EXPECT_EQ(attr(s, 66, 17), 0x07);
    EXPECT_EQ(text(s, 18, 31, 43), "TIMED DISPLAY");
    EXPECT_EQ(attr(s, 31, 18), 0x08);
    // The cleared window: blank grey on black where nothing is drawn.
    EXPECT_EQ(text(s, 18, 11, 30), std::string(20, ' '));
    EXPECT_EQ(attr(s, 11, 18), 0x07);
    EXPECT_EQ(text(s, 17, 67, 68), "  ");
    // The pattern put back at the shadow's corners.
    for (auto [x, y] : {std::pair{67, 15}, {68, 15}, {9, 18}, {10, 18}}) {
        EXPECT_EQ(ch(s, x, y), 0xB0) << x << "," << y;
        EXPECT_EQ(attr(s, x, y), 0x71) << x << "," << y;
    }
    // Outside the window nothing moved.
    EXPECT_EQ(text(s, 14, 1, 80), text(menu, 14, 1, 80));
    EXPECT_EQ(text(s, 19, 1, 80), text(menu, 19, 1, 80));
    // Five lines of 55 columns in turn at column 10 of row 16, the second this game.
    const uint8_t colours[5] = {0x0A, 0x0B, 0x0C, 0x0F, 0x0D};
    for (int i = 0; i < 5; ++i) {
        const txt::Screen& w = host.waits[i].screen;
        EXPECT_EQ(host.waits[i].ms, 4000);
        std::string line = text(w, 16, 10, 64);
        EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << i;
        for (int x = 10; x <= 64; ++x) ASSERT_EQ(attr(w, x, 16), colours[i]) << i << " col " << x;
        EXPECT_EQ(attr(w, 65, 16), 0x07) << i;  // 55 columns and no more
        if (i == 1) {
            EXPECT_NE(line.find("Gorvex"), std::string::npos);
        }
        if (i > 0) {
            EXPECT_NE(line, text(host.waits[i - 1].screen, 16, 10, 64)) << i;
        }
    }
    // The window is the whole screen again.
    EXPECT_EQ(txt::screen().win_left, 1);
    EXPECT_EQ(txt::screen().win_bottom, 25);
}

TEST_F(Setup, ClosingScreenCellByCell) {
    gxsetup::draw_menu();
    const txt::Screen menu = txt::screen();
    gxsetup::closing_screen(host);
    ASSERT_EQ(host.waits.size(), 1u);
    EXPECT_EQ(host.waits[0].ms, 4000);
    const txt::Screen& s = host.waits[0].screen;
    // Shadow: the panel's row 7 dimmed, its maker line at column 21.
    EXPECT_EQ(text(s, 7, 13, 64), std::string(8, ' ') + "Kestrand Research And Development" + std::string(11, ' '));
    for (int x = 13; x <= 64; ++x) EXPECT_EQ(attr(s, x, 7), 0x08) << x;
    for (int y = 8; y <= 13; ++y) EXPECT_EQ(text(s, y, 63, 64), y == 12 ? "\xC4\xCD" : "  ") << y;
    EXPECT_EQ(text(s, 14, 63, 64), text(menu, 14, 63, 64));
    // White-on-blue box.
    EXPECT_EQ(text(s, 8, 11, 62), "\xC9\xCD" + std::string(48, '\xC4') + "\xCD\xBB");
    EXPECT_EQ(text(s, 14, 11, 62), "\xC8\xCD" + std::string(48, '\xC4') + "\xCD\xBC");
    EXPECT_EQ(text(s, 11, 11, 62), "\xB3" + std::string(50, ' ') + "\xB3");
    EXPECT_EQ(attr(s, 11, 8), 0x1F);
    EXPECT_EQ(attr(s, 62, 14), 0x1F);
    EXPECT_NE(ch(s, 20, 10), ' ');
    EXPECT_EQ(attr(s, 20, 10), 0x1E);
    EXPECT_NE(text(s, 10, 20, 61).find("(C)"), std::string::npos);
    EXPECT_EQ(text(s, 12, 19, 56), "Thank You For Trying Starlark Doorware");
    EXPECT_EQ(attr(s, 19, 12), 0x1F);
}

}  // namespace
