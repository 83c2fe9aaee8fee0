// SPDX-License-Identifier: MIT
// Which line is the caller on? One table answers it, from the line setting
// (LINTEL_LINE, or gorvex's --line), the line DOOR32.SYS hands over, and
// what the BBS gave the door as standard input. A new place the choice can
// come from (another handle a drop file names) is one more row of kRows
// (line_choice.cpp); a new kind of line that a setting names is its form in
// parse_line_settings (serial_settings.cpp), its Kind and opener in
// serial_lines, and its words in describe_line.
//
// The order, first that applies:
//   1. the setting, when given: it names the line outright ("stdio",
//      "door32" for the handle DOOR32.SYS names, "fd:N", "fd:R,W" or a
//      device), whatever the drop file says;
//   2. the socket DOOR32.SYS names (comm type 2, an open socket), spoken
//      to with telnet, unless standard input is a terminal the BBS opened
//      for the door: a BBS that runs the door on a pty of its own means that
//      pty, even when it leaves its socket open and names it in DOOR32.SYS;
//   3. the terminal DOOR32.SYS names (comm type 1, an open terminal);
//   4. standard input/output.
// "A terminal the BBS opened for the door" is a pty that is the controlling
// terminal of a session the door or its parent leads, as forkpty makes it;
// a terminal merely inherited (a BBS started in the foreground of the
// sysop's terminal) is not, so socket doors stay on their socket there.
#pragma once

#include <string>

#include "serial_lines.h"

namespace lintel {

struct LineFacts {
    const char* setting = nullptr;  // LINTEL_LINE; nullptr or "" when not given
    int door32_fd = -1;             // the open descriptor DOOR32.SYS names, -1 for none
    bool door32_socket = false;     // that descriptor is a socket
    bool stdin_terminal = false;    // standard input is a terminal the BBS opened for the door
};

struct LineChoice {
    LineSettings line;
    const char* rule = "";  // which row chose it, for messages
};

// The pure decision; options (telnet on a setting's descriptor, UTF-8, the
// device switches) come from the other settings.
LineChoice choose_line(const LineFacts& facts, const LineOptions& options);

// The same from this run's settings, drop file and standard input.
LineChoice choose_line_now();

// A line in words ("standard input/output", "descriptor 5 (telnet)", ...).
std::string describe_line(const LineSettings& line);

}  // namespace lintel
