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
                // Seconds: the minutes and the seconds over them as read,
                // where the file changed: a line too long for one row is read
                // as two, and the seconds may be either part of it. The
                // change may keep the number's first digits, or follow
                // digits of the line's first part.
                fuzzdrop::require_one_line_changed(input, changed, ".00");
                size_t at = 0;
                while (at < input.size() && at < changed.size() && input[at] == changed[at]) ++at;
                bool found = false;
                for (size_t from = at;; --from) {
                    found = found || std::strtol(changed.c_str() + from, nullptr, 10) / 60 == now;
                    if (found || from == 0 || changed[from - 1] < '0' || changed[from - 1] > '9') break;
                }
                if (!found) __builtin_trap();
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
            // Reading ends at a Ctrl-Z; what follows it comes back after the lines.
            const std::string whole = fuzzdrop::get_file(path);
            const size_t eof = input.find('\x1a');
            const std::string before = input.substr(0, eof);
            const std::string after = eof == std::string::npos ? "" : input.substr(eof);
            if (whole.size() < after.size() || whole.compare(whole.size() - after.size(), after.size(), after) != 0)
                __builtin_trap();
            const std::string changed = whole.substr(0, whole.size() - after.size());
            const std::string text = std::to_string(kilobytes);
            std::string added = changed.size() > before.size() && changed.compare(0, before.size(), before) == 0
                                    ? changed.substr(before.size())
                                    : std::string();
            if (!before.empty() && before.back() != '\n' && added.starts_with("\r\n")) added.erase(0, 2);
            else if (!before.empty() && before.back() != '\n' && added.starts_with("\n")) added.erase(0, 1);
            if (added != text + "\r\n" && added != text + "\n")
                fuzzdrop::require_one_line_changed(before, changed, text);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
