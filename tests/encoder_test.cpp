// SPDX-License-Identifier: MIT
// The encoder: the caller's bytes for each mode as a table of {mode, input,
// expected bytes}. No platform, no screen: the encoder is a pure function.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>

#include "encoder.h"

namespace encode = lintel::encode;
using encode::Mode;

namespace {

struct Case {
    const char* name;
    std::function<size_t(std::span<char>)> run;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

const Case kCases[] = {
    // Attribute: ANSI sends what changed, a reset when bright or blink go off.
    {"ansi_unknown_to_07", [](auto o) { return encode::attribute(Mode::ansi, 0xFF, 0x07, o); }, "\x1b[0;0;37;40m"},
    {"ansi_unknown_to_1F", [](auto o) { return encode::attribute(Mode::ansi, 0xFF, 0x1F, o); }, "\x1b[1;0;1;37;44m"},
    {"ansi_same", [](auto o) { return encode::attribute(Mode::ansi, 0x1E, 0x1E, o); }, ""},
    {"ansi_foreground_only", [](auto o) { return encode::attribute(Mode::ansi, 0x07, 0x04, o); }, "\x1b[31m"},
    {"ansi_background_only", [](auto o) { return encode::attribute(Mode::ansi, 0x07, 0x27, o); }, "\x1b[42m"},
    {"ansi_bright_on", [](auto o) { return encode::attribute(Mode::ansi, 0x07, 0x0F, o); }, "\x1b[1m"},
    {"ansi_bright_off", [](auto o) { return encode::attribute(Mode::ansi, 0x0F, 0x07, o); }, "\x1b[0;0;37;40m"},
    {"ansi_blink_on", [](auto o) { return encode::attribute(Mode::ansi, 0x07, 0x87, o); }, "\x1b[5m"},
    {"ansi_blink_off_keeps_bright", [](auto o) { return encode::attribute(Mode::ansi, 0x8F, 0x0F, o); },
     "\x1b[0;1;37;40m"},
    {"avatar_change", [](auto o) { return encode::attribute(Mode::avatar, 0x07, 0x1E, o); }, bytes({0x16, 0x01, 0x1E})},
    {"avatar_same", [](auto o) { return encode::attribute(Mode::avatar, 0x1E, 0x1E, o); }, ""},
    {"ascii_attribute", [](auto o) { return encode::attribute(Mode::ascii, 0xFF, 0x1E, o); }, ""},
    // Cursor.
    {"ansi_cursor", [](auto o) { return encode::cursor(Mode::ansi, 12, 40, o); }, "\x1b[12;40H"},
    {"ansi_cursor_extremes", [](auto o) { return encode::cursor(Mode::ansi, -32768, 32767, o); }, "\x1b[-32768;32767H"},
    {"avatar_cursor", [](auto o) { return encode::cursor(Mode::avatar, 25, 80, o); }, bytes({0x16, 0x08, 25, 80})},
    {"ascii_cursor", [](auto o) { return encode::cursor(Mode::ascii, 1, 1, o); }, ""},
    // Clear to the end of the line.
    {"ansi_clear_line", [](auto o) { return encode::clear_to_end_of_line(Mode::ansi, 10, o); }, "\x1b[K"},
    {"avatar_clear_line", [](auto o) { return encode::clear_to_end_of_line(Mode::avatar, 10, o); },
     bytes({0x16, 0x07})},
    {"ascii_clear_line", [](auto o) { return encode::clear_to_end_of_line(Mode::ascii, 77, o); }, "   \b\b\b"},
    {"ascii_clear_line_last_column", [](auto o) { return encode::clear_to_end_of_line(Mode::ascii, 80, o); }, ""},
    {"ascii_clear_line_from_start", [](auto o) { return encode::clear_to_end_of_line(Mode::ascii, 1, o); },
     std::string(79, ' ') + std::string(79, '\b')},
    // Repeat.
    {"avatar_repeat", [](auto o) { return encode::repeat(Mode::avatar, '\xC4', 78, o); }, bytes({0x19, 0xC4, 78})},
    {"ansi_repeat", [](auto o) { return encode::repeat(Mode::ansi, '-', 5, o); }, "-----"},
    {"ascii_repeat_255", [](auto o) { return encode::repeat(Mode::ascii, 'x', 255, o); }, std::string(255, 'x')},
    {"repeat_none", [](auto o) { return encode::repeat(Mode::avatar, 'x', 0, o); }, ""},
    // Clear area.
    {"avatar_clear_area", [](auto o) { return encode::clear_area(Mode::avatar, 0x1F, 3, 20, o); },
     bytes({0x16, 0x0C, 0x1F, 3, 20})},
    {"ansi_clear_area", [](auto o) { return encode::clear_area(Mode::ansi, 0x1F, 3, 20, o); }, ""},
    // Clear screen.
    {"ascii_clear_screen", [](auto o) { return encode::clear_screen(Mode::ascii, 0x07, o); }, "\x0c"},
    {"avatar_clear_screen", [](auto o) { return encode::clear_screen(Mode::avatar, 0x1E, o); },
     bytes({0x0C, 0x16, 0x01, 0x1E})},
    {"avatar_clear_screen_unknown", [](auto o) { return encode::clear_screen(Mode::avatar, 0xFF, o); }, "\x0c"},
    // ANSI clears the way every ANSI terminal understands, with no form
    // feed (a line feed to xterm-type terminals).
    {"ansi_clear_screen", [](auto o) { return encode::clear_screen(Mode::ansi, 0x1E, o); }, "\x1b[2J\x1b[H"},
    // End of the call: an ANSI terminal reset and on a fresh line.
    // Relative moves from the cursor's row to the line below the last one
    // drawn: down and a line end (which scrolls at the bottom), or up.
    {"ansi_end_of_call_below_the_cursor", [](auto o) { return encode::end_of_call(Mode::ansi, 13, 5, o); },
     "\x1b[0m\x1b[8B\r\n"},
    {"ansi_end_of_call_on_the_last_row", [](auto o) { return encode::end_of_call(Mode::ansi, 23, 23, o); },
     "\x1b[0m\r\n"},
    {"ansi_end_of_call_just_below", [](auto o) { return encode::end_of_call(Mode::ansi, 13, 14, o); }, "\x1b[0m\r"},
    {"ansi_end_of_call_further_below", [](auto o) { return encode::end_of_call(Mode::ansi, 13, 20, o); },
     "\x1b[0m\x1b[6A\r"},
    {"ansi_end_of_call_blank_screen", [](auto o) { return encode::end_of_call(Mode::ansi, 0, 1, o); }, "\x1b[0m\r"},
    {"avatar_end_of_call", [](auto o) { return encode::end_of_call(Mode::avatar, 13, 5, o); }, ""},
    {"ascii_end_of_call", [](auto o) { return encode::end_of_call(Mode::ascii, 13, 5, o); }, ""},
};

class EncoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(EncoderTable, Bytes) {
    char out[300];
    std::memset(out, '?', sizeof out);
    const size_t n = GetParam().run(out);
    EXPECT_EQ(std::string(out, n), GetParam().expected);
    EXPECT_EQ(out[n], '?') << "wrote past what it counted";
}

INSTANTIATE_TEST_SUITE_P(Modes, EncoderTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A buffer too small for the sequence gets nothing rather than a piece, and
// nothing beyond its end is touched.
TEST(Encoder, TooSmallABufferGetsNothing) {
    char out[8];
    std::memset(out, '?', sizeof out);
    EXPECT_EQ(encode::attribute(Mode::ansi, 0xFF, 0x1F, std::span(out, 4)), 0u);
    EXPECT_EQ(encode::repeat(Mode::ascii, 'x', 200, std::span(out, 4)), 0u);
    EXPECT_EQ(encode::clear_to_end_of_line(Mode::ascii, 1, std::span(out, 4)), 0u);
    EXPECT_EQ(std::string(out + 4, 4), "????");
}

}  // namespace
