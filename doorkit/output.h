// SPDX-License-Identifier: MIT
// The output path (output.cpp, colour.cpp): what other kit files send the
// caller besides the public ln_ operations.
#pragma once

#include <cstdint>

#include "encoder.h"

namespace lintel {

// The caller's attribute as last sent (FFh: not known, send it whole).
extern uint8_t cur_attrib;
// One byte to the caller's line alone (nothing in local mode), waiting
// while the line is full: for bytes whose local half is done apart, as
// ln_emulate does.
void transmit_with_wait(uint8_t byte);
// One of the kit's texts to both screens through ln_disp_str; a door may
// have nulled it, and then nothing is shown or sent.
void display_text(const char* text);

// The caller's terminal as the control record says: AVATAR before ANSI.
// (Colours and the cursor go out in both when both flags are set.)
encode::Mode caller_mode();

// For tests.
void reset_output_state();

}  // namespace lintel
