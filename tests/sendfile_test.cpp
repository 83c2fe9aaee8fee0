// SPDX-License-Identifier: MIT
// Display files: which variant is shown, the screen pause, the pause and
// stop keys from either keyboard, the end-of-file mark, and the real
// display files of the fixtures shown on the local screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_util.h"

using lintel::FakePlatform;
using testutil::row_text;
using testutil::write_file;

namespace {

// The text is 17 characters long, the same number as the erase loop in lines_before_prompts()
// runs. If the wording changes, both have to change together.
const std::string kPrompt = "Continue? [Y/n/=]";

// Runs a test inside a fresh directory, so display files have short names
// without a dot in their directory part.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The current directory belongs to the whole process. The old one is noted before the
        // move, so that TearDown() can restore it for the tests that run after this one.
        dir_ = testutil::make_temp_dir();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leaving comes before deleting: with the directory removed while still current, the next
        // SetUp() could not read its current path.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    std::filesystem::path old_;
};

// Starts a remote call with 60 as the time limit. The final take() throws away whatever starting
// up has sent, so a later take() can be compared exactly with the bytes of the file under test.
void start(FakePlatform& fp, bool ansi = true, bool avatar = false) {
    fp.start_remote(38400, ansi, avatar);
    ln_control.user_timelimit = 60;
    fp.serial.take();
}

// "L01\r\n" ... for lines 1 to n.
std::string numbered_lines(int n) {
    // Numbers below 100 give lines of five bytes, such as "L07\r\n". From 100 on the number takes
    // three digits and the line six bytes, which matters to whoever cuts the result by length.
    std::string out;
    for (int i = 1; i <= n; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "L%02d\r\n", i);
        out += line;
    }
    return out;
}

// For each prompt the caller saw, how many lines had come before it; and
// every prompt must be erased by 17 backspace-blank-backspace.
std::vector<int> lines_before_prompts(const std::string& sent) {
    std::vector<int> out;
    int lines = 0;
    // The step is made in the body, since it varies: one byte for plain output, or a whole prompt
    // with its erase sequence.
    for (size_t i = 0; i < sent.size();) {
        if (sent.compare(i, kPrompt.size(), kPrompt) == 0) {
            out.push_back(lines);
            i += kPrompt.size();
            std::string erase;
            for (int k = 0; k < 17; ++k) erase += "\b \b";
            // A prompt followed by something else than its erase sequence fails the test. One that
            // is the very last thing sent is accepted without it.
            if (sent.compare(i, erase.size(), erase) == 0) i += erase.size();
            else if (i < sent.size()) ADD_FAILURE() << "prompt " << out.size() << " not erased";
            continue;
        }
        if (sent[i] == '\n') ++lines;
        ++i;
    }
    return out;
}

// Searches the fake port's log of driver calls, so a test can tell that a call was made even where
// it leaves no trace in the sent bytes.
bool called(const FakePlatform& fp, const char* call) {
    return std::find(fp.serial.calls.begin(), fp.serial.calls.end(), call) != fp.serial.calls.end();
}

// ---- which file ----

struct VariantCase {
    // One row of the table below. The field what also becomes the last part of the test's name, so
    // it has to be unique and made of letters and digits only.
    const char* what;
    bool ansi, avatar;
    std::vector<const char*> files;  // each holds its own name as its text
    const char* name;
    const char* shown;  // nullptr: nothing opened
};

class Variant : public InTempDir, public ::testing::WithParamInterface<VariantCase> {};

// Each file's text is its own name, so the bytes sent and the text on the local screen both tell
// which file was opened.
TEST_P(Variant, ChosenByCallerMode) {
    const VariantCase& c = GetParam();
    // Both directories are there in every case, though few use them, so that names such as
    // Art/welcome.ans can be written.
    std::filesystem::create_directory("art.d");
    std::filesystem::create_directory("Art");
    for (const char* f : c.files) write_file(f, f);
    FakePlatform fp;
    start(fp, c.ansi, c.avatar);
    // Taken after start(), so that only a change made by ln_send_file() itself can spoil the
    // comparison for a file that was not found.
    const txt::Screen before = txt::screen();
    EXPECT_EQ(ln_send_file(c.name), c.shown ? 1 : 0);
    if (c.shown) {
        EXPECT_EQ(fp.serial.take(), c.shown);
        EXPECT_EQ(row_text(1, 1, static_cast<int>(std::strlen(c.shown))), c.shown);
    } else {
        EXPECT_EQ(fp.serial.take(), "");
        EXPECT_TRUE(txt::screen() == before);
    }
}

// The rows fix an order of search: both spellings of one extension come before the next extension,
// so welcome.ans wins over WELCOME.ASC, while WELCOME.ANS wins over welcome.ans. Only the file
// part is put in lower case, as Art/welcome.ans shows. The rows need a file system that tells
// upper from lower case, as some differ in nothing else.
INSTANTIATE_TEST_SUITE_P(
    Table, Variant,
    ::testing::Values(
        VariantCase{"AvatarFallsBackToAsc", false, true, {"WELCOME.ASC"}, "WELCOME", "WELCOME.ASC"},
        VariantCase{"AvatarPrefersAnsToAsc", false, true, {"WELCOME.ANS", "WELCOME.ASC"}, "WELCOME", "WELCOME.ANS"},
        VariantCase{"AvatarPrefersAvt", true, true, {"WELCOME.AVT", "WELCOME.ANS"}, "WELCOME", "WELCOME.AVT"},
        VariantCase{"AnsiNeverGetsAvt", true, false, {"WELCOME.AVT"}, "WELCOME", nullptr},
        VariantCase{"AsciiNeverGetsAns", false, false, {"WELCOME.ANS"}, "WELCOME", nullptr},
        VariantCase{"AsciiGetsAsc", false, false, {"WELCOME.ANS", "WELCOME.ASC"}, "WELCOME", "WELCOME.ASC"},
        VariantCase{"LowerCaseExtension", true, false, {"WELCOME.ans"}, "WELCOME", "WELCOME.ans"},
        VariantCase{"LowerCaseName", true, false, {"welcome.ans"}, "WELCOME", "welcome.ans"},
        VariantCase{"UpperCaseFirst", true, false, {"WELCOME.ANS", "welcome.ans"}, "WELCOME", "WELCOME.ANS"},
        VariantCase{"VariantBeforeCase", true, false, {"welcome.ans", "WELCOME.ASC"}, "WELCOME", "welcome.ans"},
        VariantCase{"LowerCaseKeepsTheDirectory", true, false, {"Art/welcome.ans"}, "Art/WELCOME", "Art/welcome.ans"},
        VariantCase{
            "NameWithExtensionAsGiven", true, true, {"WELCOME.TXT", "WELCOME.ANS"}, "WELCOME.TXT", "WELCOME.TXT"},
        VariantCase{"NameWithExtensionTriesNoOther", true, true, {"WELCOME.ANS"}, "WELCOME.TXT", nullptr},
        VariantCase{"DotInDirectoryOpensAsGiven", true, false, {"art.d/WELCOME"}, "art.d/WELCOME", "art.d/WELCOME"},
        VariantCase{"DotInDirectoryTriesNoExtension", true, false, {"art.d/WELCOME.ANS"}, "art.d/WELCOME", nullptr},
        VariantCase{"EmptyName", true, false, {"WELCOME.ANS"}, "", nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- screen pause ----

// The caller presses a key once the listing has sent `after`.
void press_after(FakePlatform& fp, const std::string& after, const std::string& key) {
    // The hook owns copies of both strings, as it runs after this function has returned. The flag
    // done lives in the lambda: the awaited text stays in the sent bytes, so without the flag the
    // key would be pushed again at each later status check.
    fp.serial.on_status = [after, key, done = false](lintel::FakeSerial& s) mutable {
        if (!done && s.sent.find(after) != std::string::npos) {
            s.push(key);
            done = true;
        }
    };
}

class Listing : public InTempDir {};

TEST_F(Listing, PromptComesAtTheDocumentedLines) {
    // prompts holds how many lines have gone out before each prompt. For 23 rows and 50 lines that
    // is 21, then 21 + 22 = 43; the next would be 65, past the end of the file.
    struct Case {
        int screen_length;
        int lines;
        std::vector<int> prompts;
    };
    const Case cases[] = {
        {23, 50, {21, 43}},                      // L - 2 lines first, then every L - 1
        {5, 12, {3, 7, 11}}, {0, 3, {0, 1, 2}},  // 0 to 2: before every line
        {1, 3, {0, 1, 2}},   {2, 3, {0, 1, 2}},
        {300, 280, {}},  // the line counter has 8 bits: above 255 it never pauses
    };
    write_file("LIST.ASC", numbered_lines(50));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "screen length " << c.screen_length);
        write_file("LIST.ASC", numbered_lines(c.lines));
        FakePlatform fp;
        start(fp);
        ln_control.user_screen_length = static_cast<uint16_t>(c.screen_length);
        // One Enter for each expected prompt is queued before the listing starts.
        fp.serial.push(std::string(c.prompts.size(), '\r'));
        EXPECT_EQ(ln_send_file("LIST"), 1);
        const std::string sent = fp.serial.take();
        EXPECT_EQ(lines_before_prompts(sent), c.prompts);
        // Looks for the last five bytes sent: the whole of "L50\r\n", but only "280\r\n" for the
        // list of 280 lines.
        EXPECT_NE(sent.find(numbered_lines(c.lines).substr(numbered_lines(c.lines).size() - 5)), std::string::npos)
            << "the last line was shown";
    }
}

TEST_F(Listing, PromptAnswers) {
    write_file("LIST.ASC", numbered_lines(50));
    {
        SCOPED_TRACE("= shows the rest without pauses");
        FakePlatform fp;
        start(fp);
        ln_control.user_screen_length = 10;
        fp.serial.push("x=");  // keys it does not know are ignored
        EXPECT_EQ(ln_send_file("LIST"), 1);
        const std::string sent = fp.serial.take();
        // Ten rows give the first prompt after 8 lines. Without the effect of the = key another
        // would follow after 17.
        EXPECT_EQ(lines_before_prompts(sent), std::vector<int>{8});
        EXPECT_NE(sent.find("L50\r\n"), std::string::npos);
    }
    for (const char* answer : {"n", "N", "s", "S"}) {
        SCOPED_TRACE(answer);
        FakePlatform fp;
        start(fp);
        // The answer has to wait for the prompt: an s queued beforehand would act as the stop key
        // while lines are still going out.
        press_after(fp, kPrompt, answer);
        EXPECT_EQ(ln_send_file("LIST"), 1);
        const std::string sent = fp.serial.take();
        // A first prompt after 21 lines is that of a 23-row screen, the length in force when a
        // test sets none.
        EXPECT_EQ(lines_before_prompts(sent), std::vector<int>{21});
        EXPECT_EQ(sent.find("L22"), std::string::npos);
        EXPECT_TRUE(called(fp, "purge_out")) << "unsent output dropped";
    }
    {
        SCOPED_TRACE("y and Y go on");
        FakePlatform fp;
        start(fp);
        fp.serial.push("yY");
        EXPECT_EQ(ln_send_file("LIST"), 1);
        EXPECT_EQ(lines_before_prompts(fp.serial.take()), (std::vector<int>{21, 43}));
        EXPECT_FALSE(called(fp, "purge_out"));
    }
}

// With extended info on, the caller's attribute decides: 0x04 gives the prompt after 21 lines,
// 0x00 gives none. Thirty lines leave room for one prompt only, as the second would come after 43.
TEST_F(Listing, CallersPausePreferenceFromExtendedInfo) {
    write_file("LIST.ASC", numbered_lines(30));
    for (int attribute : {0x00, 0x04}) {
        SCOPED_TRACE(attribute);
        FakePlatform fp;
        start(fp);
        ln_control.ln_extended_info = 1;
        ln_control.user_attribute = static_cast<int8_t>(attribute);
        fp.serial.push("\r");
        EXPECT_EQ(ln_send_file("LIST"), 1);
        EXPECT_EQ(lines_before_prompts(fp.serial.take()), attribute ? std::vector<int>{21} : std::vector<int>{});
    }
}

TEST_F(Listing, LongLineIsReadInPiecesEachCountedAsALine) {
    // 598 characters and the line end make 600 bytes, read as 255 + 255 + 90. On a screen of 4
    // rows the first prompt follows two counted lines, hence at offset 2 * 255 = 510, in the
    // middle of the long line.
    write_file("LONG.ASC", std::string(598, 'x') + "\r\nEND\r\n");
    FakePlatform fp;
    start(fp);
    ln_control.user_screen_length = 4;
    fp.serial.push("\r\r");
    EXPECT_EQ(ln_send_file("LONG"), 1);
    const std::string sent = fp.serial.take();
    // Pieces of 255, 255 and 90 bytes: the third piece is the fourth line.
    EXPECT_EQ(sent.find(kPrompt), 510u);
    EXPECT_NE(sent.find("END\r\n"), std::string::npos);
}

// ---- pause and stop keys ----

TEST_F(Listing, StopKeysFromTheCallerEndTheListing) {
    // Twenty lines stay below the first prompt at 21, so the key can only be taken as a stop key
    // and never as an answer.
    write_file("LIST.ASC", numbered_lines(20));
    for (const char* key : {"S", "s", "\x03", "\x0b"}) {
        SCOPED_TRACE(::testing::Message() << "key " << int(key[0]));
        FakePlatform fp;
        start(fp);
        press_after(fp, "L05\r\n", key);
        // A listing that was stopped still returns 1: the result tells that a file was opened, not
        // that it was shown to its end.
        EXPECT_EQ(ln_send_file("LIST"), 1);
        const std::string sent = fp.serial.take();
        EXPECT_NE(sent.find("L05"), std::string::npos);
        EXPECT_EQ(sent.find("L06"), std::string::npos);
        EXPECT_TRUE(called(fp, "purge_out"));
        EXPECT_EQ(ln_get_key(0), 0) << "pending input discarded";
    }
}

TEST_F(Listing, StopKeyFromTheSysopInLocalMode) {
    write_file("LIST.ASC", numbered_lines(20));
    FakePlatform fp;
    fp.start_local();
    ln_control.user_timelimit = 60;
    // The moment to press is read from the local screen here, not from the bytes sent to a caller
    // as press_after() does.
    fp.console.on_poll = [&fp, done = false](lintel::FakeConsole& console) mutable {
        if (!done && row_text(3, 1, 3) == "L03") {
            console.push_text("s");
            done = true;
        }
    };
    EXPECT_EQ(ln_send_file("LIST"), 1);
    EXPECT_EQ(row_text(3, 1, 3), "L03");
    EXPECT_EQ(row_text(4, 1, 3), "   ");
    EXPECT_FALSE(called(fp, "purge_out")) << "no driver call in local mode";
}

// With the option off the key must neither end the listing nor be swallowed. The list has 20
// lines, so no prompt comes up that would take the S as its answer.
TEST_F(Listing, StopKeyIgnoredWhenListStopIsOff) {
    write_file("LIST.ASC", numbered_lines(20));
    FakePlatform fp;
    start(fp);
    ln_control.ln_list_stop = 0;
    press_after(fp, "L05\r\n", "S");
    EXPECT_EQ(ln_send_file("LIST"), 1);
    EXPECT_NE(fp.serial.take().find("L20"), std::string::npos);
    EXPECT_EQ(ln_get_key(0), 'S') << "the key stays in the queue";
}

TEST_F(Listing, PauseKeyWaitsForAnyKeyFromEitherSide) {
    write_file("LIST.ASC", numbered_lines(10));
    for (bool from_sysop : {false, true}) {
        SCOPED_TRACE(from_sysop ? "sysop" : "caller");
        FakePlatform fp;
        start(fp);
        bool shown_while_paused = false;
        // -1 means that the pause key has not been pressed yet. From 0 on it counts the console
        // polls made since.
        int polls_since_pause = -1;
        fp.console.on_poll = [&](lintel::FakeConsole& console) {
            const std::string& sent = fp.serial.sent;
            if (polls_since_pause < 0 && sent.find("L03\r\n") != std::string::npos) {
                if (from_sysop) console.push_text("p");
                else fp.serial.push("P");
                polls_since_pause = 0;
            } else if (polls_since_pause >= 0 && ++polls_since_pause == 8) {
                // Looks just before the key that ends the pause is pushed. That key comes from the
                // sysop in both rounds, so a pause begun by the caller can be ended from the other
                // keyboard.
                shown_while_paused = sent.find("L04") != std::string::npos;
                console.push_text("x");  // any key goes on
            }
        };
        EXPECT_EQ(ln_send_file("LIST"), 1);
        // Without this check the next one could pass for nothing, since shown_while_paused keeps
        // its first value if the eighth poll is never reached.
        EXPECT_GE(polls_since_pause, 8) << "the listing waited";
        EXPECT_FALSE(shown_while_paused);
        EXPECT_NE(fp.serial.take().find("L10"), std::string::npos);
        EXPECT_EQ(ln_get_key(0), 0) << "the key that ends the pause is consumed";
    }
}

// As with the stop key, an option switched off leaves the key in the queue for the program to read
// after the listing.
TEST_F(Listing, PauseKeyIgnoredWhenListPauseIsOff) {
    write_file("LIST.ASC", numbered_lines(10));
    FakePlatform fp;
    start(fp);
    ln_control.ln_list_pause = 0;
    press_after(fp, "L03\r\n", "p");
    EXPECT_EQ(ln_send_file("LIST"), 1);
    EXPECT_NE(fp.serial.take().find("L10"), std::string::npos);
    EXPECT_EQ(ln_get_key(0), 'p');
}

// ---- what is shown ----

TEST_F(Listing, EndOfFileMarkHidesTheSauceRecord) {
    // 7 + 5 + 116 characters make 128 bytes, the size of a SAUCE record.
    std::string sauce = "SAUCE00" + std::string("Title") + std::string(116, ' ');
    write_file("ART.ANS", "\x1b[1;33mHello\r\n\x1a" + sauce);
    FakePlatform fp;
    start(fp);
    EXPECT_EQ(ln_send_file("ART"), 1);
    // Neither the mark 0x1A nor anything behind it reaches the caller, and the second row of the
    // local screen stays blank as well.
    EXPECT_EQ(fp.serial.take(), "\x1b[1;33mHello\r\n");
    EXPECT_EQ(row_text(1, 1, 6), "Hello ");
    EXPECT_EQ(row_text(2, 1, 5), "     ");
}

TEST_F(Listing, EachFileStartsWithTheEmulationReset) {
    write_file("AB.ANS", "AB");
    FakePlatform fp;
    start(fp);
    // 0x16 opens an AVATAR command and leaves the emulation waiting for the next byte. Without a
    // reset the A of the file would be taken as that byte and not be shown.
    ln_emulate(0x16);  // an earlier file ended after 0x16
    EXPECT_EQ(ln_send_file("AB"), 1);
    EXPECT_EQ(row_text(1, 1, 3), "AB ");
}

// The return value is the only thing that tells the two apart, as neither sends a byte.
TEST_F(Listing, EmptyFileIsShownAndMissingFileIsNot) {
    write_file("EMPTY.ANS", "");
    FakePlatform fp;
    start(fp);
    EXPECT_EQ(ln_send_file("EMPTY"), 1);
    EXPECT_EQ(ln_send_file("MISSING"), 0);
    EXPECT_EQ(fp.serial.take(), "");
}

// ---- real display files (tests/fixtures/art) ----

// Whole attribute runs: every cell from col to col + length - 1 in attr.
void expect_attr(int row, int col, int length, uint8_t attr) {
    // cell_at() takes the column first, while this helper and row_text() take the row first. A
    // failed ASSERT leaves only this helper: the first wrong cell is reported and the calling test
    // goes on.
    for (int x = col; x < col + length; ++x)
        ASSERT_EQ(txt::cell_at(x, row).attr, attr) << "column " << x << ", row " << row;
}

// Taller than the door window (23 rows): the top scrolls off and the
// picture ends on row 23. Rows are filled to column 80 and then moved along
// with ESC [nC, which comes out right only because column 80 wraps at once.
TEST(RealFiles, AnsiUserStatsScreen) {
    FakePlatform fp;
    start(fp);
    // A length above 255 is never reached by the line counter, so no prompt gets between the
    // file's bytes, which are compared whole below.
    ln_control.user_screen_length = 1000;
    const std::string path = testutil::fixture("art/aeleus-usta1.ans");
    // Row 24 lies below the 23-row window. It is read before the file is shown, to prove that the
    // scrolling leaves it alone.
    const std::string screen24 = row_text(24);
    EXPECT_EQ(ln_send_file(path.c_str()), 1);
    EXPECT_EQ(fp.serial.take(), testutil::read_file(path)) << "the caller gets the file's bytes unchanged";
    EXPECT_EQ(row_text(4, 1, 12), " user stats ");
    expect_attr(4, 2, 10, 0x02);
    EXPECT_EQ(row_text(4, 54, 57), "\xDC\xDE\xDE\xDD");
    EXPECT_EQ(txt::cell_at(56, 4).attr, 0x66);
    EXPECT_EQ(txt::cell_at(62, 4).attr, 0x74);
    EXPECT_EQ(row_text(22, 78, 80), "  \xDF");  // the last cell of a full row
    EXPECT_EQ(txt::cell_at(74, 23).ch, 0x10);   // the closing glyph, a control byte shown as such
    // The closing glyph went into column 74, so the cursor stands one further, still on the last
    // row of the window.
    EXPECT_EQ(txt::wherex(), 75);
    EXPECT_EQ(txt::wherey(), 23);
    EXPECT_EQ(row_text(24), screen24) << "the status line stays";
}

// A form feed, attributes 00h and 1Bh (ESC as an attribute byte, which must
// not start an ANSI sequence), and 0x19 repeating the control byte 06h (a
// glyph here, not a display code). 24 lines: two scroll off the top.
TEST(RealFiles, AvatarSetupScreen) {
    FakePlatform fp;
    // ANSI is off and AVATAR on, so the colours checked below have to come from the file's AVATAR
    // codes.
    start(fp, false, true);
    ln_control.user_screen_length = 1000;
    const std::string path = testutil::fixture("art/proboard-SETUP.AVT");
    EXPECT_EQ(ln_send_file(path.c_str()), 1);
    EXPECT_EQ(fp.serial.take(), testutil::read_file(path));
    EXPECT_EQ(row_text(4, 8, 14), "\xC8\xCD\xCD\xCD\xCD\xCD\xBC");
    expect_attr(4, 8, 7, 0x04);
    EXPECT_EQ(row_text(7, 1, 22), "  [A] City.........  \x06");
    EXPECT_EQ(txt::cell_at(3, 7).attr, 0x1F);
    // The A inside the brackets carries 1Bh as its colour. Taken for an ESC, the byte would have
    // broken both this cell and the text after it.
    EXPECT_EQ(txt::cell_at(4, 7).attr, 0x1B);
    expect_attr(7, 7, 4, 0x1E);
    EXPECT_EQ(row_text(7, 22, 52), "\x06" + std::string(28, '@') + "B ");
    // Columns 21 to 52: one blank, the 06h glyph, the 28 repeated characters, and the B with its
    // blank.
    expect_attr(7, 21, 32, 0x3F);
    EXPECT_EQ(row_text(7, 56, 64), "[1] ANSI.");
    EXPECT_EQ(row_text(13, 3, 18), "[G] Screen Lines");
    EXPECT_EQ(txt::wherex(), 1);
    // 24 line ends would carry the cursor from row 1 to row 25. The window ends at row 23, which
    // accounts for the two rows lost at the top.
    EXPECT_EQ(txt::wherey(), 23);
}

}  // namespace
