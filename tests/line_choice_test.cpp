// SPDX-License-Identifier: MIT
// The choice of the caller's line from the setting, DOOR32.SYS's handle and
// standard input, the ways real BBSes start doors.
#include <gtest/gtest.h>

#include "line_choice.h"
#include "serial_lines.h"

namespace {

using lintel::LineFacts;
using lintel::LineSettings;
using Kind = LineSettings::Kind;

TEST(LineChoice, OrderOfTheRules) {
    struct Case {
        const char* label;
        LineFacts facts;
        Kind kind;
        int fd;
        bool telnet;
    };
    const Case cases[] = {
        // A pty as standard input and the BBS's socket left open in DOOR32.SYS:
        // the pty is the line.
        {"stdio door, socket named", {nullptr, 7, true, true}, Kind::Stdio, -1, false},
        // A socket handed over with no terminal on standard input.
        {"socket door", {nullptr, 7, true, false}, Kind::Descriptor, 7, true},
        // Handle -1 or 0 (no descriptor found): standard input/output.
        {"no handle, pipe", {nullptr, -1, false, false}, Kind::Stdio, -1, false},
        {"no handle, pty", {"", -1, false, true}, Kind::Stdio, -1, false},
        // A terminal handed over is the line whatever standard input is.
        {"terminal named", {nullptr, 5, false, true}, Kind::Descriptor, 5, false},
        // The setting names the line outright.
        {"setting stdio beats socket", {"stdio", 7, true, false}, Kind::Stdio, -1, false},
        {"setting fd beats pty", {"fd:9", 7, true, true}, Kind::Descriptor, 9, false},
        {"setting device", {"/dev/ttyS%d", 7, true, false}, Kind::Device, -1, false},
        {"setting unusable", {"fd:x", -1, false, false}, Kind::Invalid, -1, false},
        // A connection back to the BBS's port, with telnet.
        {"setting connect", {"connect:4000", -1, false, false}, Kind::Connect, -1, true},
        {"setting connect, no port", {"connect:0", -1, false, false}, Kind::Invalid, -1, false},
        {"setting connect, port too big", {"connect:65536", -1, false, false}, Kind::Invalid, -1, false},
        // door32 names DOOR32.SYS's handle outright, even with a pty.
        {"setting door32", {"door32", 7, true, true}, Kind::Descriptor, 7, true},
        {"setting door32, none named", {"door32", -1, false, true}, Kind::Invalid, -1, false},
    };
    for (const Case& c : cases) {
        const lintel::LineChoice choice = lintel::choose_line(c.facts, lintel::LineOptions{});
        EXPECT_EQ(choice.line.kind, c.kind) << c.label;
        if (c.kind == Kind::Descriptor) {
            EXPECT_EQ(choice.line.in_fd, c.fd) << c.label;
        }
        EXPECT_EQ(choice.line.options.telnet, c.telnet) << c.label;
        EXPECT_NE(std::string(choice.rule), "") << c.label;
    }
}

// The other settings ride along: UTF-8 on any line, telnet only where a
// descriptor was named by the setting.
TEST(LineChoice, OptionsComeFromTheOtherSettings) {
    lintel::LineOptions options;
    options.utf8 = true;
    options.telnet = true;
    auto fd = lintel::choose_line({"fd:3", -1, false, false}, options);
    EXPECT_TRUE(fd.line.options.telnet);
    EXPECT_TRUE(fd.line.options.utf8);
    auto stdio = lintel::choose_line({nullptr, -1, false, true}, options);
    EXPECT_FALSE(stdio.line.options.telnet);
    EXPECT_TRUE(stdio.line.options.utf8);
    EXPECT_EQ(lintel::describe_line(fd.line), "descriptor 3 (telnet)");
}

// LINTEL_TELNET=0 for a BBS that relays the caller's bytes as they are:
// a connect-back line and a DOOR32.SYS socket are then raw; 1 still only
// asks for telnet on a descriptor.
TEST(LineChoice, TelnetOffMakesTheConnectBackLineRaw) {
    struct Case {
        const char* label;
        const char* telnet;  // LINTEL_TELNET
        LineFacts facts;
        bool on;
    };
    const Case cases[] = {
        {"connect, unset", nullptr, {"connect:4000", -1, false, false}, true},
        {"connect, 0", "0", {"connect:4000", -1, false, false}, false},
        {"connect, off", "off", {"connect:4000", -1, false, false}, false},
        {"connect, 1", "1", {"connect:4000", -1, false, false}, true},
        {"DOOR32.SYS socket, 0", "0", {nullptr, 7, true, false}, false},
        {"fd, 0", "0", {"fd:3", -1, false, false}, false},
    };
    for (const Case& c : cases) {
        const lintel::LineOptions options =
            lintel::parse_line_settings(nullptr, c.telnet, nullptr, nullptr, nullptr).options;
        const lintel::LineChoice choice = lintel::choose_line(c.facts, options);
        EXPECT_EQ(choice.line.options.telnet, c.on) << c.label;
    }
    EXPECT_FALSE(lintel::parse_line_settings("connect:4000", "0", nullptr, nullptr, nullptr).options.telnet);
    EXPECT_TRUE(lintel::parse_line_settings("connect:4000", "", nullptr, nullptr, nullptr).options.telnet);
    lintel::LineOptions off;
    off.telnet_off = true;
    EXPECT_EQ(lintel::describe_line(lintel::choose_line({"connect:4000", -1, false, false}, off).line),
              "connection to 127.0.0.1:4000 (raw)");
}

}  // namespace
