// SPDX-License-Identifier: MIT
// Fuzz target: EXITINFO.BBS as the menu-stack record (477 to 1492 bytes), read and
// written back in place.
#include "dropfile_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdrop::run_exitinfo(477, 1492, data, size);
    return 0;
}
