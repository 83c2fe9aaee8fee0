// SPDX-License-Identifier: MIT
// Fuzz target: the outside input that picks the node and the caller's line.
// The first byte holds the switches and the program's node, the text up to
// the first NUL is a path and a LINTEL_LINE value at once, the rest is the
// DOOR.SYS and DOOR32.SYS the node is read from. Every answer must be a node
// the status line can show and a line the kit can describe.
#include "dropfile_fuzz_harness.h"

namespace {

void require_node(int node) {
    if (node < 0 || node > 65535) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t rest_size = size - 1;
    const size_t text_size = strnlen(rest, rest_size);
    const std::string text(rest, text_size);
    const uint8_t* file = data + 1 + std::min(rest_size, text_size + 1);
    const size_t file_size = data + size - file;

    require_node(lintel::directory_node(text.c_str()));

    // The program named a drop file of this name in the node directory.
    fuzzdrop::fresh_kit();
    const std::string dir = fuzzdrop::node_dir();
    if (text.find('/') == std::string::npos && lintel::open_node_dir((dir + "/" + text).c_str())) {
        const char* name = lintel::dorinfo_file_name(switches & 0x0F);
        if (std::strncmp(name, "DORINFO", 7) != 0 || std::strlen(name) != 12 || std::strcmp(name + 8, ".DEF") != 0)
            __builtin_trap();
    }
    lintel::reset_nodedir_state();
    if (!lintel::open_node_dir(dir.c_str())) return 0;
    for (const char* name : {"DOOR.SYS", "DOOR32.SYS"}) {
        fuzzdrop::put_file(dir + "/" + name, file, file_size);
        const int node = lintel::dropfile_node(name);
        require_node(node);
        require_node(lintel::choose_node(switches & 0x0F, node, lintel::directory_node(text.c_str())));
        ::unlink((dir + "/" + name).c_str());
    }
    lintel::reset_nodedir_state();

    lintel::LineFacts facts;
    facts.setting = text.c_str();
    facts.door32_fd = switches & 0x10 ? 0 : -1;  // a descriptor that is open
    facts.door32_socket = switches & 0x20;
    facts.stdin_terminal = switches & 0x40;
    const lintel::LineChoice choice = lintel::choose_line(facts, lintel::LineOptions{});
    if (!choice.rule || lintel::describe_line(choice.line).empty()) __builtin_trap();
    return 0;
}
