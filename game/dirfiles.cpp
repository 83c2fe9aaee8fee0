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
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dirfiles {

namespace {

bool fail(Failure& why, const char* what, int error) {
    why.what = what;
    why.error = error;
    return false;
}

// Flushed, or on a file system that cannot flush (then as safe as it gets).
bool flushed_to_disk(int fd) {
    if (::fsync(fd) == 0) return true;
    return errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}

// The directory a name lives in ("." for a plain name); a path of any
// length the system takes (an out box named in full, say).
void directory_of(const char* name, char (&dir)[PATH_MAX]) {
    std::strcpy(dir, ".");
    if (const char* slash = std::strrchr(name, '/')) {
        const std::size_t n = static_cast<std::size_t>(slash - name);
        if (n > 0 && n < sizeof dir) {
            std::memcpy(dir, name, n);
            dir[n] = '\0';
        } else if (n == 0) {
            std::strcpy(dir, "/");
        }
    }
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

void sync_directory_of(const char* name) {
    char dir[PATH_MAX];
    directory_of(name, dir);
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

Like like_of(const char* name) {
    Like like;
    struct stat st {};
    if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return like;
    like.known = true;
    like.uid = st.st_uid;
    like.gid = st.st_gid;
    like.mode = st.st_mode & 0777;
    return like;
}

void give_new_file(int fd, const char* name, const Like* like) {
    if (like && like->known) {
        (void)!::fchown(fd, like->uid, like->gid);
        ::fchmod(fd, like->mode & 0777);
        return;
    }
    char dir[PATH_MAX];
    directory_of(name, dir);
    struct stat st {};
    if (::stat(dir, &st) != 0) return;
    // Only root may give a file away; anyone may pick a group of their own.
    const uid_t owner = ::geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1);
    (void)!::fchown(fd, owner, st.st_gid);
    ::fchmod(fd, 0666 & ~current_umask());
}

bool make_directory(const char* name, Failure& why) {
    char parent[PATH_MAX];
    directory_of(name, parent);
    struct stat up {};
    if (::stat(parent, &up) != 0) return fail(why, "could not be examined", errno);
    if (::mkdir(name, 0700) == 0) {
        // Set on the directory itself while no one else can reach it yet.
        const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const uid_t owner = ::geteuid() == 0 ? up.st_uid : static_cast<uid_t>(-1);
            (void)!::fchown(fd, owner, up.st_gid);
            ::fchmod(fd, up.st_mode & 03777);  // never setuid; setgid and sticky as the parent has them
            ::close(fd);
        }
        sync_directory_of(name);
    } else if (errno != EEXIST) {
        return fail(why, "could not be made", errno);
    }
    struct stat st {};
    if (::lstat(name, &st) != 0) return fail(why, "could not be examined", errno);
    if (S_ISLNK(st.st_mode)) return fail(why, "a symlink stands under the name", 0);
    if (!S_ISDIR(st.st_mode)) return fail(why, "is not a directory", 0);
    return true;
}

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

bool replace(const char* name, const void* bytes, std::size_t size, bool must_exist, Failure& why, const Like* like) {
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
    if (exists) {
        (void)!::fchown(fd, old.st_uid, old.st_gid);  // a root run keeps the BBS user's file
        ::fchmod(fd, old.st_mode & 0777);
    } else {
        give_new_file(fd, name, like);
    }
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

bool append(const char* name, const void* bytes, std::size_t size, Failure& why, const Like* like) {
    // Made here (O_EXCL) or opened as it is: only a file made here is given away.
    bool made = true;
    int fd = open_regular(name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600, why);
    if (fd < 0 && why.error == EEXIST) {
        made = false;
        fd = open_regular(name, O_WRONLY | O_APPEND, 0, why);
    }
    if (fd < 0) return false;
    if (made) give_new_file(fd, name, like);
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    why = Failure{};
    if (!write_all(fd, bytes, size)) {
        fail(why, "could not be written", errno);
    } else if (!flushed_to_disk(fd)) {
        fail(why, "could not be flushed to disk", errno);
    }
    // Half a record is worse than none: a failed append is taken back.
    if (why.what[0] != '\0' && before >= 0) {
        if (made) ::unlink(name);
        else (void)!::ftruncate(fd, before);
    }
    if (::close(fd) != 0 && why.what[0] == '\0') fail(why, "could not be written", errno);
    return why.what[0] == '\0';
}

}  // namespace dirfiles
