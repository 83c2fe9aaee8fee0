// The output path: every byte for the caller goes through ln_disp or
// ln_putch, one driver call per byte, and is mirrored on the local screen.
// Sequences meant only for the caller's terminal (colour, cursor, clears)
// go with local_echo 0 and the local half is done on the text screen.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "deadline.h"
#include "kit.h"
#include "platform.h"

namespace lintel {

void reset_output_state() { cur_attrib = 0xFF; }

void send_byte(uint8_t byte) {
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
        wait_for(line.due_in_ms(false), false);
    } else {
        wait_for(kernel_due_ms(), true);
    }
    return true;
}

void send_text(const char* text) {
    if (text) ln_disp_str(text);
}

}  // namespace lintel

using namespace lintel;

void ln_disp(const char* buffer, int16_t size, int8_t local_echo) {
    if (!inited) ln_init();
    ln_kernal();
    for (int16_t i = 0; i < size; ++i) {
        uint8_t byte = static_cast<uint8_t>(buffer[i]);
        if (local_echo) txt::putch(byte);
        send_byte(byte);
    }
    ln_kernal();
}

void ln_putch(int16_t ch) {
    if (!inited) ln_init();
    ln_kernal();
    txt::putch(ch & 0xFF);
    send_byte(static_cast<uint8_t>(ch));
}

void ln_disp_str(const char* string) {
    ln_disp(string, static_cast<int16_t>(std::strlen(string)), 1);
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
    char copies[256];
    std::memset(copies, ch, count);
    copies[count] = '\0';
    // cputs would stop at a NUL byte; put the copies one by one instead.
    for (int i = 0; i < count; ++i) txt::putch(static_cast<uint8_t>(ch));
    if (ln_control.user_avatar) {
        const char seq[3] = {0x19, ch, static_cast<char>(count)};
        ln_disp(seq, 3, 0);
    } else {
        ln_disp(copies, count, 0);
    }
}

void ln_clr_line() {
    txt::TextInfo info;
    txt::gettextinfo(&info);
    int n = 80 - info.curx;
    if (n < 0) n = 0;
    char line[160];
    std::memset(line, ' ', static_cast<size_t>(n));
    std::memset(line + n, '\b', static_cast<size_t>(n));
    line[2 * n] = '\0';
    txt::cputs(line);
    if (ln_control.user_avatar) {
        ln_disp("\x16\x07", 2, 0);
    } else if (ln_control.user_ansi) {
        ln_disp("\x1b[K", 3, 0);
    } else {
        ln_disp(line, static_cast<int16_t>(2 * n), 0);
    }
}

void ln_clr_scr() {
    if (!inited) ln_init();
    const int8_t kind = ln_control.ln_info_type;
    if (!(ln_control.user_attribute & 0x02) && (kind == LN_EXITINFO || kind == LN_EXITINFO_EXT)) return;
    ln_disp("\x0c", 1, 0);
    txt::clrscr();
    if (ln_control.user_avatar && cur_attrib != 0xFF) {
        const char seq[3] = {0x16, 0x01, static_cast<char>(cur_attrib)};
        ln_disp(seq, 3, 0);
    }
}
