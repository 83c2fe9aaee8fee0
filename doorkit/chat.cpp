// SPDX-License-Identifier: MIT
// Sysop page and chat. ln_page lets the caller ask for the sysop: a reason
// read inside a frame, then a run of rings, each a bell and a dot a second
// apart. chat() is the conversation the sysop starts with the chat key: both
// sides' typing echoed to both screens, the sysop in one colour and the
// caller in the other, with word wrap at the 76th column. The kernel turns
// chat on and off (in_chat); this file owns what happens while it is on.
#include <cstring>

#include "chat.h"
#include "kernel.h"
#include "keyqueue.h"
#include "lintel.h"
#include "output.h"
#include "platform.h"
#include "startup.h"
#include "statusline.h"
#include "textscreen.h"

namespace lintel {

uint8_t chatted;

namespace {

constexpr int kReasonMax = 77;   // characters of user_reasonforchat
constexpr int kWordMax = 70;     // a longer word is not carried on wrap
constexpr int kWrapColumn = 75;  // the 76th character on a line wraps
constexpr int32_t kRingTicks = 18;

uint8_t sysop_color;      // colour in force: 1 the sysop's, 0 the caller's
char word[kWordMax + 1];  // the word being typed on the current line
int8_t word_length;
int8_t line_column;

// "[", 77 frame characters, "]", "\n\r", one blank: 82 bytes and a zero.
struct Frame {
    char text[83];
    constexpr explicit Frame(char line) : text{} {
        int i = 0;
        text[i++] = '[';
        for (int n = 0; n < kReasonMax; ++n) text[i++] = line;
        text[i++] = ']';
        text[i++] = '\n';
        text[i++] = '\r';
        text[i++] = ' ';
        text[i] = '\0';
    }
};
constexpr Frame kLineFrame('\xC4');
constexpr Frame kDashFrame('-');
static_assert(sizeof kLineFrame.text == 83);

void empty_word() {
    word_length = 0;
    word[0] = '\0';
}

// Wait until the tick count is past the deadline, without a kernel pass:
// keys wait in their buffers until the next ring's output.
void wait_past(int32_t deadline) {
    flush_all();
    for (;;) {
        int32_t left = deadline - now_ticks();
        if (left < 0) return;
        if (hangup_signalled()) return;  // the next ring's kernel pass ends the call
        // Sleep to the tick after the deadline; output keeps leaving meanwhile.
        pause_ms(static_cast<int>(clock().ms_until(deadline + 1, deadline - left)));
    }
}

// One character of 32 or above typed in chat: echo it and keep the word
// buffer and the column, wrapping at the 76th character.
void chat_character(uint8_t ch) {
    const char echo[2] = {static_cast<char>(ch), '\0'};
    ln_disp_str(echo);

    if (ch == ' ') {
        empty_word();
    } else if (word_length < kWordMax) {
        word[word_length++] = static_cast<char>(ch);
        word[word_length] = '\0';
    }

    if (line_column < kWrapColumn) {
        ++line_column;
        return;
    }
    if (word_length > 0 && word_length < kWordMax) {
        // Erase the partial word from the end of this line, retype it on the next.
        char wrap[3 * kWordMax + 3];
        int n = 0;
        for (int i = 0; i < word_length; ++i) wrap[n++] = '\b';
        for (int i = 0; i < word_length; ++i) wrap[n++] = ' ';
        wrap[n++] = '\n';
        wrap[n++] = '\r';
        std::memcpy(wrap + n, word, static_cast<size_t>(word_length));
        n += word_length;
        wrap[n] = '\0';
        ln_disp_str(wrap);
        line_column = word_length;
    } else {
        ln_disp_str("\n\r");
        line_column = 0;
    }
    empty_word();
}

}  // namespace

void reset_chat_state() {
    chatted = 0;
    sysop_color = 0;
    word_length = 0;
    line_column = 0;
    word[0] = '\0';
}

// The chat session, run by the kernel with in_chat set and its guard
// cleared; returns once the kernel has cleared in_chat.
void chat() {
    empty_word();
    line_column = 0;
    chatted = 1;
    ln_control.user_wantchat = 0;

    if (ln_control.ln_cbefore_chat) ln_control.ln_cbefore_chat();
    ln_set_attrib(ln_control.ln_chat_colour1);
    display_text(ln_control.ln_before_chat);
    sysop_color = 1;

    while (in_chat) {
        // Chat time is not charged against the caller's time limit.
        restart_minute();
        const uint8_t ch = static_cast<uint8_t>(ln_get_key(0));

        if (sysop_key != sysop_color) {
            ln_set_attrib(sysop_key ? ln_control.ln_chat_colour1 : ln_control.ln_chat_colour2);
            sysop_color = sysop_key;
        }

        if (ch >= 32) {
            chat_character(ch);
        } else if (ch == '\b') {
            ln_disp_str("\b \b");
            if (word_length > 0) word[--word_length] = '\0';
            if (line_column > 0) --line_column;
        } else if (ch == '\r') {
            ln_disp_str("\n\r");
            empty_word();
            line_column = 0;
        } else if (ch == 0 && buffer_empty() && in_chat) {
            // Nothing typed: let the time pass instead of spinning.
            giveup_slice();
        }
    }

    ln_set_attrib(ln_control.ln_chat_colour1);
    display_text(ln_control.ln_after_chat);
    if (ln_control.ln_cafter_chat) ln_control.ln_cafter_chat();
}

}  // namespace lintel

using namespace lintel;

void ln_page() {
    if (!inited) ln_init();
    ln_clr_scr();
    ln_set_attrib(ln_control.ln_chat_colour1);

    if (!ln_control.ln_okaytopage) {
        display_text(ln_control.ln_no_sysop);
        display_text(ln_control.ln_press_key);
        ln_get_key(1);
        return;
    }

    display_text(ln_control.ln_chat_reason);
    if (ln_control.user_ansi) {
        ln_set_attrib(ln_control.ln_chat_colour2);
        ln_disp_str(kLineFrame.text);
    } else {
        ln_disp_str(kDashFrame.text);
    }
    ln_input_str(ln_control.user_reasonforchat, kReasonMax, 32, 255);
    if (ln_control.user_reasonforchat[0] == '\0') return;

    ln_set_attrib(ln_control.ln_chat_colour1);
    display_text(ln_control.ln_paging);

    ln_control.user_wantchat = 1;
    if (status_line != 10) ln_set_statusline(6);
    ++ln_control.user_numpages;
    chatted = 0;

    for (int ring = 0; ring < ln_control.ln_page_len; ++ring) {
        const int32_t deadline = now_ticks() + kRingTicks;
        // The kernel pass of this output is where the sysop's chat key lands.
        ln_disp_str("\x07.");
        if (chatted) return;
        wait_past(deadline);
    }
    display_text(ln_control.ln_no_response);
}
