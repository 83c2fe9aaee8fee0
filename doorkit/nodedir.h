// SPDX-License-Identifier: MIT
// The node directory: where the BBS leaves the drop files, how the kit
// finds them there whatever the case of their names, and the door's node.
//
// The directory is resolved once at start-up, in full however long its
// path, and held open: every drop file is then found, read and written
// back relative to it, so the names handed around stay short.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace lintel {

// The node directory in full, however long (open_node_dir sets it): where
// the drop file is read from and the monitor socket goes.
extern char ipath[4096];

// Directory and name joined into a static buffer; empty when it would not fit.
char* makepath(const char* directory, const char* name);

// Resolves the program's path, a node directory or a drop file in one, and
// opens the directory; ipath then holds it in full. False when the path
// names no directory that can be opened.
bool open_node_dir(const char* path);
// The regular file `name` in the node directory whatever the case of its
// letters (the newest of several spellings); path gets the name as found,
// relative to the node directory. False when there is none.
bool find_file(const char* name, char (&path)[80], int64_t* mtime_ns);
// As find_file for a drop-file candidate; when the program named a drop
// file, only that file is a candidate.
bool find_dropfile(const char* name, char (&path)[80], int64_t* mtime_ns);
// Opens a name of the node directory (as find_file gave it); -1 on failure.
int open_in_node_dir(const char* name, int flags, mode_t mode = 0);

// Which file a drop file was read from, and as it was then: the BBS may
// replace or rewrite it while the call runs.
struct FileStamp {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
};
FileStamp stamp_of(int fd);
// Why the file under name is no longer the one stamped ("" when it is):
// gone, another file now, or its size or modification time changed.
const char* changed_since(const char* name, const FileStamp& stamp);

// The DORINFOn.DEF to look for: the one the program named, else the
// program's node's (nodes above 9 as BBSes write them: 0 for 10, A for 11
// and on), else, with no node given, the only one in the directory, else
// DORINFO1.DEF.
const char* dorinfo_file_name(int program_node);

// The node the drop file read says (DORINFOn.DEF by its name, DOOR.SYS
// line 4 in the long form, DOOR32.SYS line 11); 0 when it says none.
int dropfile_node(const char* found_name);
// The number that ends a node directory's name (node3, temp12, 3), else
// the name of the directory it is in when that is a whole number (e/2/temp
// is 2); 0 for none.
int directory_node(const char* directory);
// The door's node: the program's, else the drop file's, else the node
// directory's, else 1.
int choose_node(int program_node, int dropfile_node, int directory_node);
// The node chosen at start-up: on the status line and in the monitor's list.
extern int node_number;

// Closes the node directory and forgets the path (tests).
void reset_nodedir_state();

}  // namespace lintel
