// Drop files (dropfile.cpp): reading the newest one in the node directory,
// writing it back, and the caller's line a DOOR32.SYS names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lintel {

// Read the newest drop file in ipath; returns 0 ok, 1 missing, 2 invalid.
int read_dropfile();
// Write back what was read (EXITINFO.BBS and the text file).
void write_dropfile();
// The caller's line named in DOOR32.SYS (-1: none), and telnet spoken on it.
extern int door32_fd;
extern bool door32_telnet;
// The regular file `name` in `directory` whatever the case of its letters
// (the newest of several spellings); false when there is none.
bool find_file(const char* directory, const char* name, char (&path)[80], int64_t* mtime_ns);

// For tests and fuzzing.
extern char storestr[15][81];
void toname(char* text);
// Directory and name joined into a static buffer; empty when it would not fit.
char* makepath(const char* directory, const char* name);
// The text formats apart: read the bytes as the format of kind (0 ok,
// 2 invalid).
int read_text_dropfile(int8_t kind, const uint8_t* bytes, size_t size);
void reset_dropfile_state();

}  // namespace lintel
