// Choosing the caller's line from the settings (environment variables; the
// list is in serial_lines.h and the README).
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

}  // namespace

LineSettings parse_line_settings(const char* line, const char* telnet, const char* utf8, const char* keep_speed,
                                 const char* ignore_dcd) {
    LineSettings s;
    s.options.telnet = setting_on(telnet);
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
    } else {
        s.kind = LineSettings::Kind::Device;
        s.device = line;
    }
    if (s.kind != LineSettings::Kind::Descriptor) s.options.telnet = false;
    return s;
}

LineSettings line_settings_from_environment() {
    return parse_line_settings(std::getenv("LINTEL_LINE"), std::getenv("LINTEL_TELNET"), std::getenv("LINTEL_UTF8"),
                               std::getenv("LINTEL_KEEP_SPEED"), std::getenv("LINTEL_IGNORE_DCD"));
}

std::unique_ptr<SerialLine> make_serial_from_settings(int) {
    // The port fills the device name's "%d" when the line is initialised.
    return make_line(line_settings_from_environment());
}

bool line_uses_stdio() { return line_settings_from_environment().kind == LineSettings::Kind::Stdio; }

std::unique_ptr<SerialLine> make_fd_serial(int fd, bool telnet) {
    LineOptions options = line_settings_from_environment().options;
    options.telnet = telnet;
    return make_descriptor_line(fd, fd, options);
}

}  // namespace lintel
