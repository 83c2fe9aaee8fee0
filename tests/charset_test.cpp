// SPDX-License-Identifier: MIT
// CP437 <-> UTF-8 for callers on UTF-8 terminals.
#include <gtest/gtest.h>

#include <string>

#include "charset.h"

namespace {

std::string to_utf8(uint8_t byte) {
    uint8_t out[4];
    size_t n = lintel::cp437_to_utf8(byte, out);
    return std::string(reinterpret_cast<char*>(out), n);
}

// CP437 text as it would reach the caller, decoded back by the way in.
std::string decode(const std::string& utf8) {
    lintel::Utf8Decoder decoder;
    std::string out;
    for (unsigned char b : utf8) {
        uint32_t points[2];
        int n = decoder.feed(b, points);
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(lintel::unicode_to_cp437(points[i])));
    }
    return out;
}

TEST(Cp437ToUtf8, GlyphsOutControlsUnchanged) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {
        {'A', "A"},  {0x1B, "\x1b"}, {0x0D, "\r"}, {0x07, "\a"},       {0x7F, "\x7f"}, {0xC9, "╔"},
        {0xCD, "═"}, {0xBA, "║"},    {0xB0, "░"},  {0xDB, "█"},        {0x80, "Ç"},    {0x9E, "₧"},
        {0xE1, "ß"}, {0xE3, "π"},    {0xFE, "■"},  {0xFF, "\xc2\xa0"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_utf8(c.byte), c.utf8) << std::hex << int(c.byte);
    EXPECT_EQ(lintel::cp437_glyph(0x01), 0x263Au);  // the screen's glyphs for controls
    EXPECT_EQ(lintel::cp437_glyph(0x7F), 0x2302u);
}

// Every glyph of the upper half comes back to its own byte: the table has no
// duplicates and the decoder reads what the encoder writes.
TEST(Cp437ToUtf8, UpperHalfRoundTrips) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        EXPECT_EQ(static_cast<uint8_t>(decode(to_utf8(static_cast<uint8_t>(b)))[0]), b) << std::hex << b;
        EXPECT_EQ(decode(to_utf8(static_cast<uint8_t>(b))).size(), 1u);
    }
}

TEST(Utf8ToCp437, MalformedAndUnmappableInputBecomesQuestionMarks) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\x82"},
        {"\xe2\x95\x94", "\xc9"},
        {"\xe2\x82\xac", "?"},          // euro sign: not in CP437
        {"\xf0\x9f\x98\x80!", "?!"},    // emoji
        {"\x80x", "?x"},                // stray continuation byte
        {"\xc3x", "?x"},                // sequence cut short by ASCII
        {"\xe2\x95\xc3\xa9", "?\x82"},  // cut short by another sequence
        {"\xc0\xaf", "?"},              // overlong '/'
        {"\xed\xa0\x80", "?"},          // surrogate
        {"\xf4\x90\x80\x80", "?"},      // beyond U+10FFFF
        {"\xff\xfe", "??"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
}

}  // namespace
