// SPDX-License-Identifier: MIT
// Files of one directory shared with other local users: found whatever the
// case of their names (files copied from DOS come in lower case), never
// followed through a symlink someone planted, replaced whole through a
// temporary file made afresh, appended in one write. Plain POSIX, no door
// kit: the game and gxsetup both use it, each reporting in its own way.
#pragma once

#include <sys/types.h>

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

// Owner, group and permission bits for a file made anew where another
// stood before it (one deleted at a new day comes back as it was).
struct Like {
    bool known = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};
// The owner and bits of the regular file under a name (known false when
// there is none).
Like like_of(const char* name);

// A file made anew where none stood takes the group of the directory it is
// made in and 0666 less the umask; made by root, it is given to the
// directory's owner too, so a root run leaves nothing the directory's
// users can no longer write. With `like` known, it takes those instead.
void give_new_file(int fd, const char* name, const Like* like);

// Replaces the whole file with the bytes, or creates it: a fresh temporary
// file beside it, flushed, renamed over. The new file keeps the old one's
// permission bits (0777 only) and, where allowed, its owner; a new file is
// given as give_new_file says. With must_exist a missing file stays missing
// (false, why.error ENOENT). A symlink under the name is left alone (false).
// A failed write (a full disk, a file-size limit) leaves the old file whole
// and no temporary file behind.
bool replace(const char* name, const void* bytes, std::size_t size, bool must_exist, Failure& why,
             const Like* like = nullptr);

// Appends the bytes in one write, creating the file if needed (given as
// give_new_file says); never through a symlink, and only to a regular file.
// A write that fails part-way is taken back: the file keeps its old length
// (a file it made is removed again).
bool append(const char* name, const void* bytes, std::size_t size, Failure& why, const Like* like = nullptr);

// Makes a directory beside the files (its parent's group and permission
// bits, and for root its owner); true when a real directory, not a
// symlink, stands under the name after.
bool make_directory(const char* name, Failure& why);

// Flushes a rename or an unlink in the directory a name lives in to disk.
void sync_directory_of(const char* name);

// Writes all of the bytes to a descriptor, retrying after a signal; false
// with errno set (ENOSPC for a write that took nothing).
bool write_all(int fd, const void* bytes, std::size_t size);

}  // namespace dirfiles
