// SPDX-License-Identifier: MIT
// A small door in C++: greets the caller, asks one question, answers it and
// hands the caller back to the BBS with an error level (10, or 11 for "no").
// Build with CMake: find_package(Lintel) and link Lintel::lintel (see
// CMakeLists.txt beside it). Run by the BBS as: hello-cpp NODE_DIRECTORY
#include <lintel.h>

#include <cctype>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1) std::strncpy(ln_control.info_path, argv[1], sizeof ln_control.info_path - 1);
    ln_init();  // drop file, caller's line, sysop's screen and status line
    ln_control.ln_before_exit = [] { /* a door saves its own files here */ };

    const std::string name = ln_control.user_name;
    ln_clr_scr();
    ln_printf("@\x0BHello, %s, from a door in C++.@\x07\r\n", name.c_str());
    ln_disp_str("Do you like noughts and crosses? [Y/N] ");
    int key = 0;
    while (key != 'Y' && key != 'N') key = std::toupper(ln_get_key(1) & 0xFF);
    ln_printf("%c\r\n", key);

    if (key == 'N') {
        ln_disp_str("A pity. Goodbye!\r\n");
        ln_exit(11, 0);
    }
    ln_printf("So do I, %s. Goodbye!\r\n", name.c_str());
    ln_exit(10, 0);  // writes the drop file back and ends with level 10
}
