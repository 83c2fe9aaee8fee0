// SPDX-License-Identifier: MIT
// A small door in C++: greets the caller, asks one question, answers it and
// hands the caller back to the BBS with an error level (10, or 11 for "no").
// Build with CMake: find_package(Lintel) and link Lintel::lintel (see
// CMakeLists.txt beside it). Run by the BBS as: hello-cpp NODE_DIRECTORY
#include <lintel.h>

#include <cctype>
#include <string>

namespace {

// Text the door did not write itself (the caller's name) goes out with
// ln_disp_str: through ln_printf's %s an "@" in it would be a colour escape.
void say(const std::string& text) { ln_disp_str(text.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) ln_set_info_path(argv[1]);  // the node directory, of any length
    ln_init();                                // drop file, caller's line, sysop's screen and status line
    ln_control.ln_before_exit = [] { /* a door saves its own files here */ };

    const std::string name = ln_control.user_name;
    ln_clr_scr();
    ln_set_attrib(0x0B);  // bright cyan on black
    say("Hello, " + name + ", from a door in C++.");
    ln_set_attrib(0x07);  // light grey on black
    say("\r\nDo you like noughts and crosses? [Y/N] ");
    int key = 0;
    while (key != 'Y' && key != 'N') key = std::toupper(ln_get_key(1) & 0xFF);
    ln_printf("%c\r\n", key);

    if (key == 'N') {
        say("A pity. Goodbye!\r\n");
        ln_exit(11, 0);
    }
    say("So do I, " + name + ". Goodbye!\r\n");
    ln_exit(10, 0);  // writes the drop file back and ends with level 10
}
