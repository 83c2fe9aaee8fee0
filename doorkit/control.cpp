// SPDX-License-Identifier: MIT
// The door control record and the defaults ln_init stores into it.
//
// Two sets of defaults: those stored before the drop file is read (a drop
// file may replace them) and the plain ones stored after it (they always
// hold when ln_init returns).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "control.h"
#include "lintel.h"
#include "nodedir.h"

// Holds the shared control record and fills it in two passes, one on each side of reading the drop
// file. The first pass stores values that a drop file row may overwrite, so running it after the
// read would wipe out the caller's details. The second lays out the fixed status and help lines in
// static buffers and hooks them, with the message texts, into the record. Both write straight to
// ln_control, which the drop file reader and the box drawing use as well.
ln_control_t ln_control;

namespace lintel {
namespace {

// A line of blanks with pieces at given 1-based columns.
struct Piece {
    // Must lie between 1 and the line's length, because build_line subtracts it from that length
    // in unsigned arithmetic.
    int column;
    const char* text;
};

// Blanks the whole line first, then lays the pieces over it in list order, so a later piece wins
// where two overlap.
template <size_t N>
void build_line(char (&out)[N], int length, std::initializer_list<Piece> pieces) {
    // Leaves room for 80 columns and the NUL, so length may be 80 at most.
    static_assert(N >= 81);
    std::memset(out, ' ', static_cast<size_t>(length));
    out[length] = '\0';
    for (const Piece& p : pieces) {
        size_t at = static_cast<size_t>(p.column - 1);
        size_t len = std::strlen(p.text);
        // Cuts a piece at the line's end: ten characters at column 76 of 80 give at = 75 and len =
        // 5.
        if (at + len > static_cast<size_t>(length)) len = static_cast<size_t>(length) - at;
        std::memcpy(out + at, p.text, len);
    }
}

// Static, so the texts outlive build_templates, which refills the same buffers on each run.
char status0[81], status2[81], status3[81], status4[81], status5[81], status6[81];
char status8[81], status9[81], status12[81], status13[81];
char help_text[81], help_text2[81];

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void build_templates() {
    // At column 70; a node of four digits or more starts early enough to fit.
    char node[24];
    const int length = std::snprintf(node, sizeof node, "[Node: %d]", node_number);
    // A three-digit node makes 11 characters and 81 - 11 = 70, filling columns 70 to 80; five
    // digits make 13 and start at 68.
    build_line(status0, 80, {{std::min(70, 81 - length), node}});
    build_line(status2, 79, {{1, "Security:"}, {18, "Time:"}, {70, "[F9]=Help"}});
    build_line(status3, 80, {{1, "Voice#:"}, {23, "Last Call"}, {36, ":"}, {58, "First Call :"}});
    build_line(status4, 79, {{1, "Data #:"}, {23, "Times Called :"}, {59, "Birthdate :"}});
    build_line(status5, 80, {{1, "Uploads :"}, {32, "Downloads :"}});
    // The eight dashes of (B) fill columns 25 to 32; (C) and (D) repeat that layout 14 columns
    // further on each time.
    build_line(status6, 79,
               {{1, "Flags:(A):--------"}, {21, "(B):--------"}, {35, "(C):--------"}, {49, "(D):--------"}});
    // The lone bracket at 79 leaves columns 74 to 78 free for the time.
    build_line(status8, 80, {{1, "Last Caller:"}, {40, "Total System Calls :"}, {68, "[Time:"}, {79, "]"}});
    build_line(status9, 79, {{1, "[Printer: OFF]"}, {20, "[Local Screen: ON]"}, {46, "Next Event :"}});
    build_line(status12, 80, {{1, "Msgs posted"}, {16, ":"}, {28, "Highread :"}});
    build_line(status13, 79, {{1, "Netmail Credit :"}, {28, "Handle"}, {37, ":"}});
    build_line(help_text, 80, {{3, "Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS"}});
    build_line(help_text2, 79, {{2, kBanner}});
}

}  // namespace

// The extern declaration in control.h gives this const external linkage; without it the name would
// be local to this file.
const char kBanner[] = "Lintel door kit 1.0 for Linux - (c) 2026 Kestrand Research And Development";

void set_defaults_before_dropfile() {
    ln_control_t& c = ln_control;
    c.user_attribute = 6;
    c.user_time_used = 0;
    // Stands when the format has no row for it, as in DORINFOn.DEF, or when its line holds no
    // number.
    c.user_screen_length = 23;
    c.user_numpages = 0;
    c.user_wantchat = 0;
    c.user_ansi = 0;
    // Among the text formats only DOOR32.SYS sets this, so the others rely on the 0.
    c.user_avatar = 0;
    c.sysop_next = 0;
    // Nonzero makes write_dropfile write EXITINFO.BBS back as well.
    c.ln_extended_info = 0;
    c.ln_ra_info = 0;
    // Plain values that no drop file changes, stored at this point.
    c.ln_list_comment_col = 0x03;
    c.ln_list_name_col = 0x0E;
    c.ln_list_offline_col = 0x0C;
    c.ln_list_size_col = 0x0D;
    c.ln_list_title_col = 0x0F;
    c.ln_noexit = 0;
    c.ln_colour_char = '@';
    // In the order ln_draw_box indexes them: top left, horizontal, top right, vertical, bottom
    // left, bottom right. There is no NUL, so they are copied by size.
    static const char box[6] = {'\xDA', '\xC4', '\xBF', '\xB3', '\xC0', '\xD9'};
    std::memcpy(c.ln_box_chars, box, sizeof box);
    c.ln_user_keyboard_on = 1;
    c.ln_page_len = 15;
    c.key_chat = 0x2E00;
    c.key_dosshell = 0x2400;
    c.key_drop2bbs = 0x2000;
    c.key_hangup = 0x2300;
    c.key_keyboardoff = 0x2500;
    c.key_lesstime = 0x5000;
    c.key_lockout = 0x2600;
    c.key_moretime = 0x4800;
    static const uint16_t status_keys[8] = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4300, 0x4400};
    std::memcpy(c.key_status, status_keys, sizeof status_keys);
    c.key_sysopnext = 0x3100;
    c.ln_list_stop = 1;
    c.ln_list_pause = 1;
    c.user_reasonforchat[0] = '\0';
}

void set_defaults_after_dropfile() {
    ln_control_t& c = ln_control;
    build_templates();
    c.ln_status_on = 1;
    c.ln_okaytopage = 1;
    c.ln_pagestartmin = 480;
    c.ln_pageendmin = 1320;
    c.ln_cbefore_chat = nullptr;
    c.ln_cafter_chat = nullptr;
    c.ln_cbefore_shell = nullptr;
    c.ln_cafter_shell = nullptr;
    c.ln_inactivity = 200;
    c.ln_clear_on_exit = 1;
    c.ln_chat_colour1 = 0x0C;
    c.ln_chat_colour2 = 0x0F;
    c.ln_num_keys = 0;
    c.ln_last_hot = 0;

    c.ln_after_chat = "\n\rChat mode ended...\n\r\n\r";
    c.ln_after_shell = "\n\r...Thanks for waiting\n\r\n\r";
    c.ln_before_chat = "\n\rSysop breaking in for chat...\n\r\n\r";
    c.ln_before_shell = "\n\rPlease wait a moment...\n\r";
    c.ln_chat_reason = "                          Why would you like to chat?\n\r";
    c.ln_continue = "Continue? [Y/n/=]";
    c.ln_help_text = help_text;
    c.ln_help_text2 = help_text2;
    c.ln_inactivity_timeout = "User sleeping at keyboard, inactivity timeout...\n\r\n\r";
    c.ln_inactivity_warning = "Inactivity timeout in 5 seconds...\n\r\n\r";
    for (int i = 0; i < 12; ++i) c.ln_month[i] = kMonths[i];
    c.ln_no_keyboard = "[Keyboard]";
    c.ln_no_sysop = "\n\rI'm afraid the sysop is not available at this time.\n\r";
    c.ln_no_response = " No response.\n\r\n\r";
    c.ln_no_time = "Sorry, you have used up your time for today...\n\r\n\r";
    c.ln_offline = "[OFFLINE] ";
    c.ln_paging = "\n\rPaging Sysop for Chat.";
    c.ln_press_key = "Press any key to continue...\n\r\n\r";
    c.ln_status_line[0] = status0;
    c.ln_status_line[1] = "%s of %s at %u BPS";
    c.ln_status_line[2] = status2;
    c.ln_status_line[3] = status3;
    c.ln_status_line[4] = status4;
    c.ln_status_line[5] = status5;
    c.ln_status_line[6] = status6;
    c.ln_status_line[7] = "%uk, %u files";
    c.ln_status_line[8] = status8;
    c.ln_status_line[9] = status9;
    c.ln_status_line[10] = "[none, errorlevel 0]";
    c.ln_status_line[11] = "[%s, errorlevel %u]";
    c.ln_status_line[12] = status12;
    c.ln_status_line[13] = status13;
    // Pads or cuts the reason to 60 characters; with the 19 before it the line is always 79 wide.
    c.ln_status_line[14] = " Reason for chat : %-60.60s";
    c.ln_sysop_next = "[SN] ";
    // The trailing blanks cover leftovers when a shorter number is drawn over a longer one, such
    // as 9 over 100.
    c.ln_time_left = "%d mins   ";
    c.ln_time_warning = "Warning, only %d minute(s) remaining today...\n\r\n\r";
    c.ln_want_chat = "[Want-Chat]";
}

}  // namespace lintel
