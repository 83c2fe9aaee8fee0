// SPDX-License-Identifier: MIT
// gorvex: the door program's entry.
#include "gorvex.h"

int main(int argc, char** argv) { return gorvex_main(argc, argv); }
