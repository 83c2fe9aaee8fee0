// SPDX-License-Identifier: MIT
// Fuzz target: SFDOORS.DAT read as the door reads it and written back.
#include "dropfile_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdrop::run_text("SFDOORS.DAT", data, size);
    return 0;
}
