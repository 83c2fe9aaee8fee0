// SPDX-License-Identifier: MIT
// What several benchmarks do alike: count a thread's or a process's write
// system calls as the kernel keeps them, open the kit's real tty line on a
// pty, and start the kit on a line as a remote ANSI call with no drop file.
#pragma once

#include <pty.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "fake_platform.h"
#include "internal.h"
#include "platform.h"
#include "serial_lines.h"

namespace bench {

// Write system calls so far, from a /proc/.../io file (-1 when unreadable).
inline long long write_calls(const std::string& io_path) {
    std::ifstream io(io_path);
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

// The kit's tty line on the slave side of a new pty, at 38400 bps; the
// caller's side in `master`. Null (with the reason on standard error) when
// it cannot be had.
inline std::unique_ptr<lintel::LineBackend> pty_line(int& master, int& slave) {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return nullptr;
    }
    auto line = lintel::make_device_line(name, {});
    if (!line->init(0)) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return nullptr;
    }
    line->set_rate(38400);
    return line;
}

// The kit started afresh on `line` for a remote ANSI caller with an hour
// left, no drop file read, the sysop's console headless (returned: it must
// outlive the run).
inline std::unique_ptr<lintel::SysopConsole> start_kit_on(lintel::SerialLine& line) {
    lintel::reset_kit_for_tests();
    auto console = lintel::make_headless_console();
    lintel::platform().serial = &line;
    lintel::platform().console = console.get();
    ln_control.ln_disable |= 0x01;  // no drop file
    ln_control.ln_nocopyright = 1;
    ln_control.baud = 38400;
    ln_init();
    ln_control.user_ansi = 1;
    ln_control.user_timelimit = 60;
    return console;
}

}  // namespace bench
