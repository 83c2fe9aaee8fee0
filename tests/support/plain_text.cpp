// SPDX-License-Identifier: MIT
#include "plain_text.h"

#include <cstdint>

namespace testutil {

// Splits what a plain-text caller was sent at each CR LF and looks for anything a listener could
// not follow. The raw bytes are checked first and the split lines after, so the line tests can
// count on every CR and LF being half of a pair.
std::vector<std::string> plain_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(bytes.substr(from, at - from));
    lines.push_back(bytes.substr(from));
    for (std::string& line : lines) {
        while (!line.empty() && line[0] == '\x0C') line.erase(0, 1);
    }
    return lines;
}

std::string unreadable(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would compare as negative without the cast.
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte >= 0x80 || byte == 0x1B) return "byte " + std::to_string(byte) + " at " + std::to_string(i);
        if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != 0x0C)
            return "control byte " + std::to_string(byte) + " at " + std::to_string(i);
        if (byte == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
            return "CR without LF at " + std::to_string(i);
        if (byte == '\n' && (i == 0 || bytes[i - 1] != '\r')) return "LF without CR at " + std::to_string(i);
    }
    for (const std::string& line : plain_lines(bytes)) {
        if (line.size() > 79) return "a line of " + std::to_string(line.size()) + ": " + line;
        if (!line.empty() && line.find_first_not_of(" -+|=*_.#~") == std::string::npos) return "decoration: " + line;
        int run = 1;
        for (std::size_t i = 1; i < line.size(); ++i) {
            // The count restarts at 1 on a change, so "wow!!!!" passes with 4 and "wow!!!!!" is
            // reported at 5.
            run = line[i] == line[i - 1] ? run + 1 : 1;
            if (run > 4 && line[i] != ' ') return "a run of '" + std::string(1, line[i]) + "': " + line;
        }
    }
    return "";
}

}  // namespace testutil
