// SPDX-License-Identifier: MIT
// Files of one directory shared with other local users: found whatever the
// case of their names (files copied from DOS come in lower case), never
// followed through a symlink someone planted, replaced whole through a
// temporary file made afresh, appended in one write. Plain POSIX, no door
// kit: the game and gxsetup both use it, each reporting in its own way.
#pragma once

#include <cstddef>
#include <cstdio>

namespace dirfiles {

// The name a file goes by in the current directory: the given name when a
// file stands under it, else the first entry equal to it without regard to
// case, else the given name (a new file keeps the name as given).
struct Name {
    char text[256];
    const char* c_str() const { return text; }
};
Name find(const char* name);

// Why an operation failed: what went wrong and the errno that came with it
// (0 when none did). what is a constant text.
struct Failure {
    const char* what = "";
    int error = 0;
};

// Opens a regular file for reading ("rb"); nullptr when missing, a
// symlink, not a regular file, or unreadable. why.error is ENOENT for a file
// that is simply not there.
std::FILE* open_for_reading(const char* name, Failure& why);

// Replaces the whole file with the bytes, or creates it: a fresh temporary
// file beside it, flushed, renamed over. The new file keeps the old one's
// permission bits (0777 only) and, where allowed, its owner; a new file
// gets 0666 less the umask. With must_exist a missing file stays missing
// (false, why.error ENOENT). A symlink under the name is left alone (false).
bool replace(const char* name, const void* bytes, std::size_t size, bool must_exist, Failure& why);

// Appends the bytes in one write, creating the file if needed; never
// through a symlink, and only to a regular file.
bool append(const char* name, const void* bytes, std::size_t size, Failure& why);

}  // namespace dirfiles
