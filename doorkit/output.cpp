// SPDX-License-Identifier: MIT
// The output path: every byte for the caller goes through ln_disp or
// ln_putch, one driver call per byte, and is mirrored on the local screen.
// Sequences meant only for the caller's terminal (colour, cursor, clears)
// come from the encoder in the caller's mode and go with local_echo 0; the
// local half is done on the text screen.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "deadline.h"
#include "encoder.h"
#include "kernel.h"
#include "lintel.h"
#include "output.h"
#include "platform.h"
#include "startup.h"
#include "textscreen.h"

namespace lintel {

void reset_output_state() { cur_attrib = 0xFF; }

void transmit_with_wait(uint8_t byte) {
    if (ln_control.baud == 0) return;
    SerialLine* line = platform().serial;
    if (!line) return;
    // The driver's transmit-with-wait: the byte waits until the line has room.
    while (line->output_full() && wait_for_line_room(*line)) {
    }
    line->transmit(byte);
}

bool wait_for_line_room(SerialLine& line) {
    if (hangup_signalled()) return false;
    ln_kernal();  // may end the call; inside a pass it returns at once
    if (!line.output_full()) return true;
    if (kernal_active) {
        // A pass is running (its own messages): input waits for the next.
        idle_wait(line.due_in_ms(false), false);
    } else {
        idle_wait(kernel_due_ms(), true);
    }
    return true;
}

void display_text(const char* text) {
    if (text) ln_disp_str(text);
}

encode::Mode caller_mode() {
    if (ln_control.user_avatar) return encode::Mode::avatar;
    return ln_control.user_ansi ? encode::Mode::ansi : encode::Mode::ascii;
}

}  // namespace lintel

using namespace lintel;

void ln_disp(const char* buffer, int16_t size, int8_t local_echo) {
    if (!inited) ln_init();
    ln_kernal();
    for (int16_t i = 0; i < size; ++i) {
        uint8_t byte = static_cast<uint8_t>(buffer[i]);
        if (local_echo) txt::putch(byte);
        transmit_with_wait(byte);
    }
    ln_kernal();
}

void ln_putch(int16_t ch) {
    if (!inited) ln_init();
    ln_kernal();
    txt::putch(ch & 0xFF);
    transmit_with_wait(static_cast<uint8_t>(ch));
}

void ln_disp_str(const char* string) { ln_disp(string, static_cast<int16_t>(std::strlen(string)), 1); }

void ln_disp_ascii(const char* text) {
    // In pieces through a small buffer: any length, no allocation.
    char piece[128];
    std::size_t n = 0;
    for (const char* p = text; *p; ++p) {
        const auto byte = static_cast<uint8_t>(*p);
        if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F) continue;
        piece[n++] = encode::ascii_of(byte);
        if (n == sizeof piece) {
            ln_disp(piece, static_cast<int16_t>(n), 1);
            n = 0;
        }
    }
    // An empty text still runs the kernel, as ln_disp_str does.
    if (n > 0 || !*text) ln_disp(piece, static_cast<int16_t>(n), 1);
}

void ln_disp_line(const char* text) {
    char line[encode::kPlainLine + 2];
    std::size_t n = 0;
    for (const char* p = text; *p && n < encode::kPlainLine; ++p) {
        const auto byte = static_cast<uint8_t>(*p);
        if (byte < 0x20 || byte == 0x7F) continue;
        line[n++] = encode::ascii_of(byte);
    }
    line[n++] = '\r';
    line[n++] = '\n';
    ln_disp(line, static_cast<int16_t>(n), 1);
}

void ln_printf(const char* format, ...) {
    // 254 characters and a terminator; vsnprintf cuts anything longer.
    char text[255];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    int length = static_cast<int>(std::strlen(text));

    // A colour character of 0 never matches inside the text, so the whole
    // text is one run.
    const char colour = ln_control.ln_colour_char;
    int run_start = 0;
    int i = 0;
    while (i < length) {
        if (text[i] != colour) {
            ++i;
            continue;
        }
        if (i > run_start) ln_disp(text + run_start, static_cast<int16_t>(i - run_start), 1);
        if (i + 1 >= length) return;  // the colour character ends the text
        ln_set_attrib(static_cast<uint8_t>(text[i + 1]));
        i += 2;
        run_start = i;
    }
    // Text with no colour code goes out whole (an empty one still runs a pass).
    if (run_start == 0) {
        ln_disp_str(text);
    } else if (length > run_start) {
        ln_disp(text + run_start, static_cast<int16_t>(length - run_start), 1);
    }
}

void ln_repeat(char ch, uint8_t count) {
    if (count == 0) return;
    // cputs would stop at a NUL byte; put the copies one by one instead.
    for (int i = 0; i < count; ++i) txt::putch(static_cast<uint8_t>(ch));
    char bytes[256];
    const size_t n = encode::repeat(caller_mode(), ch, count, bytes);
    ln_disp(bytes, static_cast<int16_t>(n), 0);
}

// Everything sent so far in front of the caller and the sysop, then a wait.
void ln_delay(int milliseconds) { lintel::pause_ms(milliseconds); }

void ln_clr_line() {
    txt::TextInfo info;
    txt::gettextinfo(&info);
    // The local screen has no such sequence: blanks and backspaces.
    char line[encode::kMaxLine + 1];
    const size_t blanks =
        encode::clear_to_end_of_line(encode::Mode::ascii, info.curx, std::span(line, encode::kMaxLine));
    line[blanks] = '\0';
    txt::cputs(line);
    if (caller_mode() == encode::Mode::ascii) {
        ln_disp(line, static_cast<int16_t>(blanks), 0);
    } else {
        char seq[encode::kMaxSequence];
        const size_t n = encode::clear_to_end_of_line(caller_mode(), info.curx, seq);
        ln_disp(seq, static_cast<int16_t>(n), 0);
    }
}

void ln_clr_scr() {
    if (!inited) ln_init();
    const int8_t kind = ln_control.ln_info_type;
    if (!(ln_control.user_attribute & 0x02) && (kind == LN_EXITINFO || kind == LN_EXITINFO_EXT)) return;
    char seq[encode::kMaxSequence];
    const size_t n = encode::clear_screen(caller_mode(), cur_attrib, seq);
    ln_disp(seq, static_cast<int16_t>(n), 0);
    txt::clrscr();
}
