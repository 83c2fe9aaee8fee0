// SPDX-License-Identifier: MIT
// Fuzz target: EXITINFO.BBS as the extended record (1493 to 1600 bytes), read and
// written back in place.
#include "dropfile_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdrop::run_exitinfo(1493, 1600, data, size);
    return 0;
}
