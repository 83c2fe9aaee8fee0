// SPDX-License-Identifier: MIT
// Door start-up (startup.cpp): whether ln_init has run, and the fallback
// for the drop-file directory.
#pragma once

#include <cstdint>

namespace lintel {

// 1 once ln_init has started; every operation starts the kit when 0.
extern uint8_t inited;

// For tests.
extern char default_path[60];
void reset_startup_state();

}  // namespace lintel
