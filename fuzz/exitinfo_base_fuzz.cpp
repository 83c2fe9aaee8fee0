// SPDX-License-Identifier: MIT
// Fuzz target: EXITINFO.BBS as the 452-to-476-byte record (452 to 476 bytes), read and
// written back in place.
#include "dropfile_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdrop::run_exitinfo(452, 476, data, size);
    return 0;
}
