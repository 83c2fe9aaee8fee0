// SPDX-License-Identifier: MIT
// Terminal emulation (emulate.cpp): what the file display needs beyond
// ln_emulate.
#pragma once

#include <cstdint>

namespace lintel {

// The end-of-file mark of display files (followed by SAUCE metadata).
constexpr uint8_t kEndOfFileMark = 0x1A;
// What a new screen starts from: no sequence open, the default attribute.
void reset_emulation();
// One byte of a display file for ln_send_file; false when the byte was the
// end-of-file mark outside any sequence, which is neither shown nor sent
// (ln_emulate itself shows and sends 1Ah like any other byte).
bool emulate_byte(uint8_t ch);

// For tests.
void reset_emulation_state();

}  // namespace lintel
