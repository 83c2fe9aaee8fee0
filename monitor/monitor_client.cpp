// SPDX-License-Identifier: MIT
// The sysop monitor program. It never changes a call by itself: it only
// shows what the door sends and passes on the sysop's keys, which the door
// takes as keys of its own local keyboard. Ctrl-] detaches.
#include "monitor_client.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console.h"
#include "monitor_protocol.h"
#include "monitor_socket.h"
#include "textscreen.h"

namespace lintel::monitor {
namespace {

// Finds running doors by connecting to their sockets, then relays one door's screen and keys until
// either side stops. Control runs from monitor_main through find_doors, where probe takes each
// door's hello on a short-lived connection, to attach, which opens a new connection and sends
// kAttach. There one loop sends terminal keys out as kKey messages and applies incoming frames to
// the shared txt::screen(), which present draws at the top of the next pass. Once the console
// exists, it must be shut down before anything is printed.
constexpr uint16_t kDetachKey = 0x1B1D;  // Ctrl-]
// Bounds the wait for a hello, so a silent door delays the list by about two seconds instead of
// blocking it.
constexpr int kHelloWaitMs = 2000;

enum class Answer { message, closed, silent };

// Read until a whole message is in: closed when the door hung up on us
// (it refuses those it does not know), silent when the time ran out.
Answer read_message(int fd, std::string& buffer, Message& msg, int timeout_ms) {
    for (;;) {
        // Parsing comes before polling, so a message completed by the last chunk returns at once.
        // The used bytes stay in buffer, so a second call with it would find the same message
        // again.
        if (next_message(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(), msg) > 0)
            return Answer::message;
        pollfd p{fd, POLLIN, 0};
        // The timeout starts afresh for each chunk: it limits the silence between chunks, not the
        // whole read.
        if (poll(&p, 1, timeout_ms) <= 0) return Answer::silent;
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return Answer::closed;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Connect to one socket and take its hello; false when nobody answers.
bool probe(const std::string& path, RunningDoor& door) {
    int fd = connect_socket(path);
    if (fd < 0) return false;
    if (!door_allowed(fd)) {
        close(fd);
        return false;
    }
    std::string buffer;
    Message msg{};
    door.socket = path;
    door.hello.clear();
    // A door busy elsewhere (a shell) answers late: list it all the same.
    const Answer answer = read_message(fd, buffer, msg, kHelloWaitMs);
    close(fd);
    // Only a hang-up rules the door out. Silence leaves the hello empty, so the door is listed as
    // not answering, under node 0.
    if (answer == Answer::closed) return false;
    if (answer == Answer::message && msg.type == kHello)
        door.hello.assign(reinterpret_cast<const char*>(msg.payload), msg.length);
    door.node = std::atoi(hello_field(door.hello, "node").c_str());
    return true;
}

// stat follows symbolic links, so a link to a socket counts; a missing path gives false.
bool is_socket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tests the file type first so that ordinary files are never connected to. A path given twice is
// probed once, which also keeps monitor_main's count of doors right when it decides whether to
// ask.
void add_if_running(const std::string& path, std::vector<RunningDoor>& doors) {
    if (!is_socket(path)) return;
    for (const auto& d : doors)
        if (d.socket == path) return;
    RunningDoor door;
    if (probe(path, door)) doors.push_back(door);
}

std::string describe(const RunningDoor& d) {
    std::string caller = hello_field(d.hello, "caller");
    std::string minutes = hello_field(d.hello, "minutes");
    char line[256];
    // Caller names are padded or cut to 26 characters to keep the columns straight. The temporary
    // string holding the minutes lives until snprintf returns, so its c_str() is valid here.
    std::snprintf(line, sizeof line, "%4d  %-26.26s %9s  %s", d.node,
                  caller.empty() ? "(not answering)" : caller.c_str(),
                  minutes.empty() ? "" : (minutes + " min").c_str(), d.socket.c_str());
    return line;
}

void print_list(const std::vector<RunningDoor>& doors) {
    // The heading's spacing follows the widths 4, 26 and 9 in describe; change them together.
    std::printf("NODE  CALLER                     TIME LEFT  SOCKET\n");
    for (const auto& d : doors) std::printf("%s\n", describe(d).c_str());
}

// Send one message whole (the socket blocks: a monitor may wait on its door).
bool send_message(int fd, uint8_t type, const void* payload, size_t length) {
    uint8_t buf[16];
    size_t n = put_message(buf, sizeof buf, type, payload, length);
    size_t done = 0;
    while (done < n) {
        // A send may take only part of the message, so done marks where the next one resumes.
        // MSG_NOSIGNAL turns a vanished door into an error return; a SIGPIPE would kill the
        // program before the console is shut down.
        ssize_t w = send(fd, buf + done, n - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// The monitor's own line: the node, the caller, whose keys count, and how
// many of ours the door refused for want of room (typed far ahead of it).
void set_footer(SysopConsole& console, const RunningDoor& door, bool typist, uint64_t refused) {
    char text[256];  // the console keeps what fits
    std::string caller = hello_field(door.hello, "caller");
    char role[64];
    // A refusal count takes the place of the role text, and as attach only adds to the count, it
    // stays up for the rest of the session. The caller's name is then cut at 16 characters instead
    // of 24 to make room.
    if (refused)
        std::snprintf(role, sizeof role, "| %llu key%s refused: the door was busy |",
                      static_cast<unsigned long long>(refused), refused == 1 ? "" : "s");
    else
        std::snprintf(role, sizeof role, "%s",
                      typist ? "| your keys go to the door |" : "| watching: another monitor types |");
    std::snprintf(text, sizeof text, " Node %d  %-.*s  %s  Ctrl-] detaches", door.node, refused ? 16 : 24,
                  caller.c_str(), role);
    console.set_footer(text);
}

// Watch and type until the sysop detaches or the door ends.
int attach(const RunningDoor& door) {
    int fd = connect_socket(door.socket);
    if (fd < 0 || !door_allowed(fd)) {
        std::fprintf(stderr, "lintel-monitor: the door at %s is no longer there.\n", door.socket.c_str());
        if (fd >= 0) close(fd);
        return 1;
    }
    // Made only after the door has been reached, so the earlier error goes to an ordinary
    // terminal.
    std::unique_ptr<SysopConsole> console = make_terminal_console();
    if (!console) {
        std::fprintf(stderr, "lintel-monitor: attaching needs a terminal (standard input and output).\n");
        close(fd);
        return 1;
    }
    if (!send_message(fd, kAttach, nullptr, 0)) {
        console->shutdown();
        close(fd);
        std::fprintf(stderr, "lintel-monitor: the door closed the connection.\n");
        return 1;
    }
    txt::reset();
    bool typist = false;
    uint64_t refused = 0;
    set_footer(*console, door, typist, refused);
    // Must be larger than the largest message: with no room left, recv would be asked for zero
    // bytes and its 0 would read as the door's end.
    std::vector<uint8_t> in(256 * 1024);
    size_t in_len = 0;
    bool ended = false;
    bool detached = false;
    while (!ended && !detached) {
        console->present(txt::screen());
        pollfd fds[2] = {{fd, POLLIN, 0}, {console->wait_fd(), POLLIN, 0}};
        // A negative wait_fd leaves only the socket to wait on. The result can be ignored because
        // revents starts at 0, so an interrupted poll just goes round again.
        poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);  // a resize interrupts it and is drawn in key_waiting
        while (!detached && console->key_waiting()) {
            uint16_t key = console->read_key();
            if (key == kDetachKey) {
                detached = true;
            } else {
                // Low byte first: F1, BIOS code 0x3B00, goes out as 00 3B.
                uint8_t bytes[2] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
                if (!send_message(fd, kKey, bytes, 2)) ended = true;
            }
        }
        if (console->lost()) detached = true;
        // Tests every event bit, not just POLLIN, so a hang-up or error also reaches recv, which
        // tells how the connection stands.
        if (fds[0].revents == 0) continue;
        ssize_t n = recv(fd, in.data() + in_len, in.size() - in_len, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            ended = true;
            continue;
        }
        if (n < 0) continue;
        in_len += static_cast<size_t>(n);
        size_t offset = 0;
        Message msg{};
        // One recv may bring several messages, so all the complete ones are handled before the
        // next redraw.
        while (size_t used = next_message(in.data() + offset, in_len - offset, msg)) {
            offset += used;
            switch (msg.type) {
            case kFrame: apply_frame(msg.payload, msg.length, txt::screen()); break;
            case kBell: console->bell(); break;
            case kRole:
                typist = msg.length == 1 && msg.payload[0] == 1;
                set_footer(*console, door, typist, refused);
                break;
            case kRefused:
                if (msg.length == 4) {
                    // Four bytes, lowest first, added to the running total: 02 01 00 00 adds 2 +
                    // 256 = 258. The cast on the last byte keeps its shift out of the sign bit of
                    // an int.
                    refused += static_cast<uint32_t>(msg.payload[0] | msg.payload[1] << 8 | msg.payload[2] << 16 |
                                                     static_cast<uint32_t>(msg.payload[3]) << 24);
                    set_footer(*console, door, typist, refused);
                }
                break;
            // A hello lands here too and is skipped; the footer uses the one probe took.
            default: break;
            }
        }
        // Moves an unfinished message to the front for the next recv to complete. With 100 bytes
        // held and 90 used, the last 10 move down and in_len becomes 10.
        std::memmove(in.data(), in.data() + offset, in_len - offset);
        in_len -= offset;
    }
    console->shutdown();
    close(fd);
    if (ended) {
        std::printf("The door on node %d has ended.\n", door.node);
    } else {
        std::printf("Detached from node %d; the call goes on.\n", door.node);
    }
    return 0;
}

void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: lintel-monitor [--list] [--node N] DIRECTORY|SOCKET...\n"
                 "\n"
                 "Watches a door running on a node and types on its sysop keyboard.\n"
                 "Give node directories (where each door keeps its %s socket) or a\n"
                 "directory holding them. With one door running it attaches at once;\n"
                 "with several it lists them and asks which (or give --node N).\n"
                 "\n"
                 "It sees the doors its own user runs; run by root, every door.\n"
                 "\n"
                 "  --list     list the running doors (node, caller, time left) and exit\n"
                 "  --node N   attach to the door on node N\n"
                 "  --version  show the version\n"
                 "\n"
                 "Attached, every key goes to the door as a local key: F1-F10 status pages,\n"
                 "Alt-C chat, Alt-H hang up, Alt-L lock out, Up/Down time, Alt-K caller's\n"
                 "keyboard, Alt-D drop to BBS (Alt-J, the shell, only where the door has a\n"
                 "terminal of its own). Ctrl-] detaches; the call goes on.\n",
                 kSocketName);
}

}  // namespace

std::vector<RunningDoor> find_doors(const std::vector<std::string>& paths) {
    std::vector<RunningDoor> doors;
    for (const auto& path : paths) {
        if (is_socket(path)) {
            add_if_running(path, doors);
            continue;
        }
        if (!is_directory(path)) continue;
        // The path may itself be a node directory, so its own socket is tried before those one
        // level down.
        add_if_running(path + "/" + kSocketName, doors);
        DIR* dir = opendir(path.c_str());
        if (!dir) continue;
        std::vector<std::string> subdirs;
        while (dirent* e = readdir(dir)) {
            // Skips hidden entries and also "." and "..", which would lead back to this directory
            // or up to its parent.
            if (e->d_name[0] == '.') continue;
            std::string sub = path + "/" + e->d_name;
            if (is_directory(sub)) subdirs.push_back(sub);
        }
        closedir(dir);
        // readdir gives no fixed order. Sorting by name, with the stable sort below, gives doors
        // sharing a node number a repeatable order.
        std::sort(subdirs.begin(), subdirs.end());
        for (const auto& sub : subdirs) add_if_running(sub + "/" + kSocketName, doors);
    }
    std::stable_sort(doors.begin(), doors.end(),
                     [](const RunningDoor& a, const RunningDoor& b) { return a.node < b.node; });
    return doors;
}

int monitor_main(int argc, char** argv) {
    bool list_only = false;
    // -1 means no filter, so --node 0 still selects doors that gave no number.
    int node = -1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--list" || arg == "-l") {
            list_only = true;
        } else if ((arg == "--node" || arg == "-n") && i + 1 < argc) {
            // Takes the next argument as the value. A --node at the very end has none and falls
            // through to the usage error, exit code 2.
            node = std::atoi(argv[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            usage(stderr);
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) paths.push_back(".");

    std::vector<RunningDoor> doors = find_doors(paths);
    if (node >= 0) {
        doors.erase(std::remove_if(doors.begin(), doors.end(), [&](const RunningDoor& d) { return d.node != node; }),
                    doors.end());
    }
    if (doors.empty()) {
        std::fprintf(stderr, "lintel-monitor: no running door found%s.\n", node >= 0 ? " on that node" : "");
        return 1;
    }
    if (list_only) {
        print_list(doors);
        return 0;
    }
    if (doors.size() == 1) return attach(doors[0]);

    print_list(doors);
    std::printf("Attach to which node? ");
    // The prompt has no newline, so it could otherwise sit in the buffer while fgets waits.
    std::fflush(stdout);
    char answer[32];
    if (!std::fgets(answer, sizeof answer, stdin)) return 1;
    const int chosen = std::atoi(answer);
    for (const auto& d : doors)
        if (d.node == chosen) return attach(d);
    std::fprintf(stderr, "lintel-monitor: no door on node %d.\n", chosen);
    return 1;
}

}  // namespace lintel::monitor
