// SPDX-License-Identifier: MIT
// Files of a shared directory, found without regard to case and written
// without following symlinks (see dirfiles.h).
#include "dirfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dirfiles {

namespace {

bool fail(Failure& why, const char* what, int error) {
    why.what = what;
    why.error = error;
    return false;
}

bool write_all(int fd, const void* bytes, std::size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Flushed, or on a file system that cannot flush (then as safe as it gets).
bool flushed_to_disk(int fd) {
    if (::fsync(fd) == 0) return true;
    return errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}

// The directory a name lives in, opened to flush a rename to disk.
void sync_directory_of(const char* name) {
    char dir[sizeof(Name::text)] = ".";
    if (const char* slash = std::strrchr(name, '/')) {
        const std::size_t n = static_cast<std::size_t>(slash - name);
        if (n > 0 && n < sizeof dir) {
            std::memcpy(dir, name, n);
            dir[n] = '\0';
        } else if (n == 0) {
            std::strcpy(dir, "/");
        }
    }
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

mode_t current_umask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Opens name without following a symlink and without blocking on a FIFO;
// only a regular file is kept, and for writing only one with no other
// hard link (a link planted to someone else's file would be written too).
int open_regular(const char* name, int flags, mode_t mode, Failure& why) {
    const int fd = ::open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) return fail(why, "a symlink stands under the name", error), -1;
        return fail(why, "could not be opened", error), -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(why, "is not a regular file", 0), -1;
    }
    if ((flags & O_ACCMODE) != O_RDONLY && st.st_nlink > 1) {
        ::close(fd);
        return fail(why, "has another hard link", 0), -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

Name find(const char* name) {
    Name found{};
    std::snprintf(found.text, sizeof found.text, "%s", name);
    struct stat st {};
    if (::lstat(name, &st) == 0 || std::strchr(name, '/')) return found;
    DIR* dir = ::opendir(".");
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name) == 0) {
            std::snprintf(found.text, sizeof found.text, "%s", entry->d_name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::FILE* open_for_reading(const char* name, Failure& why) {
    const int fd = open_regular(name, O_RDONLY, 0, why);
    if (fd < 0) return nullptr;
    std::FILE* in = ::fdopen(fd, "rb");
    if (!in) {
        fail(why, "could not be opened", errno);
        ::close(fd);
    }
    return in;
}

bool replace(const char* name, const void* bytes, std::size_t size, bool must_exist, Failure& why) {
    struct stat old {};
    const bool exists = ::lstat(name, &old) == 0;
    if (!exists && errno != ENOENT) return fail(why, "could not be examined", errno);
    if (!exists && must_exist) return fail(why, "is missing", ENOENT);
    if (exists && S_ISLNK(old.st_mode)) return fail(why, "a symlink stands under the name", 0);
    if (exists && !S_ISREG(old.st_mode)) return fail(why, "is not a regular file", 0);

    // A name of its own each time, made with O_EXCL: nothing planted under a
    // temporary name can be followed or truncated.
    char temp[sizeof(Name::text) + 16];
    const char* slash = std::strrchr(name, '/');
    const char* dot = std::strrchr(name, '.');
    const int stem =
        dot && (!slash || dot > slash) ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
    if (std::snprintf(temp, sizeof temp, "%.*s.XXXXXX.TMP", stem, name) >= static_cast<int>(sizeof temp))
        return fail(why, "has too long a name", ENAMETOOLONG);
    const int fd = ::mkostemps(temp, 4, O_CLOEXEC);
    if (fd < 0) return fail(why, "could not get a temporary file", errno);

    // Only the permission bits carry over: never setuid, setgid or sticky.
    const mode_t mode = exists ? (old.st_mode & 0777) : (0666 & ~current_umask());
    if (exists) (void)!::fchown(fd, old.st_uid, old.st_gid);  // a root run keeps the BBS user's file
    ::fchmod(fd, mode);
    if (!write_all(fd, bytes, size)) {
        fail(why, "could not be written", errno);
    } else if (!flushed_to_disk(fd)) {
        fail(why, "could not be flushed to disk", errno);
    } else {
        why = Failure{};
    }
    if (::close(fd) != 0 && why.what[0] == '\0') fail(why, "could not be written", errno);
    if (why.what[0] == '\0' && ::rename(temp, name) != 0) fail(why, "could not be renamed into place", errno);
    if (why.what[0] != '\0') {
        ::unlink(temp);
        return false;
    }
    sync_directory_of(name);
    return true;
}

bool append(const char* name, const void* bytes, std::size_t size, Failure& why) {
    const int fd = open_regular(name, O_WRONLY | O_CREAT | O_APPEND, 0666, why);
    if (fd < 0) return false;
    why = Failure{};
    if (!write_all(fd, bytes, size)) {
        fail(why, "could not be written", errno);
    } else if (!flushed_to_disk(fd)) {
        fail(why, "could not be flushed to disk", errno);
    }
    if (::close(fd) != 0 && why.what[0] == '\0') fail(why, "could not be written", errno);
    return why.what[0] == '\0';
}

}  // namespace dirfiles
