// SPDX-License-Identifier: MIT
// The sysop console: CP437 glyphs, colours, key decoding as tables, and the
// terminal backend on a real pty (drawing only what changed, keys, resize,
// a vanished terminal, the terminal given back on shutdown and on signals).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "terminal_codec.h"
#include "textscreen.h"

using lintel::ColourMode;
using lintel::decode_key;

namespace {

TEST(Cp437, EveryGlyphIsOneColumnAndDistinct) {
    // wcwidth() follows LC_CTYPE, so a UTF-8 locale has to be set first; in the default "C" locale
    // the non-ASCII glyphs would not measure as one column.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::set<char32_t> seen;
    // Starts at 1 because byte 0 shows as a blank, the same glyph as 0x20; it would fail both the
    // distinctness check and the way back to the byte.
    for (int i = 1; i < 256; ++i) {
        char32_t cp = lintel::cp437_to_unicode(static_cast<uint8_t>(i));
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(cp)), 1) << "byte " << i;
        EXPECT_TRUE(seen.insert(cp).second) << "byte " << i << " repeats a glyph";
        uint8_t back = 0;
        ASSERT_TRUE(lintel::unicode_to_cp437(cp, back));
        EXPECT_EQ(back, i);
    }
    EXPECT_EQ(lintel::cp437_to_unicode(0x00), U' ');
}

TEST(Cp437, KnownGlyphs) {
    struct Case {
        uint8_t ch;
        char32_t cp;
    } cases[] = {{0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x1F, 0x25BC}, {0x41, 'A'},    {0x7F, 0x2302},
                 {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554},
                 {0xCD, 0x2550}, {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE1, 0x00DF}, {0xF9, 0x2219}, {0xFF, 0x00A0}};
    for (const auto& c : cases) EXPECT_EQ(lintel::cp437_to_unicode(c.ch), c.cp) << int(c.ch);
    uint8_t ch = 0;
    EXPECT_FALSE(lintel::unicode_to_cp437(0x20AC, ch));  // the euro sign is not in CP437
}

TEST(Colours, PcOrderBecomesCursesOrder) {
    // PC: 1 blue, 4 red, 6 brown; curses: 4 blue, 1 red, 3 yellow.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    // Bits 0 and 2 of the colour trade places while bit 1 and the bright bit 3 stay: 1 (0001)
    // becomes 4 (0100), and 12 (1100) becomes 9 (1001).
    for (int i = 0; i < 16; ++i) EXPECT_EQ(lintel::curses_colour(i), expected[i]) << i;
}

TEST(Colours, EveryCombinationHasItsOwnPairInRange) {
    // The lowest pair is 1 when there are more pairs than combinations, so pair 0 stays unused.
    // Eight colours make 8 * 8 = 64 combinations: 65 pairs allow 1 to 64, while 64 pairs force the
    // use of 0 to 63.
    struct Case {
        ColourMode mode;
        int pairs;
        int width;
        int lowest;
    } cases[] = {{ColourMode::sixteen, 256, 16, 1},
                 {ColourMode::sixteen, 128, 16, 0},
                 {ColourMode::eight, 64, 8, 0},
                 {ColourMode::eight, 65, 8, 1}};
    for (const auto& c : cases) {
        std::set<int> pairs;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < c.width; ++fg) {
                int p = lintel::colour_pair(fg, bg, c.mode, c.pairs);
                EXPECT_GE(p, c.lowest);
                EXPECT_LT(p, c.pairs);
                pairs.insert(p);
            }
        // Together with the range checks this rules out two combinations sharing a pair. Where the
        // pair count equals width * 8, each pair is used exactly once.
        EXPECT_EQ(pairs.size(), static_cast<size_t>(c.width * 8)) << c.pairs;
        // Without a spare pair, light grey on black is the terminal's default.
        if (c.lowest == 0) {
            EXPECT_EQ(lintel::colour_pair(7, 0, c.mode, c.pairs), 0);
        }
    }
}

// The low four bits are the foreground, the next three the background, bit 7 blink. With eight
// colours the bright bit turns into bold: 0x9E is foreground 14 on 1 with blink, so pair (6, 1)
// plus bold and blink. Mono has no pairs, so colour survives only as reverse or bold.
TEST(Colours, BrightBlinkAndBackground) {
    using lintel::CellStyle;
    using lintel::kStyleBlink;
    using lintel::kStyleBold;
    using lintel::kStyleReverse;
    auto pair = [](int fg, int bg, ColourMode m, int n) { return lintel::colour_pair(fg, bg, m, n); };
    struct Case {
        uint8_t attr;
        ColourMode mode;
        int pairs;
        CellStyle want;
    } cases[] = {
        {0x0F, ColourMode::sixteen, 256, {pair(15, 0, ColourMode::sixteen, 256), 0}},
        {0x8F, ColourMode::sixteen, 256, {pair(15, 0, ColourMode::sixteen, 256), kStyleBlink}},
        {0x4E, ColourMode::sixteen, 256, {pair(14, 4, ColourMode::sixteen, 256), 0}},
        {0x0F, ColourMode::eight, 64, {pair(7, 0, ColourMode::eight, 64), kStyleBold}},
        {0x9E, ColourMode::eight, 64, {pair(6, 1, ColourMode::eight, 64), kStyleBold | kStyleBlink}},
        {0x17, ColourMode::eight, 64, {pair(7, 1, ColourMode::eight, 64), 0}},
        {0x70, ColourMode::mono, 0, {0, kStyleReverse}},
        {0x8F, ColourMode::mono, 0, {0, kStyleBold | kStyleBlink}},
        {0x07, ColourMode::mono, 0, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lintel::style_for(c.attr, c.mode, c.pairs), c.want) << std::hex << int(c.attr);
}

// The key holds the scan code in its high byte and the character in the low byte: "a" is 0x1E61,
// scan code 0x1E with 0x61. Keys without a character, such as the cursor keys, have a low byte of
// 0. The bytes are a C string, so a case cannot contain a NUL.
struct KeyCase {
    const char* bytes;
    uint16_t key;
};

// Runs bytes through the decoder the way the console does: as they arrive,
// waiting on unfinished sequences, and at the end with no more to come.
std::vector<uint16_t> decode_stream(const std::string& bytes, size_t chunk) {
    std::vector<uint16_t> keys;
    std::string pending;
    size_t fed = 0;
    for (;;) {
        if (fed < bytes.size()) {
            pending += bytes.substr(fed, chunk);
            // May step past the end, which does no harm: substr() clamps the last piece, and fed
            // is only compared with the size.
            fed += chunk;
        }
        // Worked out after feeding, so the last piece is already decoded as final. Five bytes in
        // chunks of 3 give fed = 3 with more to come, then fed = 6 with none.
        const bool more = fed < bytes.size();
        for (;;) {
            auto d = decode_key(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), more);
            // Zero bytes used means the decoder wants more input, so the pending bytes stay for
            // the next piece.
            if (d.used == 0) break;
            // A key of 0 with bytes used is a sequence that was recognised and dropped; its bytes
            // still have to be erased below.
            if (d.key) keys.push_back(d.key);
            pending.erase(0, d.used);
        }
        if (!more && pending.empty()) return keys;
        if (!more) return {};  // the decoder refused to finish
    }
}

TEST(KeyDecode, TerminalBytesBecomeBiosCodes) {
    // Some literals are split after the escape because a hex escape swallows every hex digit that
    // follows: "\x1bc" would be read as a single character, not as ESC and "c".
    const KeyCase cases[] = {
        // Ordinary keys with their US-layout scan codes.
        {"a", 0x1E61},
        {"A", 0x1E41},
        {"1", 0x0231},
        {"!", 0x0221},
        {"0", 0x0B30},
        {" ", 0x3920},
        {"/", 0x352F},
        {"\r", 0x1C0D},
        {"\x7f", 0x0E08},
        {"\b", 0x0E08},
        {"\t", 0x0F09},
        {"\x01", 0x1E01},
        {"\x1b[Z", 0x0F00},
        // Function keys in the forms terminals send them.
        {"\x1bOP", 0x3B00},
        {"\x1b[11~", 0x3B00},
        {"\x1b[[A", 0x3B00},
        {"\x1bOS", 0x3E00},
        {"\x1b[15~", 0x3F00},
        {"\x1b[17~", 0x4000},
        {"\x1b[20~", 0x4300},
        {"\x1b[21~", 0x4400},
        {"\x1b[24~", 0x8600},
        // Cursor keys, normal and application mode.
        {"\x1b[A", 0x4800},
        {"\x1bOA", 0x4800},
        {"\x1b[B", 0x5000},
        {"\x1b[D", 0x4B00},
        {"\x1bOC", 0x4D00},
        {"\x1b[H", 0x4700},
        {"\x1b[1~", 0x4700},
        {"\x1b[F", 0x4F00},
        {"\x1b[4~", 0x4F00},
        {"\x1b[5~", 0x4900},
        {"\x1b[6~", 0x5100},
        {"\x1b[2~", 0x5200},
        {"\x1b[3~", 0x5300},
        {"\x1bOM", 0x1C0D},
        // Alt by ESC prefix, by modifier parameter, and by bit 7.
        {"\x1bh", 0x2300},
        {"\x1bH", 0x2300},
        {"\x1b"
         "c",
         0x2E00},
        {"\x1bl", 0x2600},
        {"\x1bk", 0x2500},
        {"\x1b"
         "1",
         0x7800},
        {"\x1b=", 0x8300},
        {"\x1b\r", 0x1C00},
        {"\x1b[1;3A", 0x9800},
        {"\x1b\x1b[A", 0x9800},
        {"\x1b\x1bOP", 0x6800},
        // Shift and Ctrl through the modifier parameter.
        {"\x1b[1;2P", 0x5400},
        {"\x1b[15;5~", 0x6200},
        {"\x1b[1;5D", 0x7300},
        {"\x1b[5^", 0x8400},
        // UTF-8 typed by the sysop arrives as its CP437 byte.
        {"\xc3\xa9", 0x0082},
        {"\xe2\x96\x91", 0x00B0},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        // Decoded with more input still possible, so each complete sequence has to be recognised
        // at once instead of being held back.
        auto d = decode_key(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
        EXPECT_EQ(d.key, c.key) << "bytes " << testing::PrintToString(bytes);
        EXPECT_EQ(d.used, bytes.size()) << "bytes " << testing::PrintToString(bytes);
    }
}

TEST(KeyDecode, UnknownSequencesAreSwallowedWhole) {
    // The last two are three-byte UTF-8 forms without a CP437 byte: U+FFFD and an encoded
    // surrogate.
    const char* cases[] = {"\x1b[99~", "\x1b[?1;2c",   "\x1b[200~",   "\x1b[1;5X",
                           "\x1bOZ",   "\xef\xbf\xbd", "\xed\xa0\x80"};
    for (const char* c : cases) {
        std::string bytes = c;
        auto d = decode_key(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
        EXPECT_EQ(d.key, 0) << testing::PrintToString(bytes);
        // Every byte must go with the sequence; a "~" left behind would come out as a typed key.
        EXPECT_EQ(d.used, bytes.size()) << testing::PrintToString(bytes);
    }
    // A runaway sequence is dropped once it passes any real key's length.
    std::string runaway = "\x1b[" + std::string(40, '1');
    auto d = decode_key(reinterpret_cast<const uint8_t*>(runaway.data()), runaway.size(), true);
    EXPECT_EQ(d.key, 0);
    // Only progress is required here. Zero bytes used would mean waiting, and a sequence that
    // never ends would then block all later keys.
    EXPECT_GT(d.used, 0u);
}

TEST(KeyDecode, UnfinishedSequencesWaitThenStandForThemselves) {
    // Each input is decoded twice: while more may come it must use nothing, and with no more to
    // come it must give this key and use this many bytes.
    struct Case {
        const char* bytes;
        uint16_t when_no_more;
        // Can be less than the input: for E2 96 only the first byte is used. 0xE2 without bit 7 is
        // 0x62, "b", hence Alt-b (0x3000), and 0x96 is left for the next call.
        size_t used;
    } cases[] = {
        {"\x1b", 0x011B, 1},      // Esc alone
        {"\x1b[", 0x1A00, 2},     // Alt-[
        {"\x1bO", 0x1800, 2},     // Alt-O
        {"\x1b\x1b", 0x0100, 2},  // Alt-Esc
        {"\x1b[1;", 0, 4},        // a broken sequence is dropped
        {"\xe2\x96", 0x3000, 1},  // a lone lead byte is Meta-b
        {"\xe8", 0x2300, 1},      // Meta-h from a terminal that sets bit 7
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        auto p = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(decode_key(p, bytes.size(), true).used, 0u) << testing::PrintToString(bytes);
        auto d = decode_key(p, bytes.size(), false);
        EXPECT_EQ(d.key, c.when_no_more) << testing::PrintToString(bytes);
        EXPECT_EQ(d.used, c.used) << testing::PrintToString(bytes);
    }
}

TEST(KeyDecode, SplitDeliveryGivesTheSameKeys) {
    // Ends in a lone ESC, which becomes Esc (0x011B) only once the decoder is told that nothing
    // follows.
    const std::string stream = "x\x1b[A\x1bh\x1b[15;5~\xc3\xa9\x1bOP\r\x1b[21~q\x1b\x1b[B\x7f\x1b";
    const std::vector<uint16_t> want = {0x2D78, 0x4800, 0x2300, 0x6200, 0x0082, 0x3B00,
                                        0x1C0D, 0x4400, 0x1071, 0xA000, 0x0E08, 0x011B};
    EXPECT_EQ(decode_stream(stream, stream.size()), want);
    // One byte at a time puts a break at every position inside every sequence.
    EXPECT_EQ(decode_stream(stream, 1), want);
    EXPECT_EQ(decode_stream(stream, 3), want);
}

// A pty with the console on its slave side; the test reads what the console
// draws from the master side and types into it.
class PtyConsole : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a console is opened, so the tests do not depend on the terminal type of the
        // environment they run in.
        setenv("TERM", "xterm-256color", 1);
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        // The size is given at creation because the console must already find 100 by 30 when it
        // starts.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        // Taken before a console touches the slave; the tests compare the modes given back with
        // this copy.
        ASSERT_EQ(tcgetattr(slave, &original), 0);
        // The text screen is shared by the whole process, so what an earlier test drew would
        // otherwise show up here.
        txt::reset();
    }
    void TearDown() override {
        // The console goes first, while the descriptors it was opened on are still valid.
        console.reset();
        // A test that closes the master itself sets it to -1, so that it is not closed twice.
        if (master >= 0) close(master);
        close(slave);
    }
    void open_console() {
        console = lintel::make_terminal_console_on(slave, slave);
        ASSERT_NE(console, nullptr);
        // Discards the start-up output, so that a test's next drain() holds only what it caused
        // itself.
        drain();
    }
    // Everything the console wrote, waiting until it has been quiet a while.
    std::string drain(int quiet_ms = 60) {
        std::string out;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        // The timeout starts anew after each read, so this returns after quiet_ms of silence, not
        // after a fixed total time.
        while (poll(&p, 1, quiet_ms) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            // A hung-up master keeps polling as ready, so an end or error has to leave the loop.
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Tries up to 50 times, 10 ms apart, and stops after the first round that yields keys. About
    // half a second without any gives an empty result, which fails the caller's comparison instead
    // of hanging.
    std::vector<uint16_t> keys() {
        std::vector<uint16_t> out;
        // Bytes written to the master take a moment to reach the slave.
        for (int i = 0; i < 50 && out.empty(); ++i) {
            while (console->key_waiting()) out.push_back(console->read_key());
            if (out.empty()) usleep(10000);
        }
        return out;
    }
    // Compares the four flag words only; control characters and line speeds are not looked at.
    bool same_modes(const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
    }

    int master = -1, slave = -1;
    termios original{};
    std::unique_ptr<lintel::SysopConsole> console;
};

TEST_F(PtyConsole, DrawsGlyphsAndThenOnlyWhatChanged) {
    open_console();
    EXPECT_EQ(console->columns(), 100);
    EXPECT_EQ(console->rows(), 30);
    // One attribute for all four characters, so they can be sent as one unbroken run, which the
    // search below relies on.
    txt::textattr(0x1E);
    txt::cputs("Hi\xB0\xC9");
    console->present(txt::screen());
    std::string first = drain();
    EXPECT_NE(first.find("Hi\u2591\u2554"), std::string::npos) << testing::PrintToString(first);

    console->present(txt::screen());
    EXPECT_EQ(drain(), "");  // nothing changed, nothing sent

    txt::gotoxy(40, 20);
    txt::putch('Z');
    console->present(txt::screen());
    std::string second = drain();
    EXPECT_NE(second.find('Z'), std::string::npos);
    // Leaves room for a cursor move, a colour change and the one glyph, but not for a repaint,
    // which would also bring back "Hi".
    EXPECT_LT(second.size(), 64u) << testing::PrintToString(second);
    EXPECT_EQ(second.find("Hi"), std::string::npos);
}

TEST_F(PtyConsole, KeysArriveAsBiosCodes) {
    open_console();
    type("\x1b[A\x1bh q\x1bOP");
    EXPECT_EQ(keys(), (std::vector<uint16_t>{0x4800, 0x2300, 0x3920, 0x1071, 0x3B00}));
    type("\x1b");  // Esc alone comes through after the short delay
    EXPECT_EQ(keys(), (std::vector<uint16_t>{0x011B}));
    EXPECT_FALSE(console->key_waiting());
    EXPECT_EQ(console->wait_fd(), slave);
}

TEST_F(PtyConsole, ResizeRedrawsWhatFits) {
    open_console();
    txt::gotoxy(1, 1);
    txt::cputs("TopLeft");
    txt::gotoxy(60, 25);
    txt::cputs("Far");
    console->present(txt::screen());
    drain();
    winsize ws{};
    ws.ws_row = 10;
    ws.ws_col = 40;
    ioctl(master, TIOCSWINSZ, &ws);
    // The signal is raised by hand because the kernel sends it only to the pty's foreground
    // process group, and this process need not belong to it.
    raise(SIGWINCH);
    // This call has to notice the resize: the new size is read right after it, and the redraw
    // arrives without another present(). The resize itself must not count as a key.
    EXPECT_FALSE(console->key_waiting());
    EXPECT_EQ(console->columns(), 40);
    EXPECT_EQ(console->rows(), 10);
    std::string redraw = drain();
    EXPECT_NE(redraw.find("TopLeft"), std::string::npos);
    EXPECT_EQ(redraw.find("Far"), std::string::npos);  // off the smaller terminal
}

TEST_F(PtyConsole, VanishedTerminalIsLost) {
    open_console();
    EXPECT_FALSE(console->lost());
    close(master);
    master = -1;
    // The loss is discovered by looking for keys, so this call comes before the check of lost().
    EXPECT_FALSE(console->key_waiting());
    EXPECT_TRUE(console->lost());
    EXPECT_EQ(console->wait_fd(), -1);
    EXPECT_EQ(lintel::wait_key(*console), 0);  // returns instead of blocking forever
}

TEST_F(PtyConsole, SuspendGivesBackNormalModeAndResumeRedraws) {
    open_console();
    txt::cputs("Screen");
    console->present(txt::screen());
    drain();
    termios raw{};
    tcgetattr(slave, &raw);
    EXPECT_FALSE(raw.c_lflag & ICANON);

    console->suspend();
    drain();
    termios shell{};
    tcgetattr(slave, &shell);
    EXPECT_TRUE(same_modes(shell, original));
    // No present() follows, so the text found below must have been redrawn by resume() itself.
    console->resume();
    termios again{};
    tcgetattr(slave, &again);
    EXPECT_FALSE(again.c_lflag & (ICANON | ECHO));
    EXPECT_NE(drain().find("Screen"), std::string::npos);

    console->shutdown();
    drain();
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_modes(after, original));
}

TEST_F(PtyConsole, BellOnTheScreenRingsTheTerminal) {
    open_console();
    // The bell goes out straight from the text screen; no present() is needed.
    txt::putch('\a');
    EXPECT_NE(drain().find('\a'), std::string::npos);
}

TEST_F(PtyConsole, FatalSignalGivesTheTerminalBack) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit() so that it never runs the parent's test teardown or
        // exit handlers. Codes 3 (no console) and 4 (signal survived) both fail the WIFSIGNALED
        // check and are printed with it.
        auto c = lintel::make_terminal_console_on(slave, slave);
        if (!c) _exit(3);
        raise(SIGQUIT);
        _exit(4);
    }
    int status = 0;
    // Drain while waiting, so the child's drawing never blocks on a full pty.
    while (waitpid(child, &status, WNOHANG) == 0) drain(20);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The child must die of the signal itself, so restoring the terminal may not turn it into an
    // ordinary exit.
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    termios after{};
    // Modes belong to the terminal device, not to the process, so the parent reads what the child
    // left through its own slave descriptor.
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_modes(after, original));
}

// At namespace scope because a lambda with captures cannot become a plain signal handler; this
// type is one a handler may write.
volatile sig_atomic_t term_flag = 0;

TEST_F(PtyConsole, LeavesAnInstalledTerminationHandlerAlone) {
    // The door turns SIGTERM into a flag; the console must not take it over.
    struct sigaction sa {};
    sa.sa_handler = [](int) { term_flag = 1; };
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    sigaction(SIGTERM, &sa, &old);
    // Opened after the handler is installed, so the console has an existing handler to respect.
    open_console();
    raise(SIGTERM);
    // raise() returns only after the handler has run in this thread, so the flag can be checked at
    // once.
    EXPECT_EQ(term_flag, 1);
    console->shutdown();
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, sa.sa_handler);
    // Signal handlers are shared by the whole process; later tests get the earlier one back.
    sigaction(SIGTERM, &old, nullptr);
}

TEST(TerminalConsole, NoTerminalNoConsole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe is not a terminal, so the result is null, and both ends are closed here by the test.
    EXPECT_EQ(lintel::make_terminal_console_on(fds[0], fds[1]), nullptr);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
