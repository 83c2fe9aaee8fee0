// SPDX-License-Identifier: MIT
// The real serial line, and the settings that say how it is opened. It is
// one class over a pair of descriptors, whether opened on standard
// input/output, a tty device, an inherited descriptor or a connection to the
// BBS; a setting that cannot be used gives a line whose init() fails. Kit
// code uses serial.h; this header is for the settings file and tests.
//
// Settings (environment variables):
//   LINTEL_LINE        unset or "stdio": the caller on standard input/output;
//                      "fd:N": descriptor N (a socket or a two-way pipe);
//                      "fd:R,W": read from R, write to W (a pair of pipes);
//                      "connect:PORT": connect to 127.0.0.1:PORT, where the
//                      BBS waits for its door (telnet spoken on it, unless
//                      LINTEL_TELNET=0);
//                      anything else: a tty device, "%d" filled with the port.
//   LINTEL_TELNET=1    speak telnet on a socket line (fd lines only);
//   LINTEL_TELNET=0    never: a connect-back line or a DOOR32.SYS socket
//                      raw (a BBS that relays the caller's bytes as they are).
//   LINTEL_UTF8=1      CP437 -> UTF-8 out, UTF-8 -> CP437 in (any line).
//   LINTEL_KEEP_SPEED=1  tty device: leave the port's speed alone (ports
//                      locked at one rate while the drop file gives another).
//   LINTEL_IGNORE_DCD=1  tty device: no carrier-detect wire; the caller is
//                      there while the device answers.
#pragma once

#include <memory>
#include <string>

#include "serial.h"

namespace lintel {

// What the real line is, however it was opened: a SerialLine that must say
// when its transmit buffer is due. flush_if_due() is for the end of a kernel pass: it
// writes the buffer only once its oldest byte has waited kFlushDelayMs, so
// the many small ln_disp calls of one screen leave in one write; flush()
// writes at once and is what must run before any wait.
class LineBackend : public SerialLine {
public:
    static constexpr int kFlushDelayMs = 10;
    virtual void flush_if_due() = 0;
};

struct LineOptions {
    bool telnet = false;
    bool telnet_off = false;  // LINTEL_TELNET=0: raw even where telnet is the rule
    bool utf8 = false;
    bool keep_speed = false;
    bool ignore_dcd = false;
};

struct LineSettings {
    enum class Kind { Stdio, Descriptor, Device, Connect, Invalid };
    Kind kind = Kind::Stdio;
    int in_fd = -1;        // Descriptor
    int out_fd = -1;       // Descriptor (the same as in_fd for "fd:N")
    std::string device;    // Device: the name as given, "%d" not yet filled
    int connect_port = 0;  // Connect: the BBS's port on 127.0.0.1
    LineOptions options;
};

// Parse the settings from these values (nullptr = unset).
LineSettings parse_line_settings(const char* line, const char* telnet, const char* utf8, const char* keep_speed,
                                 const char* ignore_dcd);
// The same from the environment.
LineSettings line_settings_from_environment();

// A device name with its first "%d" replaced by the port number.
std::string device_for_port(const std::string& pattern, int port);

// Never nullptr: an unusable setting gives a line whose init() fails.
std::unique_ptr<LineBackend> make_line(const LineSettings& settings);
std::unique_ptr<LineBackend> make_stdio_line(const LineOptions& options);
std::unique_ptr<LineBackend> make_device_line(const std::string& device, const LineOptions& options);
std::unique_ptr<LineBackend> make_descriptor_line(int in_fd, int out_fd, const LineOptions& options);

}  // namespace lintel
