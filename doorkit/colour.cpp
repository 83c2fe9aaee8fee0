// Colours and cursor: PC attributes and positions turned into ANSI or
// AVATAR sequences for the caller (sending only what changed), and the same
// change applied to the local screen.
#include <cstdio>
#include <cstring>

#include "lintel.h"
#include "output.h"
#include "textscreen.h"

namespace lintel {

uint8_t cur_attrib = 0xFF;

namespace {

constexpr uint8_t ibm2ansii[8] = {30, 34, 32, 36, 31, 35, 33, 37};

// Builds "ESC [ p;p;...m" one parameter at a time.
struct Sequence {
    char text[40];
    size_t length = 0;
    bool yet = false;

    void add(int value) {
        int n = std::snprintf(text + length, sizeof text - length, yet ? ";%d" : "\x1b[%d", value);
        if (n > 0) length += static_cast<size_t>(n);
        yet = true;
    }
};

}  // namespace
}  // namespace lintel

using namespace lintel;

void ln_set_attrib(int16_t attribute_arg) {
    const uint8_t attribute = static_cast<uint8_t>(attribute_arg);
    if (ln_control.user_avatar && attribute != cur_attrib) {
        cur_attrib = attribute;
        txt::textattr(attribute);
        const char seq[3] = {0x16, 0x01, static_cast<char>(attribute)};
        ln_disp(seq, 3, 0);
    }
    if (!ln_control.user_ansi) return;

    Sequence seq;
    auto changed = [&](uint8_t mask) { return cur_attrib == 0xFF || ((attribute ^ cur_attrib) & mask); };
    if (changed(0x08)) {
        if (attribute & 0x08) {
            seq.add(1);
        } else {
            seq.add(0);
            cur_attrib = 0xFF;
        }
    }
    if (changed(0x80)) {
        if (attribute & 0x80) {
            seq.add(5);
        } else {
            seq.add(0);
            if (attribute & 0x08) seq.add(1);
            cur_attrib = 0xFF;
        }
    }
    if (changed(0x07)) seq.add(ibm2ansii[attribute & 0x07]);
    if (changed(0x70)) seq.add(ibm2ansii[(attribute >> 4) & 0x07] + 10);
    if (seq.yet) {
        seq.text[seq.length++] = 'm';
        ln_disp(seq.text, static_cast<int16_t>(seq.length), 0);
    }
    cur_attrib = attribute;
    txt::textattr(attribute);
}

void ln_set_cursor(int16_t row, int16_t col) {
    if (ln_control.user_avatar) {
        txt::gotoxy(col, row);
        const char seq[4] = {0x16, 0x08, static_cast<char>(row), static_cast<char>(col)};
        ln_disp(seq, 4, 0);
    }
    if (ln_control.user_ansi) {
        char seq[40];
        int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
        ln_disp(seq, static_cast<int16_t>(n), 0);
        txt::gotoxy(col, row);
    }
}
