// The node directory: where the BBS leaves the drop files, and how the kit
// finds them there whatever the case of their names.
#pragma once

#include <cstdint>

namespace lintel {

// Directory and name joined into a static buffer; empty when it would not fit.
char* makepath(const char* directory, const char* name);
// The regular file `name` in `directory` whatever the case of its letters
// (the newest of several spellings); false when there is none.
bool find_file(const char* directory, const char* name, char (&path)[80], int64_t* mtime_ns);

}  // namespace lintel
