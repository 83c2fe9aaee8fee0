// SPDX-License-Identifier: MIT
// What a plain-text caller (neither ANSI nor AVATAR) is sent, read as a
// listener or a screen reader takes it: in lines, and whether it can be.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// The caller's bytes as lines: the text between line ends (CR LF), a form
// feed at a line's start left out. The text after the last line end (an
// open prompt) is the last entry.
std::vector<std::string> plain_lines(const std::string& bytes);

// What a listener could not take in ("" when nothing): a byte outside 7-bit
// text, an escape, a control byte, a bare CR or LF, a line over 79
// characters, a line of decoration only, or a character (other than a
// blank) repeated more than four times running.
std::string unreadable(const std::string& bytes);

}  // namespace testutil
