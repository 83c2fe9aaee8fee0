// SPDX-License-Identifier: MIT
// Shared harness of the drop-file fuzz targets: the input becomes a drop
// file in a node directory of the process's own, is read as ln_init reads
// it and written back as ln_exit writes it, and the result is checked for
// what must hold whatever the input (texts ending inside their fields, an
// EXITINFO.BBS written back at its record's length).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

namespace fuzzdrop {

inline const std::string& node_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/gorvex-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

inline void put_file(const std::string& path, const uint8_t* data, size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

inline long file_size(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

inline std::string get_file(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// The rewrite differs from the original in one line at most (or `most`
// adjacent ones): what lies between their common head and tail, widened to
// whole lines, is that many lines on each side (their ends included), and
// the new ones hold `text`. Returns the new lines ("" when nothing changed).
inline std::string require_one_line_changed(const std::string& before, const std::string& after,
                                            const std::string& text = "", int most = 1) {
    if (before == after) {
        if (!text.empty()) __builtin_trap();  // the change was not written
        return "";
    }
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    // Back to the start of the line the difference begins in, on to the end
    // of the line it ends in, on both sides.
    auto line_starts = [](const std::string& s, size_t at) { return at == 0 || s[at - 1] == '\n'; };
    while (head > 0 && !line_starts(before, head)) --head;
    while (tail > 0 && !(line_starts(before, before.size() - tail) && line_starts(after, after.size() - tail))) --tail;
    const std::string was = before.substr(head, before.size() - tail - head);
    const std::string now = after.substr(head, after.size() - tail - head);
    // At most `most` lines: as many line ends, the last one closing the last line.
    auto few_lines = [most](const std::string& l) {
        int ends = 0;
        for (size_t i = 0; i + 1 < l.size(); ++i) ends += l[i] == '\n';
        return ends < most;
    };
    if (was.empty() || now.empty() || !few_lines(was) || !few_lines(now)) __builtin_trap();
    if (!text.empty() && now.find(text) == std::string::npos) __builtin_trap();
    return now;
}

// Every text field the readers fill must end inside its array.
template <size_t N>
void require_terminated(const char (&text)[N]) {
    if (!std::memchr(text, 0, N)) __builtin_trap();
}

inline void check_fields() {
    const ln_control_t& c = ln_control;
    require_terminated(c.system_name);
    require_terminated(c.sysop_name);
    require_terminated(c.system_last_caller);
    require_terminated(c.user_name);
    require_terminated(c.user_location);
    require_terminated(c.user_password);
    require_terminated(c.user_dataphone);
    require_terminated(c.user_homephone);
    require_terminated(c.user_lastdate);
    require_terminated(c.user_handle);
    require_terminated(c.user_callsign);
    require_terminated(c.user_subdate);
    require_terminated(c.user_comment);
    require_terminated(c.user_emsi_software);
    for (const auto& menu : c.user_menustack) require_terminated(menu);
    // The menu-stack record has 20 slots; the extension's count is carried as is.
    if (c.ln_info_type == LN_EXITINFO_MENU && (c.user_menustackpointer < 0 || c.user_menustackpointer > 20))
        __builtin_trap();
    for (const auto& kept : lintel::storestr) require_terminated(kept);
}

// Points the kit at the node directory, as ln_init would.
inline void fresh_kit() {
    lintel::reset_kit_for_tests();
    std::strcpy(lintel::ipath, node_dir().c_str());
    ln_control.ln_rbbs_node = 1;
}

// A text drop file: read, checked, written back, and the rewrite read again.
inline void run_text(const char* name, const uint8_t* data, size_t size) {
    const std::string path = node_dir() + "/" + name;
    put_file(path, data, size);
    fresh_kit();
    if (lintel::read_dropfile() == lintel::Load::Ok) {
        check_fields();
        lintel::write_dropfile();
        fresh_kit();
        if (lintel::read_dropfile() == lintel::Load::Ok) check_fields();
    }
    ::unlink(path.c_str());
}

// An EXITINFO.BBS sized into [low, high]: read, checked, written back, and
// the file must then be at least its record's length and otherwise as long
// as it was.
inline void run_exitinfo(size_t low, size_t high, const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize(std::clamp(size, low, high), 0);
    const std::string path = node_dir() + "/EXITINFO.BBS";
    put_file(path, bytes.data(), bytes.size());
    fresh_kit();
    lintel::read_exitinfo();
    if (ln_control.ln_extended_info) {
        check_fields();
        const int8_t kind = ln_control.ln_info_type;
        const size_t record = kind == LN_EXITINFO ? 476 : kind == LN_EXITINFO_MENU ? 644 : 1493;
        lintel::write_exitinfo();
        // A call that changed nothing gives the record back byte for byte
        // (a short one grown to its length with zeros).
        std::string expected(bytes.begin(), bytes.end());
        if (expected.size() < record) expected.resize(record, '\0');
        if (get_file(path) != expected) __builtin_trap();
        // One that changed the time left changes its two bytes only.
        put_file(path, bytes.data(), bytes.size());
        fresh_kit();
        lintel::read_exitinfo();
        const uint16_t now = ln_control.user_timelimit == 47 ? 48 : 47;
        ln_control.user_timelimit = static_cast<int16_t>(now);
        lintel::write_exitinfo();
        expected[435] = static_cast<char>(now & 0xFF);
        expected[436] = static_cast<char>(now >> 8);
        if (get_file(path) != expected) __builtin_trap();
    } else if (bytes.size() >= 452) {
        __builtin_trap();  // a record of a readable size was not read
    }
    ::unlink(path.c_str());
}

}  // namespace fuzzdrop
