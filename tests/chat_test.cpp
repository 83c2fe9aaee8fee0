// SPDX-License-Identifier: MIT
// Sysop page and chat: word wrap, colours by side, ending chat, the time
// limit and inactivity during chat, and the page's prompt and rings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_util.h"

using lintel::ExitCalled;
using lintel::FakePlatform;
using testutil::row_text;

namespace {

// One keystroke in a scripted chat: from the sysop's keyboard or the caller's line.
struct Stroke {
    bool local;
    uint8_t ch;
};

std::vector<Stroke> sysop(const std::string& text) {
    std::vector<Stroke> out;
    for (unsigned char c : text) out.push_back({true, c});
    return out;
}
std::vector<Stroke> caller(const std::string& text) {
    std::vector<Stroke> out;
    for (unsigned char c : text) out.push_back({false, c});
    return out;
}
std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs chat() as the kernel would, feeding the next stroke whenever the key
// queue is empty and clearing in_chat once every stroke has been read.
void run_chat(FakePlatform& fp, const std::vector<Stroke>& strokes) {
    size_t next = 0;
    fp.console.on_poll = [&](lintel::FakeConsole& console) {
        if (!lintel::buffer_empty() || !fp.serial.incoming.empty()) return;
        if (next == strokes.size()) {
            lintel::in_chat = 0;
            return;
        }
        const Stroke s = strokes[next++];
        if (s.local) {
            console.push_key(s.ch);
        } else {
            fp.serial.push(std::string(1, static_cast<char>(s.ch)));
        }
    };
    lintel::in_chat = 1;
    lintel::chat();
    fp.console.on_poll = nullptr;
}

// A remote caller with an hour left (a caller with no time is shown out at once).
void start_caller(FakePlatform& fp, bool ansi = false, bool avatar = false) {
    ln_control.user_timelimit = 60;
    fp.start_remote(38400, ansi, avatar);
}

// A remote caller in chat with no before/after texts, on a clear screen.
void start_plain_chat(FakePlatform& fp, bool ansi = false, bool avatar = false) {
    start_caller(fp, ansi, avatar);
    ln_control.ln_before_chat = nullptr;
    ln_control.ln_after_chat = nullptr;
    ln_clr_scr();
    fp.serial.take();
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// 73 characters ending in a blank: the next character is the 74th.
const std::string kLine73 = repeat("word ", 14) + "ab ";

TEST(Chat, WordWrapAtTheSeventySixthCharacter) {
    struct Case {
        const char* name;
        std::string typed;
        std::string sent;
    };
    const Case cases[] = {
        {"partial word carried", kLine73 + "cdef", kLine73 + "cde" + "\b\b\b   \n\rcde" + "f"},
        {"blank as the 76th", repeat("word ", 14) + "abcde" + " x", repeat("word ", 14) + "abcde" + " \n\r" + "x"},
        {"69-letter word still carried", "abcdef " + std::string(69, 'y') + "z",
         "abcdef " + std::string(69, 'y') + std::string(69, '\b') + std::string(69, ' ') + "\n\r" +
             std::string(69, 'y') + "z"},
        {"70-letter word not carried", std::string(80, 'z'), std::string(76, 'z') + "\n\r" + std::string(4, 'z')},
        {"backspace edits word and column", kLine73 + "cd\bde", kLine73 + "cd\b \bde" + "\b\b\b   \n\rcde"},
        {"backspace at line start keeps column 0", "\b" + std::string(76, 'q'),
         "\b \b" + std::string(76, 'q') + "\n\r"},
        {"carriage return starts a fresh line", "hello\r" + kLine73 + "cde",
         "hello\n\r" + kLine73 + "cde" + "\b\b\b   \n\rcde"},
        {"controls ignored, 127 and high bytes typed", "a\x01\x1b\x7f\x80\xff\tb",
         "a\x7f\x80\xff"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        start_plain_chat(fp);
        run_chat(fp, caller(c.typed));
        EXPECT_EQ(fp.serial.take(), c.sent);
    }
}

TEST(Chat, WrappedWordMovesOnTheLocalScreen) {
    FakePlatform fp;
    start_plain_chat(fp);
    run_chat(fp, sysop(kLine73) + caller("cdef"));
    EXPECT_EQ(row_text(1), kLine73 + std::string(7, ' '));
    EXPECT_EQ(row_text(2, 1, 5), "cdef ");
    EXPECT_EQ(txt::wherex(), 5);
}

TEST(Chat, ColourChangesOnlyWhenTheTypingSideChanges) {
    struct Case {
        bool ansi, avatar;
        const char* sequence;  // what a colour change starts with
    };
    const Case cases[] = {{true, false, "\x1b["}, {false, true, "\x16\x01"}, {false, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence ? "colour caller" : "ascii caller");
        FakePlatform fp;
        start_plain_chat(fp, c.ansi, c.avatar);
        ln_set_attrib(0x07);
        ln_control.ln_before_chat = "<";
        ln_control.ln_after_chat = ">";
        run_chat(fp, sysop("ab") + caller("cd") + caller("e") + sysop("f"));
        const std::string sent = fp.serial.take();
        const std::string during = sent.substr(sent.find('<') + 1, sent.find('>') - sent.find('<') - 1);

        int changes = 0;
        if (c.sequence)
            for (size_t at = during.find(c.sequence); at != std::string::npos; at = during.find(c.sequence, at + 1))
                ++changes;
        EXPECT_EQ(changes, c.sequence ? 2 : 0) << during;

        const uint8_t sysop_attr = c.sequence ? 0x0C : 0x07;
        const uint8_t caller_attr = c.sequence ? 0x0F : 0x07;
        const std::string typed = "<abcdef";  // the before-text sits in the sysop's colour too
        const uint8_t want[] = {sysop_attr, sysop_attr, sysop_attr, caller_attr, caller_attr, caller_attr, sysop_attr};
        for (int x = 1; x <= 7; ++x) {
            EXPECT_EQ(txt::cell_at(x, 1).ch, typed[x - 1]);
            EXPECT_EQ(txt::cell_at(x, 1).attr, want[x - 1]) << "column " << x;
        }
    }
}

TEST(Chat, StartsAndEndsWithHooksAndTexts) {
    static std::string order;
    static lintel::FakeSerial* line;
    order.clear();
    FakePlatform fp;
    line = &fp.serial;
    start_caller(fp);
    fp.serial.take();
    ln_control.ln_cbefore_chat = [] { order += line->take() + "[before hook]"; };
    ln_control.ln_cafter_chat = [] { order += line->take() + "[after hook]"; };
    ln_control.user_wantchat = 1;
    run_chat(fp, caller("hi"));
    order += fp.serial.take();
    EXPECT_EQ(order,
              "[before hook]\n\rSysop breaking in for chat...\n\r\n\rhi\n\rChat mode ended...\n\r\n\r[after hook]");
    // Chat clears the want-chat mark even when the sysop broke in unpaged.
    EXPECT_EQ(ln_control.user_wantchat, 0);
    EXPECT_EQ(lintel::chatted, 1);
}

// ---- through the kernel: the chat key, Esc, time limit and inactivity ----

// Starts chat with the chat key and scripts what follows, one event per
// key poll: a stroke, or the sysop's key code when `key` is non-zero.
struct KernelChat {
    FakePlatform& fp;
    std::vector<std::pair<bool, uint16_t>> events;  // (local, code)
    size_t next = 0;

    void local(uint16_t key) { events.push_back({true, key}); }
    void remote(const std::string& text) {
        for (unsigned char c : text) events.push_back({false, c});
    }
    void install() {
        fp.console.on_poll = [this](lintel::FakeConsole& console) {
            if (!lintel::buffer_empty() || !fp.serial.incoming.empty() || !console.keys.empty()) return;
            if (next == events.size()) return;
            const auto [is_local, code] = events[next++];
            if (is_local) {
                console.push_key(code);
            } else {
                fp.serial.push(std::string(1, static_cast<char>(code)));
            }
        };
    }
};

constexpr uint16_t kEsc = 0x011B;

TEST(ChatKernel, OnlyTheSysopEndsChat) {
    struct Case {
        const char* name;
        uint16_t end_key;
    };
    for (const Case c : {Case{"chat key", 0x2E00}, Case{"local Esc", kEsc}}) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        start_caller(fp);
        ln_control.ln_before_chat = "<";
        ln_control.ln_after_chat = ">";
        fp.serial.take();
        KernelChat k{fp, {}};
        k.local(ln_control.key_chat);
        k.remote(
            "a\x1b"
            "b");  // the caller's Esc is just an ignored control
        k.local(c.end_key);
        k.install();
        ln_kernal();  // the chat key: chat runs inside this pass
        EXPECT_EQ(lintel::in_chat, 0);
        EXPECT_EQ(lintel::chatted, 1);
        EXPECT_EQ(k.next, k.events.size());
        EXPECT_EQ(fp.serial.take(), "<ab>");
        // The kernel is usable again afterwards.
        EXPECT_EQ(lintel::kernal_active, 0);
        fp.serial.push("z");
        EXPECT_EQ(ln_get_key(0), 'z');
    }
}

TEST(ChatKernel, TimeLimitFrozen) {
    FakePlatform fp;
    start_caller(fp);
    ln_control.user_timelimit = 10;
    ln_control.ln_inactivity = 60;
    fp.serial.take();
    // Ten minutes of chat in which the caller types once every 10 seconds.
    int polls = 0;
    fp.console.on_poll = [&](lintel::FakeConsole& console) {
        ++polls;
        if (polls == 1) console.push_key(ln_control.key_chat);
        fp.clock.advance(2);
        if (polls % 91 == 0) fp.serial.push("x");
        if (fp.clock.now > 1000 + 10 * 1092 && lintel::in_chat && console.keys.empty()) console.push_key(kEsc);
    };
    ln_kernal();
    EXPECT_EQ(lintel::in_chat, 0);
    EXPECT_EQ(ln_control.user_timelimit, 10);
    EXPECT_TRUE(fp.exit.levels.empty());
}

TEST(ChatKernel, NobodyTypingTimesOut) {
    FakePlatform fp2;
    start_caller(fp2);
    ln_control.ln_inactivity = 60;
    fp2.serial.take();
    fp2.console.push_key(ln_control.key_chat);
    fp2.console.on_poll = [&](lintel::FakeConsole&) { fp2.clock.advance(1); };
    try {
        ln_kernal();
        ADD_FAILURE() << "chat never timed out";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.level, 4);
    }
    EXPECT_NE(fp2.serial.take().find("User sleeping at keyboard, inactivity timeout..."), std::string::npos);
}

// ---- the page ----

// Every bell that reaches the local screen, with the tick it sounded at.
std::vector<int32_t> bell_ticks;
lintel::FakeClock* bell_clock = nullptr;
void record_bell() { bell_ticks.push_back(bell_clock->now); }

struct PageFixture {
    FakePlatform fp;
    explicit PageFixture(bool ansi = false) {
        start_caller(fp, ansi);
        fp.serial.take();
        bell_ticks.clear();
        bell_clock = &fp.clock;
        txt::set_bell_sink(record_bell);
    }
    ~PageFixture() { txt::set_bell_sink(nullptr); }
};

TEST(Page, RingsOncePerEighteenTicksThenNoResponse) {
    PageFixture f;
    f.fp.serial.push("Need help\r");
    const int32_t start = f.fp.clock.now;
    ln_page();
    const std::string sent = f.fp.serial.take();

    ASSERT_EQ(bell_ticks.size(), 15u);
    for (size_t i = 1; i < bell_ticks.size(); ++i) {
        EXPECT_GE(bell_ticks[i] - bell_ticks[i - 1], 18);
        EXPECT_LE(bell_ticks[i] - bell_ticks[i - 1], 19);
    }
    const int32_t took = f.fp.clock.now - start;
    EXPECT_GE(took, 15 * 18);
    EXPECT_LE(took, 15 * 19);

    const std::string tail = "\n\rPaging Sysop for Chat." + repeat("\x07.", 15) + " No response.\n\r\n\r";
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
    EXPECT_STREQ(ln_control.user_reasonforchat, "Need help");
    EXPECT_EQ(ln_control.user_wantchat, 1);
    EXPECT_EQ(ln_control.user_numpages, 1);
    EXPECT_EQ(lintel::status_line, 6);
}

TEST(Page, EmptyReasonPagesNobody) {
    PageFixture f;
    ln_control.user_numpages = 2;
    f.fp.serial.push("\r");
    ln_page();
    const std::string sent = f.fp.serial.take();
    EXPECT_EQ(sent.find('\x07'), std::string::npos);
    EXPECT_EQ(sent.find("Paging"), std::string::npos);
    EXPECT_TRUE(bell_ticks.empty());
    EXPECT_EQ(ln_control.user_wantchat, 0);
    EXPECT_EQ(ln_control.user_numpages, 2);
    EXPECT_EQ(lintel::status_line, 1);
}

TEST(Page, ReasonFillsTheFrame) {
    struct Case {
        bool ansi;
        uint8_t frame_char;
        uint8_t frame_attr;
    };
    for (const Case c : {Case{true, 0xC4, 0x0F}, Case{false, '-', 0x07}}) {
        SCOPED_TRACE(c.ansi ? "ansi" : "ascii");
        PageFixture f(c.ansi);
        ln_control.ln_page_len = 1;
        const std::string reason = repeat("0123456789", 7) + "abcdefg";  // 77
        // One byte at a time, as a caller types: the key queue holds only 63.
        const std::string typed = reason + "XYZ\r";
        size_t at = 0;
        f.fp.serial.on_status = [&](lintel::FakeSerial& line) {
            if (line.incoming.empty() && lintel::buffer_empty() && at < typed.size()) line.push(typed.substr(at++, 1));
        };
        ln_page();
        EXPECT_EQ(std::string(ln_control.user_reasonforchat), reason);

        // Row 1 the prompt, row 2 the frame, row 3 the reason between its brackets.
        EXPECT_EQ(row_text(1), std::string(26, ' ') + "Why would you like to chat?" + std::string(27, ' '));
        EXPECT_EQ(txt::cell_at(1, 2).ch, '[');
        EXPECT_EQ(txt::cell_at(79, 2).ch, ']');
        for (int x = 2; x <= 78; ++x) {
            ASSERT_EQ(txt::cell_at(x, 2).ch, c.frame_char) << x;
            ASSERT_EQ(txt::cell_at(x, 2).attr, c.frame_attr) << x;
        }
        EXPECT_EQ(row_text(3, 2, 78), reason);
        EXPECT_EQ(txt::cell_at(79, 3).ch, ' ');
    }
}

TEST(Page, NotAllowedAsksForAKeyAndReturns) {
    PageFixture f;
    ln_control.ln_okaytopage = 0;
    ln_control.ln_page_len = 3;
    f.fp.serial.push("q");
    ln_page();
    const std::string sent = f.fp.serial.take();
    EXPECT_NE(sent.find("\n\rI'm afraid the sysop is not available at this time.\n\r"), std::string::npos);
    EXPECT_NE(sent.find(ln_control.ln_press_key), std::string::npos);
    EXPECT_EQ(sent.find("Why would you like"), std::string::npos);
    EXPECT_TRUE(bell_ticks.empty());
    EXPECT_TRUE(f.fp.serial.incoming.empty());  // the key was taken
    EXPECT_EQ(ln_control.user_numpages, 0);
}

TEST(Page, StatusLineOffIsLeftOff) {
    PageFixture f;
    ln_control.ln_page_len = 1;
    ln_set_statusline(10);
    f.fp.serial.push("hi\r");
    ln_page();
    EXPECT_EQ(lintel::status_line, 10);
    EXPECT_EQ(ln_control.user_wantchat, 1);
}

TEST(Page, ChatKeyDuringTheRingsAnswersThePage) {
    PageFixture f;
    f.fp.serial.push("Need help\r");
    ln_control.ln_before_chat = "<";
    ln_control.ln_after_chat = ">";
    // The sysop presses the chat key while the third ring's second runs,
    // types two letters, one per poll, and ends chat with Esc.
    KernelChat k{f.fp, {}};
    k.local(ln_control.key_chat);
    k.local('o');
    k.local('k');
    k.local(kEsc);
    k.install();
    auto feed = f.fp.console.on_poll;
    f.fp.console.on_poll = [&](lintel::FakeConsole& console) {
        if (bell_ticks.size() == 3 && f.fp.clock.now > bell_ticks[2]) feed(console);
    };
    ln_page();
    const std::string sent = f.fp.serial.take();
    EXPECT_EQ(sent.find("No response"), std::string::npos);
    const std::string tail = "\x07.\x07.\x07.<ok>\x07.";
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
    EXPECT_EQ(ln_control.user_wantchat, 0);
    EXPECT_EQ(bell_ticks.size(), 4u);
}

}  // namespace
