// SPDX-License-Identifier: MIT
// Reading the line settings (environment variables; the list is in
// serial_lines.h and the README). Which line is the caller's is decided in
// line_choice.cpp, from these and the drop file.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "serial_lines.h"

namespace lintel {
namespace {

bool setting_on(const char* value) {
    if (!value) return false;
    static const char* const yes[] = {"1", "yes", "on", "true"};
    for (const char* y : yes)
        if (strcasecmp(value, y) == 0) return true;
    return false;
}

// A descriptor number: decimal digits only, within int.
bool parse_fd(const char* text, const char* end, int& fd) {
    if (text == end || end - text > 9) return false;
    int value = 0;
    for (const char* p = text; p < end; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        value = value * 10 + (*p - '0');
    }
    fd = value;
    return true;
}

bool setting_off(const char* value) {
    if (!value) return false;
    static const char* const no[] = {"0", "no", "off", "false"};
    for (const char* n : no)
        if (strcasecmp(value, n) == 0) return true;
    return false;
}

}  // namespace

LineSettings parse_line_settings(const char* line, const char* telnet, const char* utf8, const char* keep_speed,
                                 const char* ignore_dcd) {
    LineSettings s;
    s.options.telnet = setting_on(telnet);
    s.options.telnet_off = setting_off(telnet);
    s.options.utf8 = setting_on(utf8);
    s.options.keep_speed = setting_on(keep_speed);
    s.options.ignore_dcd = setting_on(ignore_dcd);
    if (!line || !*line || std::strcmp(line, "stdio") == 0) {
        s.kind = LineSettings::Kind::Stdio;
    } else if (std::strncmp(line, "fd:", 3) == 0) {
        const char* first = line + 3;
        const char* comma = std::strchr(first, ',');
        const char* end = first + std::strlen(first);
        bool ok = comma ? parse_fd(first, comma, s.in_fd) && parse_fd(comma + 1, end, s.out_fd)
                        : parse_fd(first, end, s.in_fd);
        if (ok && !comma) s.out_fd = s.in_fd;
        s.kind = ok ? LineSettings::Kind::Descriptor : LineSettings::Kind::Invalid;
    } else if (std::strncmp(line, "connect:", 8) == 0) {
        const char* first = line + 8;
        int port = 0;
        const bool ok = parse_fd(first, first + std::strlen(first), port) && port >= 1 && port <= 65535;
        s.kind = ok ? LineSettings::Kind::Connect : LineSettings::Kind::Invalid;
        s.connect_port = ok ? port : 0;
    } else {
        s.kind = LineSettings::Kind::Device;
        s.device = line;
    }
    // The BBS waiting for its door relays the caller's telnet as it comes,
    // unless the sysop says this one relays raw bytes.
    if (s.kind == LineSettings::Kind::Connect) s.options.telnet = !s.options.telnet_off;
    if (s.kind != LineSettings::Kind::Descriptor && s.kind != LineSettings::Kind::Connect) s.options.telnet = false;
    return s;
}

LineSettings line_settings_from_environment() {
    return parse_line_settings(std::getenv("LINTEL_LINE"), std::getenv("LINTEL_TELNET"), std::getenv("LINTEL_UTF8"),
                               std::getenv("LINTEL_KEEP_SPEED"), std::getenv("LINTEL_IGNORE_DCD"));
}

}  // namespace lintel
