// SPDX-License-Identifier: MIT
// Unix-domain socket helpers shared by the door's monitor socket and the
// monitor program: addresses for long paths, connecting, and the check of
// who is at the other end.
#pragma once

#include <sys/un.h>

#include <string>

namespace lintel::monitor {

// An address for path. sun_path holds only 107 bytes, so a longer path goes
// through /proc/self/fd of its directory, opened into dir_fd (close it after
// bind or connect; -1 when not needed).
bool socket_address(const std::string& path, sockaddr_un& addr, int& dir_fd);

// A connected stream socket to path (close-on-exec, blocking), or -1.
int connect_socket(const std::string& path);

// The door's check of a monitor: the process at the other end runs as our
// user or as root.
bool peer_allowed(int fd);

// The monitor's check of a door: it runs as our user, or we are root (root
// may watch every door, whoever runs it).
bool door_allowed(int fd);

}  // namespace lintel::monitor
