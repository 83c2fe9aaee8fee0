// SPDX-License-Identifier: MIT
// Fuzz target: a text drop file read and written back. The first byte picks
// the file (CHAIN.TXT, SFDOORS.DAT, DOOR.SYS long or short by its first
// line), the rest is its bytes. Whatever the reader accepts must come back
// byte for byte from a call that changed nothing, and a call that changed
// only the time left must change one line and no other byte (two adjacent
// in a long DOOR.SYS, whose seconds left follow the minutes); in a long
// DOOR.SYS one that changed only today's kilobytes changes line 30, or adds
// it to a file of 29 lines.
#include <cstdlib>

#include "dropfile_fuzz_harness.h"

namespace {

const char* const kNames[] = {"CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS"};

// Reads the file as ln_init would; false when the reader refuses it.
bool read_as_door(const std::string& path, const uint8_t* data, size_t size) {
    fuzzdrop::put_file(path, data, size);
    fuzzdrop::fresh_kit();
    return lintel::read_dropfile() == lintel::Load::Ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* name = kNames[data[0] % std::size(kNames)];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = fuzzdrop::node_dir() + "/" + name;
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());

    if (read_as_door(path, bytes, input.size())) {
        fuzzdrop::check_fields();
        const int16_t minutes = ln_control.user_timelimit;
        // A time limit the record could not hold is written as held: its
        // line changes even in a call that changed nothing.
        const bool held = minutes == INT16_MAX || minutes == INT16_MIN;
        lintel::write_dropfile();
        const std::string same = fuzzdrop::get_file(path);
        if (held) fuzzdrop::require_one_line_changed(input, same);
        else if (same != input) __builtin_trap();

        if (read_as_door(path, bytes, input.size())) {
            const int16_t now = minutes == 47 ? 48 : 47;
            ln_control.user_timelimit = now;
            lintel::write_dropfile();
            const std::string changed = fuzzdrop::get_file(path);
            if (ln_control.ln_info_type != LN_CHAINTXT) {
                fuzzdrop::require_one_line_changed(input, changed, std::to_string(now),
                                                   ln_control.ln_info_type == LN_DOORSYS ? 2 : 1);
            } else {
                // Seconds: the minutes and the seconds over them as read. A
                // line too long for one row is read as two, the seconds being
                // the second: they end the line, after its first part.
                const std::string line = fuzzdrop::require_one_line_changed(input, changed, ".00");
                size_t digits = line.rfind(".00");
                while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
                const long seconds = std::strtol(line.c_str() + digits, nullptr, 10);
                if (seconds / 60 != now) __builtin_trap();
            }
        } else {
            __builtin_trap();  // read once, refused the second time
        }

        // A long DOOR.SYS whose call changed only today's kilobytes: line 30
        // changes, or, in a file of 29 lines, is added after the last.
        if (!held && read_as_door(path, bytes, input.size()) && ln_control.ln_info_type == LN_DOORSYS) {
            const uint16_t kilobytes = ln_control.user_todayk == 4242 ? 4243 : 4242;
            ln_control.user_todayk = kilobytes;
            lintel::write_dropfile();
            const std::string changed = fuzzdrop::get_file(path);
            const std::string text = std::to_string(kilobytes);
            std::string added = changed.size() > input.size() && changed.compare(0, input.size(), input) == 0
                                    ? changed.substr(input.size())
                                    : std::string();
            if (!input.empty() && input.back() != '\n' && added.starts_with("\r\n")) added.erase(0, 2);
            else if (!input.empty() && input.back() != '\n' && added.starts_with("\n")) added.erase(0, 1);
            if (added != text + "\r\n" && added != text + "\n")
                fuzzdrop::require_one_line_changed(input, changed, text);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
