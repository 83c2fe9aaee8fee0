// SPDX-License-Identifier: MIT
// Text lines and numbers of the game's files.
#include "gamefiles.h"

#include <algorithm>
#include <cctype>

namespace gorvex {

// Reads the game's files within fixed bounds: read_rest stops one byte past its limit,
// read_text_line keeps what fits its 80-byte buffer and passes over the rest, and parse_number
// folds leading digits into 16 bits.
bool read_rest(std::FILE* in, std::size_t limit, std::string& bytes) {
    bytes.clear();
    char chunk[8192];
    while (bytes.size() <= limit) {
        const std::size_t want = std::min(sizeof chunk, limit + 1 - bytes.size());
        const std::size_t n = std::fread(chunk, 1, want, in);
        bytes.append(chunk, n);
        if (n < want) break;
    }
    return std::ferror(in) == 0;
}

bool read_text_line(std::FILE* in, char (&buf)[80]) {
    int length = 0;
    int ch = std::fgetc(in);
    if (ch == EOF) {
        buf[0] = '\0';
        return false;
    }
    while (ch != EOF && ch != '\n') {
        // Characters past the 78th are read but not stored, so the next call starts at the next
        // line.
        if (length < kLineChars) buf[length++] = static_cast<char>(ch);
        ch = std::fgetc(in);
    }
    if (length > 0 && buf[length - 1] == '\r') --length;
    buf[length] = '\0';
    return true;
}

int16_t parse_number(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s == ' ' || *s == '\t' || *s == '\v' || *s == '\f') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // Only the low 16 bits survive, so the sum can wrap freely on the way.
    uint32_t value = 0;
    while (std::isdigit(*s)) value = value * 10u + static_cast<uint32_t>(*s++ - '0');
    // Negating unsigned is defined for every value: "-1" becomes 0xFFFFFFFF, whose low 16 bits are
    // -1, and "-40000" wraps to 25536.
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

}  // namespace gorvex
