// Door start-up (startup.cpp): whether ln_init has run, and the drop-file
// directory it chose.
#pragma once

#include <cstdint>

namespace lintel {

// 1 once ln_init has started; every operation starts the kit when 0.
extern uint8_t inited;
// The directory the drop file is read from (and the monitor socket goes in).
extern char ipath[60];

// For tests.
extern char default_path[60];
void reset_startup_state();

}  // namespace lintel
