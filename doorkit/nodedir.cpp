// SPDX-License-Identifier: MIT
// The node directory's file helpers: joining a directory and a name, finding
// a file there whatever the case of its name (a BBS's DOS names meet a file
// system that tells case apart), and which node the door is on.
//
// Owns `ipath`, the open node directory, the drop file the program named
// and `node_number`.
#include "nodedir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lintel.h"

namespace lintel {

char ipath[4096];
int node_number = 1;

namespace {

int dir_fd = -1;  // the node directory, open from start-up to the end
char named[256];  // the drop file the program named, "" for a directory

// Equal names, ignoring the case of ASCII letters.
bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }

// The character that stands for the node in a DORINFO?.DEF name, else 0.
char dorinfo_char(const char* name) {
    if (std::strlen(name) != 12) return 0;
    char pattern[13];
    std::memcpy(pattern, name, sizeof pattern);
    pattern[7] = '?';
    return same_name(pattern, "DORINFO?.DEF") ? upper(name[7]) : 0;
}

// Nodes 1-9 by their digit, 10 as 0, 11 to 36 as A to Z; 0 for others.
char node_char(int node) {
    if (node >= 1 && node <= 9) return static_cast<char>('0' + node);
    if (node == 10) return '0';
    if (node >= 11 && node <= 36) return static_cast<char>('A' + node - 11);
    return 0;
}

int char_node(char ch) {
    ch = upper(ch);
    if (ch >= '1' && ch <= '9') return ch - '0';
    if (ch == '0') return 10;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 11;
    return 0;
}

// A node number as a BBS writes one: 1 to 65535, else 0.
int node_value(const char* digits, size_t length) {
    if (length == 0 || length > 5) return 0;
    int v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
        v = v * 10 + (digits[i] - '0');
    }
    return v <= 65535 ? v : 0;
}

// The node directory for one use: the one opened at start-up, or else
// ipath opened for the moment (parts of the kit run without ln_init).
class DirRef {
public:
    DirRef() : fd_(dir_fd) {
        if (fd_ < 0) {
            fd_ = ::open(ipath[0] ? ipath : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            owned_ = fd_ >= 0;
        }
    }
    ~DirRef() {
        if (owned_) ::close(fd_);
    }
    DirRef(const DirRef&) = delete;
    DirRef& operator=(const DirRef&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    bool owned_ = false;
};

// Calls visit(name) for each entry of the directory.
template <typename Visit>
void each_entry(int fd, Visit visit) {
    if (fd < 0) return;
    const int scan = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) return;
    DIR* d = ::fdopendir(scan);
    if (!d) {
        ::close(scan);
        return;
    }
    while (const dirent* entry = ::readdir(d)) visit(entry->d_name);
    ::closedir(d);
}

bool regular(int fd, const char* name, int64_t* mtime_ns) {
    struct stat st {};
    if (::fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    if (mtime_ns) *mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Line `wanted` (from 1) of a text file of the node directory, read as DOS
// text mode would (^Z ends it), without its line end; false if it has none.
bool text_line(const char* name, int wanted, char (&out)[256]) {
    const int fd = open_in_node_dir(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char bytes[4096];
    struct stat st {};
    ssize_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ssize_t n;
        while (size < static_cast<ssize_t>(sizeof bytes) &&
               (n = ::read(fd, bytes + size, sizeof bytes - static_cast<size_t>(size))) > 0)
            size += n;
    }
    ::close(fd);
    int line = 1;
    size_t length = 0;
    for (ssize_t i = 0; i < size && bytes[i] != 0x1A; ++i) {
        if (bytes[i] == '\n') {
            if (line == wanted) break;
            ++line;
            length = 0;
        } else if (line == wanted && bytes[i] != '\r' && length < sizeof out - 1) {
            out[length++] = bytes[i];
        }
    }
    out[length] = '\0';
    return line == wanted && (length > 0 || size > 0);
}

// The number at the start of a line (blanks first), as a node; 0 for none.
int line_node(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = 0;
    while (text[n] >= '0' && text[n] <= '9') ++n;
    return node_value(text, n);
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

bool open_node_dir(const char* path) {
    if (dir_fd >= 0) ::close(dir_fd);
    dir_fd = -1;
    named[0] = '\0';
    ipath[0] = '\0';

    // Given in full, with a DOS-minded trailing "\" read as "/".
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof ipath) return false;
    std::memcpy(ipath, path, length + 1);
    if (ipath[length - 1] == '\\') ipath[length - 1] = '/';

    // Anything but a directory is taken as a drop file's path: the file is
    // then found in its directory, in whatever case it is spelled there.
    struct stat st {};
    const bool directory = ::stat(ipath, &st) == 0 && S_ISDIR(st.st_mode);
    char* slash = std::strrchr(ipath, '/');
    const char* base = slash ? slash + 1 : ipath;
    if (!directory && *base) {
        // EXITINFO.BBS goes with a text drop file: naming it names the node.
        if (!same_name(base, "EXITINFO.BBS")) {
            if (std::strlen(base) >= sizeof named) return false;
            std::strcpy(named, base);
        }
        if (!slash) std::strcpy(ipath, "./");
        else if (slash == ipath) ipath[1] = '\0';  // a file in "/"
        else *slash = '\0';
    }
    dir_fd = ::open(ipath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir_fd >= 0;
}

bool find_file(const char* name, char (&path)[80], int64_t* mtime_ns) {
    path[0] = '\0';
    DirRef dir;
    int64_t best = 0;
    each_entry(dir.fd(), [&](const char* entry) {
        int64_t stamp = 0;
        if (!same_name(entry, name) || std::strlen(entry) >= sizeof path || !regular(dir.fd(), entry, &stamp)) return;
        // Two spellings of one name: the one the BBS wrote last.
        if (!path[0] || stamp > best) {
            best = stamp;
            std::strcpy(path, entry);
        }
    });
    if (mtime_ns) *mtime_ns = best;
    return path[0] != '\0';
}

bool find_dropfile(const char* name, char (&path)[80], int64_t* mtime_ns) {
    if (named[0]) {
        if (!same_name(name, named)) return false;
        // The very spelling given, else the file in whatever case it has.
        DirRef dir;
        if (std::strlen(named) < sizeof path && regular(dir.fd(), named, mtime_ns)) {
            std::strcpy(path, named);
            return true;
        }
    }
    return find_file(name, path, mtime_ns);
}

int open_in_node_dir(const char* name, int flags, mode_t mode) {
    DirRef dir;
    return dir.fd() < 0 ? -1 : ::openat(dir.fd(), name, flags, mode);
}

FileStamp stamp_of(int fd) {
    FileStamp stamp;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return stamp;
    stamp.known = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

const char* changed_since(const char* name, const FileStamp& stamp) {
    if (!stamp.known) return "";
    const int fd = open_in_node_dir(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? "a symbolic link stands in its place now" : "it is gone";
    const FileStamp now = stamp_of(fd);
    ::close(fd);
    if (!now.known || now.dev != stamp.dev || now.ino != stamp.ino) return "another file stands in its place now";
    if (now.size != stamp.size || now.mtime_ns != stamp.mtime_ns) return "it was rewritten";
    return "";
}

const char* dorinfo_file_name(int program_node) {
    static char name[16];
    char ch = dorinfo_char(named);
    if (!ch && program_node >= 1) {
        ch = node_char(program_node);
    } else if (!ch) {
        // No node given: the only DORINFO?.DEF there is, whatever its node.
        char seen = 0;
        bool several = false;
        DirRef dir;
        each_entry(dir.fd(), [&](const char* entry) {
            const char c = dorinfo_char(entry);
            if (!c || c == seen || !regular(dir.fd(), entry, nullptr)) return;
            several = seen != 0;
            if (!several) seen = c;
        });
        if (!several) ch = seen;
    }
    std::snprintf(name, sizeof name, "DORINFO%c.DEF", ch ? ch : '1');
    return name;
}

int dropfile_node(const char* found_name) {
    if (const char ch = dorinfo_char(found_name)) return char_node(ch);
    char text[256];
    if (same_name(found_name, "DOOR.SYS")) {
        // Only the long form ("COMn:" first) has the node, on line 4.
        if (!text_line(found_name, 1, text) || std::strncmp(text, "COM", 3) != 0 || text[3] < '0' || text[3] > '9')
            return 0;
        return text_line(found_name, 4, text) ? line_node(text) : 0;
    }
    if (same_name(found_name, "DOOR32.SYS")) return text_line(found_name, 11, text) ? line_node(text) : 0;
    return 0;
}

namespace {

// How many names above the node directory may hold its number: the one
// it is in. A number higher in the path (a year, a user's id in a temporary
// directory's path) names no node.
constexpr int kNestedNodeLevels = 1;

bool separator(char ch) { return ch == '/' || ch == '\\'; }

// The number that ends the last name of directory[0, end): node3, temp12, 3.
int name_node(const char* directory, size_t end) {
    size_t digits = end;
    while (digits > 0 && directory[digits - 1] >= '0' && directory[digits - 1] <= '9') --digits;
    // Letters only before the number (node3, temp12), or the number alone.
    size_t start = digits;
    while (start > 0 && ((directory[start - 1] >= 'a' && directory[start - 1] <= 'z') ||
                         (directory[start - 1] >= 'A' && directory[start - 1] <= 'Z')))
        --start;
    if (start > 0 && !separator(directory[start - 1])) return 0;
    return node_value(directory + digits, end - digits);
}

}  // namespace

int directory_node(const char* directory) {
    size_t end = std::strlen(directory);
    while (end > 0 && separator(directory[end - 1])) --end;
    if (const int node = name_node(directory, end)) return node;
    // A node directory nested in one named by the node's number (e/2/temp):
    // the nearest name above it that is a whole number.
    for (int up = 0; up < kNestedNodeLevels; ++up) {
        while (end > 0 && !separator(directory[end - 1])) --end;  // past this name
        while (end > 0 && separator(directory[end - 1])) --end;   // and its separator
        size_t start = end;
        while (start > 0 && !separator(directory[start - 1])) --start;
        if (start == end) break;
        bool whole = true;
        for (size_t i = start; i < end; ++i) whole = whole && directory[i] >= '0' && directory[i] <= '9';
        if (whole) return node_value(directory + start, end - start);
    }
    return 0;
}

int choose_node(int program_node, int dropfile_node, int directory_node) {
    if (program_node >= 1) return program_node;
    if (dropfile_node >= 1) return dropfile_node;
    if (directory_node >= 1) return directory_node;
    return 1;
}

void reset_nodedir_state() {
    if (dir_fd >= 0) ::close(dir_fd);
    dir_fd = -1;
    named[0] = '\0';
    ipath[0] = '\0';
    node_number = 1;
}

}  // namespace lintel
