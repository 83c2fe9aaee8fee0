// SPDX-License-Identifier: MIT
// Door start-up: ln_init, once per run. It reads the drop file, stores the
// kit's defaults around it, prepares the sysop's screen with its status
// line, opens the caller's line and starts the kernel's timers; a missing
// drop file or line ends the program with a critical error instead.
//
// Owns `inited`, `default_path`, `_ln_dv` and the program's path in full;
// the node directory it chooses is nodedir.cpp's `ipath`.
#include <sys/stat.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "control.h"
#include "dropfile.h"
#include "kernel.h"
#include "line_choice.h"
#include "lintel.h"
#include "monitor.h"
#include "nodedir.h"
#include "platform.h"
#include "report.h"
#include "startup.h"
#include "textscreen.h"

namespace lintel {

uint8_t inited = 0;
char default_path[60];
namespace {
uint8_t _ln_dv = 0;  // no DOS multitasker here: always 0
}  // namespace

namespace {

// The program's path in full (ln_set_info_path), for one that info_path
// cannot hold; too_long when even this could not.
char full_path[sizeof ipath];
bool full_path_too_long = false;

}  // namespace

void reset_startup_state() {
    inited = 0;
    default_path[0] = '\0';
    _ln_dv = 0;
    full_path[0] = '\0';
    full_path_too_long = false;
    reset_nodedir_state();
}

namespace {

// A start-up failure: the reason on standard output, one more line end,
// and the program ends with error level 0. The caller sees that for a
// moment only and a BBS takes level 0 for success, so the reason also goes,
// with what led to it (`detail`) and the command line, to standard error
// and to syslog, where the BBS's or the system's log keeps it.
[[noreturn]] void critical_error(const char* reason, const std::string& detail) {
    std::fputs("Critical Error [Lintel]: ", stdout);
    std::fputs(reason, stdout);
    std::fputs("\n\n", stdout);
    std::fflush(stdout);
    const std::string arguments = program_arguments();
    std::fprintf(stderr, "%s: %s (%s; command line: %s)\n", program_invocation_short_name, reason, detail.c_str(),
                 arguments.c_str());
    std::fflush(stderr);
    report_problem("%s (%s; command line: %s)", reason, detail.c_str(), arguments.c_str());
    program_exit(0);
}

// The line codes of the driver's set-line call: only these speeds are set.
bool settable_speed(uint32_t baud) {
    static const uint32_t speeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    for (uint32_t s : speeds)
        if (s == baud) return true;
    return false;
}

// The program's path in full stands for info_path while info_path still
// holds its first characters, as the program stored them.
bool full_path_stands() {
    const char* info = ln_control.info_path;
    const size_t n = strnlen(info, sizeof ln_control.info_path);
    return n > 0 && (full_path[0] || full_path_too_long) && std::strncmp(full_path, info, n) == 0 &&
           (n == sizeof ln_control.info_path - 1 || full_path[n] == '\0');
}

// The path the node directory was chosen from, as given.
const char* chosen_source = "";

// The node directory: the program's path, else the kit's fallback, else
// the current directory; opened and held in full. False when it cannot be.
bool choose_directory() {
    const ln_control_t& c = ln_control;
    const char* source = c.info_path[0] ? c.info_path : default_path[0] ? default_path : "./";
    chosen_source = "";
    if (full_path_stands()) {
        if (full_path_too_long) return false;  // never cut short: it would name another place
        source = full_path;
    }
    chosen_source = source;
    if (!open_node_dir(source)) return false;
    const size_t n = std::strlen(ipath);
    if (!default_path[0] && n < sizeof default_path) std::memcpy(default_path, ipath, n + 1);
    return true;
}

// Why no drop file was found, for the sysop: a path that names nothing at
// all is named as it was given (the directory it would be read from is
// then only its parent), otherwise `otherwise` with the directory used.
std::string missing_detail(const std::string& otherwise) {
    struct stat st {};
    if (chosen_source[0] && ::stat(chosen_source, &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return "\"" + std::string(chosen_source) + "\" does not exist (no such node directory or drop file)";
    return otherwise + " \"" + std::string(ipath) + "\"";
}

// The node the node directory's path gives: as the program named it, else
// as it really is (a relative "temp" run from e/2 is e/2/temp).
int path_node() {
    if (const int node = directory_node(ipath)) return node;
    char real[PATH_MAX];
    return ::realpath(ipath, real) ? directory_node(real) : 0;
}

}  // namespace
}  // namespace lintel

using namespace lintel;

void ln_set_info_path(const char* path) {
    if (!path) path = "";
    const size_t n = std::strlen(path);
    full_path_too_long = n >= sizeof full_path;
    const size_t kept = full_path_too_long ? sizeof full_path - 1 : n;
    std::memcpy(full_path, path, kept);
    full_path[kept] = '\0';
    // The record gets the first 59 characters too, so this call alone is
    // enough, and a door that reads info_path back sees where it points.
    char* info = ln_control.info_path;
    const size_t in_record = n < sizeof ln_control.info_path ? n : sizeof ln_control.info_path - 1;
    std::memcpy(info, path, in_record);
    info[in_record] = '\0';
}

void ln_init() {
    if (inited) return;
    inited = 1;  // first, so a kit call made while starting does not start again

    _ln_dv = 0;  // no DOS multitasker to share the processor with
    install_signal_handlers();

    ln_control_t& c = ln_control;
    const bool no_dropfile = (c.ln_disable & 0x01) != 0;
    // Without a drop file the program's own EXITINFO switches stand.
    const int8_t program_extended = c.ln_extended_info;
    const int8_t program_ra = c.ln_ra_info;
    // The program's node, 0 when it gave none.
    const int program_node = c.ln_rbbs_node >= 1 ? c.ln_rbbs_node : 0;
    c.ln_rbbs_node = static_cast<int8_t>(program_node);
    int file_node = 0;
    set_defaults_before_dropfile();

    if (no_dropfile) {
        c.ln_info_type = LN_NO_DROPFILE;
        c.ln_extended_info = program_extended;
        c.ln_ra_info = program_ra;
    } else {
        // Hung up before the caller's details were read: nothing to write back.
        if (hangup_signalled()) program_exit(1);
        if (!choose_directory())
            critical_error("Door information file missing.", missing_detail("cannot open the node directory"));
        switch (read_dropfile()) {
        case Load::Missing:
            critical_error("Door information file missing.", missing_detail("no drop file in the directory"));
        case Load::Invalid:
            critical_error("Invalid door caller information file",
                           "could not read \"" + std::string(ipath) + "/" + dropfile_path + "\" as its format");
        case Load::Ok: break;
        }
        file_node = dropfile_node(dropfile_path);
    }
    // The node the BBS says, shown on the status line and to the monitor.
    node_number = choose_node(program_node, file_node, no_dropfile ? 0 : path_node());
    c.ln_rbbs_node = static_cast<int8_t>(node_number <= 127 ? node_number : 0);

    set_defaults_after_dropfile();

    restart_timers();

    // The caller on standard input/output leaves no terminal for the sysop.
    const LineChoice choice = choose_line_now();
    // The monitor socket goes in the node directory: the sysop's way into a
    // headless node.
    open_console(c.baud != 0 && choice.line.kind == LineSettings::Kind::Stdio, add_sysop_monitor);
    txt::textattr(0x07);
    txt::window(1, 1, 80, 25);
    txt::clrscr();
    txt::window(1, 1, 80, 23);
    txt::gotoxy(1, 1);
    ln_set_statusline(1);

    if (c.baud != 0) {
        SerialLine& line = open_line(choice.line);
        if (!line.init(c.port)) {
            // No line, or one with no caller on it (standard input closed or
            // /dev/null, as when a BBS passes the socket only on the command
            // line): refused at once, never played to nobody.
            const std::string why = line.failure();
            shutdown_platform();  // give the terminal back so the message shows
            critical_error("Fossil driver not installed.", "the caller's line, " + describe_line(choice.line) +
                                                               " chosen by " + choice.rule + ", port " +
                                                               std::to_string(c.port) + ", could not be opened" +
                                                               (why.empty() ? std::string() : ": " + why));
        }
        if (settable_speed(c.baud)) line.set_rate(c.baud);
    }

    ln_set_attrib(0x07);

    if (!c.ln_nocopyright) {
        ln_disp_str(kBanner);
        ln_disp_str("\n\r");
    }
}

void ln_catch_signals() { install_signal_handlers(); }

int ln_hangup_signalled() { return hangup_signalled() ? 1 : 0; }
