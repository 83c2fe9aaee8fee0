// SPDX-License-Identifier: MIT
// lintel-monitor: the sysop's way into a running door's local screen.
#include <cstdio>
#include <cstring>

#include "monitor_client.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lintel-monitor %s\n", GORVEX_VERSION);
            return 0;
        }
    }
    return lintel::monitor::monitor_main(argc, argv);
}
