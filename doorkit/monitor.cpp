// SPDX-License-Identifier: MIT
// The kit's side of the sysop monitor: where the door's monitor socket goes
// and what the door tells a monitor about its call.
//
// Owns nothing but the choice of path; the socket itself belongs to the
// monitored console (doorkit/console/console_monitor.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "lintel.h"
#include "monitor.h"
#include "monitor_protocol.h"
#include "nodedir.h"

namespace lintel {
namespace {

// The socket path the settings ask for, "" for none.
std::string monitor_socket_path() {
    const char* setting = std::getenv("LINTEL_MONITOR");
    std::string dir;
    if (setting && *setting) {
        if (!std::strcmp(setting, "off") || !std::strcmp(setting, "0") || !std::strcmp(setting, "no")) return "";
        struct stat st {};
        if (stat(setting, &st) != 0 || !S_ISDIR(st.st_mode)) return setting;
        dir = setting;
    } else {
        dir = ipath[0] ? ipath : ".";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + monitor::kSocketName;
}

// The lines a monitor's listing shows: node, caller, minutes left, pid.
std::string describe_call() {
    const ln_control_t& c = ln_control;
    std::string hello;
    hello += "node=" + std::to_string(node_number) + "\n";
    hello += "caller=" + std::string(c.user_name, strnlen(c.user_name, sizeof c.user_name)) + "\n";
    hello += "location=" + std::string(c.user_location, strnlen(c.user_location, sizeof c.user_location)) + "\n";
    hello += "minutes=" + std::to_string(c.user_timelimit) + "\n";
    hello += "baud=" + std::to_string(c.baud) + "\n";
    hello += "pid=" + std::to_string(getpid()) + "\n";
    return hello;
}

}  // namespace

std::unique_ptr<SysopConsole> add_sysop_monitor(std::unique_ptr<SysopConsole> console) {
    const bool headless = console && console->headless();
    // On a headless node the shell would run on the caller's line, handing
    // the caller a shell: a monitor's shell key is not passed on there.
    auto allow_key = [headless](uint16_t key) { return !(headless && key == ln_control.key_dosshell); };
    return make_monitored_console(std::move(console), monitor_socket_path(), describe_call, allow_key);
}

}  // namespace lintel
