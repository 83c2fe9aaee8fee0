// SPDX-License-Identifier: MIT
// The kit's side of the sysop monitor (monitor.cpp).
#pragma once

#include <memory>

#include "console.h"

namespace lintel {

// The door's console with the monitor socket added where the settings say:
// LINTEL_MONITOR unset, the node directory; a directory, there; another
// path, that socket; "off", none.
std::unique_ptr<SysopConsole> add_sysop_monitor(std::unique_ptr<SysopConsole> console);

}  // namespace lintel
