// SPDX-License-Identifier: MIT
// Drop files (dropfile.cpp): reading the newest one in the node directory,
// writing it back, and the caller's line a DOOR32.SYS names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lintel {

// What reading a drop file came to: read, none there, or one that is not
// what its name says (too large, cut short, no caller in it).
enum class Load : uint8_t { Ok, Missing, Invalid };

// Read the newest drop file in ipath.
Load read_dropfile();
// Write back what was read (EXITINFO.BBS and the text file).
void write_dropfile();
// The name the drop file read was found under in the node directory: the
// BBS's own spelling, any case.
extern char dropfile_path[80];
// The caller's line named in DOOR32.SYS (-1: none), and telnet spoken on it.
extern int door32_fd;
extern bool door32_telnet;

// For tests and fuzzing.
extern char storestr[15][81];
void toname(char* text);
// The text formats apart: read the bytes as the format of kind (never
// Missing).
Load read_text_dropfile(int8_t kind, const uint8_t* bytes, size_t size);
void reset_dropfile_state();

}  // namespace lintel
