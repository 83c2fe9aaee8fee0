// SPDX-License-Identifier: MIT
// Door start-up (startup.cpp): whether ln_init has run, and the drop-file
// directory it chose.
#pragma once

#include <cstdint>

namespace lintel {

// 1 once ln_init has started; every operation starts the kit when 0.
extern uint8_t inited;
// The node directory in full, however long (nodedir.h opens it): where the
// drop file is read from and the monitor socket goes.
extern char ipath[4096];

// For tests.
extern char default_path[60];
void reset_startup_state();

}  // namespace lintel
