// SPDX-License-Identifier: MIT
// EXITINFO.BBS (exitinfo.cpp): the binary drop file in its three sizes.
#pragma once

#include <cstdint>

namespace lintel {

void read_exitinfo();
void write_exitinfo();
// The name EXITINFO.BBS was read under and why it is no longer the file
// read ("" when it is, or none was read).
const char* exitinfo_name();
const char* exitinfo_changed();
// EXITINFO.BBS is not used after all (its caller's name is junk): the call
// goes on with the text drop file alone and writes no EXITINFO.BBS back.
void forget_exitinfo();
// The images and the name found forgotten (with the drop file's state).
void reset_exitinfo_state();

// For tests: the base record's image, length-prefixed strings.
extern uint8_t exitinfo[644];
char* pasc2c(char* destination, const uint8_t* source, int max);
uint8_t* c2pasc(uint8_t* destination, int max, const char* source);

}  // namespace lintel
