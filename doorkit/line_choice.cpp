// SPDX-License-Identifier: MIT
// The choice of the caller's line: see line_choice.h for the order.
#include "line_choice.h"

#include <cstdlib>
#include <cstring>

#include "dropfile.h"
#include "lintel.h"
#include "platform.h"

namespace lintel {
namespace {

// One rule of the choice: a test and the function that fills in the line when the test passes.
// Only the first matching row's fill runs, so a fill may lean on its own test, as from_setting
// does on a setting that is not null.
struct Row {
    const char* rule;
    bool (*applies)(const LineFacts&);
    void (*fill)(const LineFacts&, LineSettings&);
};

bool given(const LineFacts& f) { return f.setting && *f.setting; }
bool given_door32(const LineFacts& f) { return given(f) && std::strcmp(f.setting, "door32") == 0; }
// With a terminal on standard input this fails, and door32_terminal fails for a socket too, so
// such a call falls through to standard input/output.
bool door32_socket(const LineFacts& f) { return f.door32_fd >= 0 && f.door32_socket && !f.stdin_terminal; }
bool door32_terminal(const LineFacts& f) { return f.door32_fd >= 0 && !f.door32_socket; }
bool always(const LineFacts&) { return true; }

void from_setting(const LineFacts& f, LineSettings& s) {
    // The parse below replaces the whole of s, so the options choose_line put there are kept aside
    // and put back afterwards. Telnet is worked out in between because it depends on the parsed
    // kind.
    const LineOptions options = s.options;
    s = parse_line_settings(f.setting, nullptr, nullptr, nullptr, nullptr);
    // Telnet: asked for on a descriptor, on a connection to the BBS unless
    // turned off (a BBS relaying raw bytes).
    const bool telnet = (s.kind == LineSettings::Kind::Connect && !options.telnet_off) ||
                        (options.telnet && s.kind == LineSettings::Kind::Descriptor);
    s.options = options;
    s.options.telnet = telnet;
}

// Callers have checked that door32_fd is not negative. A terminal never gets telnet here, even
// when the options ask for it.
void door32_descriptor(const LineFacts& f, LineSettings& s) {
    s.kind = LineSettings::Kind::Descriptor;
    s.in_fd = s.out_fd = f.door32_fd;
    s.options.telnet = f.door32_socket && !s.options.telnet_off;  // a DOOR32.SYS socket is raw telnet
}

// Asked for by name: the handle, or a line that will not open.
void named_door32(const LineFacts& f, LineSettings& s) {
    if (f.door32_fd >= 0) {
        door32_descriptor(f, s);
    } else {
        // The search has already stopped at this row, so a missing handle does not fall back to
        // standard input/output.
        s.kind = LineSettings::Kind::Invalid;
        s.options.telnet = false;
    }
}

void stdio(const LineFacts&, LineSettings& s) {
    s.kind = LineSettings::Kind::Stdio;
    s.options.telnet = false;
}

// Order matters: given is also true for "door32", so that row must come first, and always must
// stay last so that some row matches.
const Row kRows[] = {
    {"the LINTEL_LINE setting door32", given_door32, named_door32},
    {"the LINTEL_LINE setting", given, from_setting},
    {"the socket DOOR32.SYS names", door32_socket, door32_descriptor},
    {"the terminal DOOR32.SYS names", door32_terminal, door32_descriptor},
    {"standard input/output, the default", always, stdio},
};

}  // namespace

LineChoice choose_line(const LineFacts& facts, const LineOptions& options) {
    LineChoice choice;
    for (const Row& row : kRows) {
        if (!row.applies(facts)) continue;
        // Set before the fill, which reads telnet_off and then overwrites telnet.
        choice.line.options = options;
        row.fill(facts, choice.line);
        choice.rule = row.rule;
        break;
    }
    return choice;
}

LineChoice choose_line_now() {
    LineFacts facts;
    facts.setting = std::getenv("LINTEL_LINE");
    facts.door32_fd = door32_fd;
    facts.door32_socket = door32_telnet;
    facts.stdin_terminal = stdin_is_own_terminal();
    return choose_line(facts, line_settings_from_environment().options);
}

std::string describe_line(const LineSettings& line) {
    switch (line.kind) {
    case LineSettings::Kind::Stdio: return "standard input/output";
    case LineSettings::Kind::Descriptor: {
        std::string text = "descriptor " + std::to_string(line.in_fd);
        // Descriptors 5 and 6 read "descriptor 5,6"; one used both ways is named once.
        if (line.out_fd != line.in_fd) text += "," + std::to_string(line.out_fd);
        return line.options.telnet ? text + " (telnet)" : text;
    }
    case LineSettings::Kind::Device: return "device " + line.device;
    case LineSettings::Kind::Connect:
        return "connection to 127.0.0.1:" + std::to_string(line.connect_port) +
               (line.options.telnet ? " (telnet)" : " (raw)");
    case LineSettings::Kind::Invalid: break;
    }
    return "an unusable line setting (or door32 with no open handle in DOOR32.SYS)";
}

}  // namespace lintel
