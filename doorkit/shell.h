// SPDX-License-Identifier: MIT
// The sysop's shell (spawn.cpp; not named spawn.h, which is the system's).
#pragma once

namespace lintel {

// The shell key: texts, hooks and ln_spawn of the command processor.
void sysop_shell();

}  // namespace lintel
