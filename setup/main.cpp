// SPDX-License-Identifier: MIT
// gxsetup: the sysop's setup utility.
#include <cstdio>
#include <cstring>

#include "gxsetup.h"

// Answers --help and --version without needing a terminal, and otherwise hands over to
// gxsetup_main, whose result becomes the exit code.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: gxsetup\n"
                "\n"
                "GORVEX's setup utility, run by the sysop in the game directory on an 80x25\n"
                "(or larger) terminal. Its menu sets the games per session and the sessions\n"
                "per day and writes them to GORVEX.CFG in the current directory.\n"
                "\n"
                "  -h, --help     show this help\n"
                "      --version  show the version\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("gxsetup %s\n", GORVEX_VERSION);
            return 0;
        }
        // Each path through the loop body returns, so only the first argument counts: "--version
        // foo" prints the version and exits 0, while "foo --version" ends here with 2.
        std::fprintf(stderr, "gxsetup: unknown argument '%s' (see gxsetup --help)\n", argv[i]);
        return 2;
    }
    return gxsetup_main();
}
