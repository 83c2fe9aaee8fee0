// EXITINFO.BBS (exitinfo.cpp): the binary drop file in its three sizes.
#pragma once

#include <cstdint>

namespace lintel {

extern uint8_t exitinfo[644];
extern uint8_t ext_exitinfo[1017];
// The name EXITINFO.BBS was found under in the node directory: the BBS's
// own spelling, any case.
extern char exitinfo_path[80];
void read_exitinfo();
void write_exitinfo();

// For tests: length-prefixed strings.
char* pasc2c(char* destination, const uint8_t* source, int max);
uint8_t* c2pasc(uint8_t* destination, int max, const char* source);

}  // namespace lintel
