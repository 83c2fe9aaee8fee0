// SPDX-License-Identifier: MIT
// Unix-domain socket helpers for the door's monitor socket and the monitor.
#include "monitor_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace lintel::monitor {

bool socket_address(const std::string& path, sockaddr_un& addr, int& dir_fd) {
    addr = {};
    addr.sun_family = AF_UNIX;
    dir_fd = -1;
    if (path.empty()) return false;
    if (path.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        return true;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    dir_fd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    const std::string shortened = "/proc/self/fd/" + std::to_string(dir_fd) + path.substr(slash);
    if (shortened.size() >= sizeof addr.sun_path) {
        close(dir_fd);
        dir_fd = -1;
        return false;
    }
    std::memcpy(addr.sun_path, shortened.c_str(), shortened.size() + 1);
    return true;
}

int connect_socket(const std::string& path) {
    sockaddr_un addr;
    int dir_fd;
    if (!socket_address(path, addr, dir_fd)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        fd = -1;
    }
    if (dir_fd >= 0) close(dir_fd);
    return fd;
}

namespace {

bool peer_uid(int fd, uid_t& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    uid = cred.uid;
    return true;
}

}  // namespace

bool peer_allowed(int fd) {
    uid_t uid = 0;
    return peer_uid(fd, uid) && (uid == geteuid() || uid == 0);
}

bool door_allowed(int fd) {
    uid_t uid = 0;
    return peer_uid(fd, uid) && (uid == geteuid() || geteuid() == 0);
}

}  // namespace lintel::monitor
