// SPDX-License-Identifier: MIT
// The sysop monitor program: finds the doors running under the node
// directories it is given, lists them, and attaches to one to show its
// local screen live and type its local keys.
#pragma once

#include <string>
#include <vector>

namespace lintel::monitor {

// A door that answered on its socket.
struct RunningDoor {
    std::string socket;  // path of its socket
    std::string hello;   // what it says about itself
    int node;            // its node number (0 when it gave none)
};

// The doors answering at these paths: sockets, node directories, or
// directories whose subdirectories are node directories. Sorted by node.
std::vector<RunningDoor> find_doors(const std::vector<std::string>& paths);

// The program's entry; returns its exit code.
int monitor_main(int argc, char** argv);

}  // namespace lintel::monitor
