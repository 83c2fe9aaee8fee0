// SPDX-License-Identifier: MIT
// The kit's inside as tests, fuzz targets and benchmarks see it: every
// owner's header (each with its parts for tests) and the platform seams.
// Only the lintel_internal target puts the kit's folders on the include
// path outside the kit; the kit's own files include the owners' headers
// they need, never this one.
#pragma once

#include "chat.h"
#include "control.h"
#include "dropfile.h"
#include "emulate.h"
#include "exitinfo.h"
#include "kernel.h"
#include "keyqueue.h"
#include "line_choice.h"
#include "lintel.h"
#include "monitor.h"
#include "nodedir.h"
#include "output.h"
#include "platform.h"
#include "report.h"
#include "startup.h"
#include "statusline.h"
#include "textscreen.h"

namespace lintel {

// Every piece of kit state back to program start and ln_control zeroed
// (platform/fake_platform.cpp calls each owner's reset).
void reset_kit_for_tests();

}  // namespace lintel
