// The node directory's file helpers: joining a directory and a name, and
// finding a file there whatever the case of its name (a BBS's DOS names meet
// a file system that tells case apart).
#include "nodedir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace lintel {
namespace {

// Equal names, ignoring the case of ASCII letters.
bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

char* makepath(const char* directory, const char* name) {
    static char buffer[80];
    const size_t dl = std::strlen(directory);
    const size_t nl = std::strlen(name);
    const bool has_separator = dl && (directory[dl - 1] == '/' || directory[dl - 1] == '\\');
    const size_t total = dl + (dl && !has_separator ? 1 : 0) + nl;
    if (total > sizeof buffer - 1) {
        buffer[0] = '\0';  // does not fit: names no file
        return buffer;
    }
    std::memcpy(buffer, directory, dl);
    size_t at = dl;
    if (dl) {
        if (has_separator) buffer[dl - 1] = '/';  // a DOS-minded trailing "\" too
        else buffer[at++] = '/';
    }
    std::memcpy(buffer + at, name, nl);
    buffer[at + nl] = '\0';
    return buffer;
}

bool find_file(const char* directory, const char* name, char (&path)[80], int64_t* mtime_ns) {
    path[0] = '\0';
    char dir[80];
    std::strcpy(dir, makepath(directory, ""));
    if (directory[0] && !dir[0]) return false;
    DIR* d = ::opendir(dir[0] ? dir : ".");
    if (!d) return false;
    int64_t best = 0;
    while (const dirent* entry = ::readdir(d)) {
        if (!same_name(entry->d_name, name)) continue;
        const char* candidate = makepath(directory, entry->d_name);
        struct stat st {};
        if (!candidate[0] || ::stat(candidate, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const int64_t stamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // Two spellings of one name: the one the BBS wrote last.
        if (!path[0] || stamp > best) {
            best = stamp;
            std::strcpy(path, candidate);
        }
    }
    ::closedir(d);
    if (mtime_ns) *mtime_ns = best;
    return path[0] != '\0';
}

}  // namespace lintel
