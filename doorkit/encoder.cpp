// SPDX-License-Identifier: MIT
// The caller's bytes for each mode (see encoder.h). The ANSI attribute
// follows the PC attribute bit by bit: bright (08h) as SGR 1, blink (80h) as
// SGR 5, the colours through the PC-to-ANSI colour order; turning bright or
// blink off needs a reset (SGR 0), after which everything is sent again.
#include "encoder.h"

#include <cstdio>
#include <cstring>

namespace lintel::encode {

namespace {

constexpr char kAvatar = 0x16;  // AVATAR command lead-in (^V)
constexpr char kAvatarRepeat = 0x19;
constexpr char kFormFeed = 0x0C;

constexpr uint8_t ibm2ansii[8] = {30, 34, 32, 36, 31, 35, 33, 37};

// Copies bytes in as long as they fit; the length says 0 when any did not.
class Writer {
public:
    explicit Writer(std::span<char> out) : out_(out) {}
    void put(char byte) {
        if (size_ < out_.size()) {
            out_[size_++] = byte;
        } else {
            overflow_ = true;
        }
    }
    void put(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) put(bytes[i]);
    }
    size_t size() const { return overflow_ ? 0 : size_; }

private:
    std::span<char> out_;
    size_t size_ = 0;
    bool overflow_ = false;
};

// "ESC [ p;p;...m" one parameter at a time.
class Sgr {
public:
    explicit Sgr(Writer& w) : w_(w) {}
    void add(int value) {
        char text[8];
        int n = std::snprintf(text, sizeof text, yet_ ? ";%d" : "\x1b[%d", value);
        if (n > 0) w_.put(text, static_cast<size_t>(n));
        yet_ = true;
    }
    void end() {
        if (yet_) w_.put('m');
    }

private:
    Writer& w_;
    bool yet_ = false;
};

}  // namespace

size_t attribute(Mode mode, uint8_t from, uint8_t to, std::span<char> out) {
    Writer w(out);
    switch (mode) {
    case Mode::ascii: break;
    case Mode::avatar:
        if (to != from) {
            const char seq[3] = {kAvatar, 0x01, static_cast<char>(to)};
            w.put(seq, sizeof seq);
        }
        break;
    case Mode::ansi: {
        Sgr seq(w);
        auto changed = [&](uint8_t mask) { return from == 0xFF || ((to ^ from) & mask); };
        if (changed(0x08)) {
            if (to & 0x08) {
                seq.add(1);
            } else {
                seq.add(0);
                from = 0xFF;
            }
        }
        if (changed(0x80)) {
            if (to & 0x80) {
                seq.add(5);
            } else {
                seq.add(0);
                if (to & 0x08) seq.add(1);
                from = 0xFF;
            }
        }
        if (changed(0x07)) seq.add(ibm2ansii[to & 0x07]);
        if (changed(0x70)) seq.add(ibm2ansii[(to >> 4) & 0x07] + 10);
        seq.end();
        break;
    }
    }
    return w.size();
}

size_t cursor(Mode mode, int16_t row, int16_t col, std::span<char> out) {
    Writer w(out);
    switch (mode) {
    case Mode::ascii: break;
    case Mode::avatar: {
        const char seq[4] = {kAvatar, 0x08, static_cast<char>(row), static_cast<char>(col)};
        w.put(seq, sizeof seq);
        break;
    }
    case Mode::ansi: {
        char seq[kMaxSequence];
        int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
        if (n > 0) w.put(seq, static_cast<size_t>(n));
        break;
    }
    }
    return w.size();
}

size_t clear_to_end_of_line(Mode mode, int column, std::span<char> out) {
    Writer w(out);
    switch (mode) {
    case Mode::avatar: w.put("\x16\x07", 2); break;
    case Mode::ansi: w.put("\x1b[K", 3); break;
    case Mode::ascii: {
        int n = 80 - column;
        if (n < 0) n = 0;
        if (n > 80) n = 80;
        for (int i = 0; i < n; ++i) w.put(' ');
        for (int i = 0; i < n; ++i) w.put('\b');
        break;
    }
    }
    return w.size();
}

size_t repeat(Mode mode, char ch, uint8_t count, std::span<char> out) {
    Writer w(out);
    if (count == 0) return 0;
    if (mode == Mode::avatar) {
        const char seq[3] = {kAvatarRepeat, ch, static_cast<char>(count)};
        w.put(seq, sizeof seq);
    } else {
        for (int i = 0; i < count; ++i) w.put(ch);
    }
    return w.size();
}

size_t clear_area(Mode mode, uint8_t attribute, uint8_t rows, uint8_t columns, std::span<char> out) {
    Writer w(out);
    if (mode == Mode::avatar) {
        const char seq[5] = {kAvatar, 0x0C, static_cast<char>(attribute), static_cast<char>(rows),
                             static_cast<char>(columns)};
        w.put(seq, sizeof seq);
    }
    return w.size();
}

size_t clear_screen(Mode mode, uint8_t attribute, std::span<char> out) {
    Writer w(out);
    if (mode == Mode::ansi) {
        // Erase in display, then home: every ANSI terminal clears on these,
        // where a form feed clears only ANSI-BBS terminals and is a line
        // feed to xterm-type ones. No form feed goes first: at the bottom
        // row it would scroll a line of the old screen into the caller's
        // scrollback, and a terminal that knows ANSI needs none.
        w.put("\x1b[2J\x1b[H", 7);
        return w.size();
    }
    w.put(kFormFeed);
    // AVATAR's clear (0Ch) also resets the terminal's colour: the caller's
    // attribute goes back when it is known.
    if (mode == Mode::avatar && attribute != 0xFF) {
        const char seq[3] = {kAvatar, 0x01, static_cast<char>(attribute)};
        w.put(seq, sizeof seq);
    }
    return w.size();
}

size_t end_of_call(Mode mode, int last_row, std::span<char> out) {
    Writer w(out);
    if (mode != Mode::ansi) return 0;
    w.put("\x1b[0m", 4);
    if (last_row >= 1) {
        char seq[kMaxSequence];
        int n = std::snprintf(seq, sizeof seq, "\x1b[%d;1H", last_row);
        if (n > 0) w.put(seq, static_cast<size_t>(n));
    }
    w.put("\r\n", 2);
    return w.size();
}

char ascii_of(uint8_t byte) {
    // 80h-FFh in order, sixteen a line; ' ' for the blocks and shades, whose
    // runs would otherwise be read out one by one.
    static constexpr char kPlain[] =
        "CueaaaaceeeiiiAA"      // 80 C-cedilla u-umlaut e-acute ...
        "EaAooouuyOUcLYPf"      // 90
        "aiounNao\?--\?\?!<>"   // A0 (\? so that no trigraph forms)
        "   |++++++|+++++"      // B0 shades, then box lines
        "++++-++++++++-++"      // C0
        "+++++++++++     "      // D0 box lines, then blocks
        "abGpSsutFOOd?fe?"      // E0 Greek letters and signs
        "=\?><\?\?/~o..?n2  ";  // F0
    static_assert(sizeof kPlain == 129, "one character for each of 80h-FFh");
    return byte < 0x80 ? static_cast<char>(byte) : kPlain[byte - 0x80];
}

}  // namespace lintel::encode
