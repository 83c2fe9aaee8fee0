// SPDX-License-Identifier: MIT
// Fuzz target: DOOR32.SYS read as the door reads it and written back.
#include "dropfile_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdrop::run_text("DOOR32.SYS", data, size);
    return 0;
}
