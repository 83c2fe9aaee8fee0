// SPDX-License-Identifier: MIT
// A fake BBS running the real gorvex the ways today's Linux BBS packages do:
// the caller on stdio on a pty (and the BBS hanging up or signalling), a raw
// telnet socket handed over in DOOR32.SYS with Debian's telnet client as the
// caller, and a UTF-8 caller's terminal in a tmux pane.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pty_util.h"
#include "test_util.h"
#include "tmux_pane.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testutil::exit_code;
using testutil::listen_loopback;
using testutil::read_for;
using testutil::read_until;
using testutil::settle;
using testutil::wait_exit;
using testutil::write_all;

const char kInstructions[] = "Do You Need Instructions?";

// The game's directory (its files, GORVEX.CFG) with the node directory
// node1 that the BBS writes the drop file into.
struct GameDir {
    std::string path = testutil::make_temp_dir();
    GameDir() {
        fs::create_directories(path + "/node1");
        fs::copy_file(std::string(SOURCE_DIR) + "/sample/GORVEX.CFG", path + "/GORVEX.CFG");
    }
    ~GameDir() { fs::remove_all(path); }
    std::string node(const std::string& name) const { return path + "/node1/" + name; }
    bool has(const std::string& name) const { return fs::exists(path + "/" + name); }
};

// In a child, just before exec: the settings of the serial layer are the
// test's to choose, never inherited from whoever runs the suite.
void clear_line_settings() {
    for (const char* name : {"LINTEL_LINE", "LINTEL_TELNET", "LINTEL_UTF8", "LINTEL_KEEP_SPEED", "LINTEL_IGNORE_DCD"})
        unsetenv(name);
}

[[noreturn]] void exec_gorvex(const GameDir& dir) {
    clear_line_settings();
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    execl(GORVEX_BINARY, "gorvex", "node1", static_cast<char*>(nullptr));
    _exit(127);
}

// gorvex with the caller on stdio on a pty, as a BBS runs a native door.
pid_t start_on_pty(const GameDir& dir, int& master) {
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) exec_gorvex(dir);
    return pid;
}

std::string fixture_door_sys() { return testutil::read_file(testutil::fixture("dropfiles/enigma-node1/DOOR.SYS")); }

// The BBS's DOOR.SYS, stamped long ago so that writing it back shows.
void put_door_sys(const GameDir& dir) {
    testutil::write_file(dir.node("DOOR.SYS"), fixture_door_sys());
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, dir.node("DOOR.SYS").c_str(), times, 0);
}

// What ln_exit leaves behind for the BBS and the game: the drop file
// written back (as it was, after a short call), the score table and the
// day of the session saved. A call that lasted a minute or more has that
// much less time left (line 19), and its seconds on line 18 with it, the
// two lines that then change.
void expect_files_written(const GameDir& dir, int minutes_charged = 0) {
    std::string expected = fixture_door_sys();
    if (minutes_charged) {
        const std::string left = "\r\n15360\r\n256\r\n";
        const size_t at = expected.find(left);
        ASSERT_NE(at, std::string::npos);
        const int minutes = 256 - minutes_charged;
        expected.replace(at, left.size(),
                         "\r\n" + std::to_string(minutes * 60) + "\r\n" + std::to_string(minutes) + "\r\n");
    }
    std::string door_sys = testutil::read_file(dir.node("DOOR.SYS"));
    EXPECT_EQ(door_sys, expected);
    struct stat st {};
    ASSERT_EQ(stat(dir.node("DOOR.SYS").c_str(), &st), 0);
    EXPECT_NE(st.st_mtim.tv_sec, 1000000000) << "DOOR.SYS was not written back";
    EXPECT_TRUE(dir.has("GORVEX2.DAT"));
    EXPECT_TRUE(dir.has("GORDATE2.DAT"));
}

// (a) The BBS side of the pty closes (the caller dropped): carrier lost.
TEST(FakeBbs, StdioCallerHangsUpLevelOneWithinASecond) {
    GameDir dir;
    put_door_sys(dir);
    int master = -1;
    pid_t pid = start_on_pty(dir, master);
    ASSERT_GT(pid, 0);
    std::string screen = read_until(master, kInstructions, 10000);
    ASSERT_NE(screen.find(kInstructions), std::string::npos) << "no first prompt: " << screen.substr(0, 400);

    auto closed = Clock::now();
    close(master);
    int status = 0;
    ASSERT_TRUE(wait_exit(pid, 5000, status)) << "gorvex did not end after the hang-up";
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
    EXPECT_EQ(exit_code(status), 1);
    EXPECT_LE(took, 1000) << "ended " << took << " ms after the hang-up";
    expect_files_written(dir);
}

// (c) A BBS stopping the node: SIGHUP (or SIGTERM), then the other, then
// SIGKILL, 5 s apart. The door must be gone, with its files, before SIGKILL.
TEST(FakeBbs, HangupSignalsEndTheCallBeforeSigkill) {
    for (int first : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(first == SIGHUP ? "SIGHUP first" : "SIGTERM first");
        GameDir dir;
        put_door_sys(dir);
        int master = -1;
        pid_t pid = start_on_pty(dir, master);
        ASSERT_GT(pid, 0);
        ASSERT_NE(read_until(master, kInstructions, 10000).find(kInstructions), std::string::npos);

        int status = 0;
        bool ended = false;
        bool needed_kill = false;
        const int sequence[] = {first, first == SIGHUP ? SIGTERM : SIGHUP};
        for (int sig : sequence) {
            kill(pid, sig);
            // Keep reading, as the BBS would, so output never blocks the door.
            ended = testutil::wait_until(
                [&] {
                    read_for(master, 20);
                    return waitpid(pid, &status, WNOHANG) == pid;
                },
                5000);
            if (ended) break;
        }
        if (!ended) {
            needed_kill = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(master);
        EXPECT_FALSE(needed_kill) << "gorvex ignored SIGHUP and SIGTERM";
        EXPECT_EQ(exit_code(status), 1);
        expect_files_written(dir);
    }
}

// Context switches of a process so far (voluntary and not): its wakeups.
long context_switches(pid_t pid) {
    const std::string status = testutil::read_file("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    for (const char* field : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        const size_t at = status.find(field);
        if (at == std::string::npos) return -1;
        total += std::strtol(status.c_str() + at + std::strlen(field), nullptr, 10);
    }
    return total;
}

// (d) A door waiting for a key sleeps until something is due: over 20 s at
// its first prompt it wakes about once a second at most (the time limit's
// minute and one status refresh are all there is to do), where a door that
// polled each tick would wake 18 times a second.
TEST(FakeBbs, AnIdleDoorHardlyWakes) {
    GameDir dir;
    testutil::write_file(dir.node("DOOR.SYS"), fixture_door_sys());
    int master = -1;
    pid_t pid = start_on_pty(dir, master);
    ASSERT_GT(pid, 0);
    ASSERT_NE(read_until(master, kInstructions, 10000).find(kInstructions), std::string::npos);
    read_for(master, 500);  // the rest of the screen
    const long before = context_switches(pid);
    if (before < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
        GTEST_SKIP() << "no /proc view of the door";
    }
    read_for(master, 20000);
    const long woke = context_switches(pid) - before;
    kill(pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(testutil::wait_until(
        [&] {
            read_for(master, 20);
            return waitpid(pid, &status, WNOHANG) == pid;
        },
        5000));
    close(master);
    EXPECT_LE(woke, 25) << "woke " << woke << " times in 20 s of waiting for a key";
    EXPECT_EQ(exit_code(status), 1);
}

// (e) A caller who stops reading (a frozen terminal, a dead connection the
// BBS has not noticed): the door never blocks in a write. Once the pty has
// taken all it holds and nothing more leaves for the stall time (a minute),
// the call ends as carrier lost, with every file written.
TEST(FakeBbs, ACallerWhoStopsReadingIsLetGoAfterTheStallTime) {
    GameDir dir;
    testutil::write_file(dir.node("DOOR.SYS"), fixture_door_sys());
    int master = -1;
    pid_t pid = start_on_pty(dir, master);
    ASSERT_GT(pid, 0);
    ASSERT_NE(read_until(master, kInstructions, 10000).find(kInstructions), std::string::npos);
    write_all(master, "n");
    ASSERT_NE(read_until(master, "Your Move", 10000).find("Your Move"), std::string::npos);
    // From here on the caller only types: each key not a move redraws the
    // prompt, until the pty's buffer is full and the door's output waits.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const auto typing_ends = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < typing_ends) {
        if (write(master, "x", 1) < 0 && errno != EAGAIN) break;
        usleep(500);
    }
    const auto stopped = Clock::now();
    int status = 0;
    const bool ended = wait_exit(pid, 80000, status);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - stopped).count();
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(ended) << "the door still waits on a caller who reads nothing, " << took << " s on";
    EXPECT_LE(took, 75);
    EXPECT_EQ(exit_code(status), 1);
    expect_files_written(dir, 1);  // the stall time is over a minute of the call
}

bool have_program(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// (b) A real telnet client on the fake BBS's port; the BBS hands the
// accepted socket to gorvex through DOOR32.SYS. The door must negotiate
// character-at-a-time itself (or the client would send nothing until
// Enter), keep the negotiation out of the game, double 0xFF (here inside
// the caller's name), and play the session to its normal end.
TEST(FakeBbs, TelnetClientPlaysThroughAHandedOverSocket) {
    if (!have_program("telnet")) GTEST_SKIP() << "telnet is not installed (.ci/run installs it)";
    GameDir dir;
    int port = 0;
    int listener = listen_loopback(port);
    ASSERT_GE(listener, 0);

    int client = -1;
    pid_t telnet = forkpty(&client, nullptr, nullptr, nullptr);
    ASSERT_GE(telnet, 0);
    if (telnet == 0) {
        execlp("telnet", "telnet", "-8", "-E", "127.0.0.1", std::to_string(port).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(client, F_SETFD, FD_CLOEXEC);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the telnet client never connected";
    int caller = accept(listener, nullptr, nullptr);  // inherited by the door: no CLOEXEC
    ASSERT_GE(caller, 0);

    // The caller's name carries a 0xFF (CP437's no-break space).
    const std::string name =
        "Jo\xff"
        "Bloggs";
    testutil::write_file(dir.node("DOOR32.SYS"), "2\r\n" + std::to_string(caller) +
                                                     "\r\n38400\r\nFake BBS 1.0\r\n7\r\n" + name + "\r\n" + name +
                                                     "\r\n30\r\n60\r\n1\r\n1\r\n");
    pid_t door = fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
        // No terminal for the sysop here: the console stays headless.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        exec_gorvex(dir);
    }
    close(caller);
    close(listener);

    std::string seen = read_until(client, kInstructions, 10000);
    ASSERT_NE(seen.find(kInstructions), std::string::npos) << "no first prompt through telnet: " << seen.substr(0, 400);
    // The client's answers to our negotiation have arrived by now; none of
    // them may have reached the game as keys (it would have moved on).
    EXPECT_EQ(settle(client, 500, 800), "");

    write_all(client, "n");
    seen = settle(client);
    size_t at = seen.find("Jo\xff");
    ASSERT_NE(at, std::string::npos) << "the caller's name lost its 0xFF on the way";
    EXPECT_TRUE(at + 3 < seen.size() && (seen[at + 3] == 'B' || seen[at + 3] == 'b')) << seen.substr(at, 12);

    // Play to the end. Single keys: the client must be in character mode.
    int status = 0;
    bool ended = false;
    const std::string transcript = testutil::play_to_the_end(client, door, seen, ended, status);
    EXPECT_TRUE(ended) << "the session did not end; last screen: " << seen.substr(0, 400);
    EXPECT_EQ(exit_code(status), 10);
    EXPECT_TRUE(dir.has("GORVEX2.DAT"));
    EXPECT_NE(transcript.find("Connection closed"), std::string::npos) << "the client did not see the connection end";
    close(client);
    kill(telnet, SIGKILL);
    waitpid(telnet, nullptr, 0);
}

// A UTF-8 caller whose BBS does not translate: with LINTEL_UTF8=1 the
// board's CP437 box characters reach a UTF-8 terminal (a tmux pane) as the
// right glyphs.
TEST(FakeBbs, Utf8CallerSeesTheBoxCharacters) {
    if (!have_program("tmux")) GTEST_SKIP() << "tmux is not installed (.ci/run installs it)";
    GameDir dir;
    testutil::write_file(dir.node("DOOR.SYS"), fixture_door_sys());
    setenv("LANG", "C.UTF-8", 1);
    const std::string command =
        "env -u LINTEL_LINE -u LINTEL_TELNET LINTEL_UTF8=1 " + std::string(GORVEX_BINARY) + " node1";
    testutil::TmuxPane pane("utf8", dir.path, command);

    bool prompt = pane.wait_for(kInstructions);
    std::string title = pane.capture();
    pane.keys("n");
    bool board = pane.wait_for("Your Move");
    std::string play = pane.capture();

    ASSERT_TRUE(prompt) << title;
    // The title's banner letters, then the board's grid.
    EXPECT_NE(title.find("╔═══╗"), std::string::npos) << title;
    EXPECT_NE(title.find("╚═══╝"), std::string::npos) << title;
    ASSERT_TRUE(board) << play;
    EXPECT_NE(play.find("─┼─"), std::string::npos) << play;
    EXPECT_NE(play.find("│"), std::string::npos) << play;
}

}  // namespace

// A BBS that runs stdio doors on a pty but still writes door32.sys naming
// the caller's socket, left open in the door (with door.sys beside it, and
// door32.sys the newer): the door talks on the pty only, never the socket.
TEST(FakeBbs, StdioDoorOnAPtyLeavesTheNamedSocketAlone) {
    GameDir dir;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const int kept = fcntl(sv[0], F_DUPFD, 10);  // the door inherits this one
    ASSERT_GE(kept, 0);
    close(sv[0]);
    testutil::write_file(dir.node("door.sys"), fixture_door_sys());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later time stamp for door32.sys
    testutil::write_file(dir.node("door32.sys"),
                         "2\r\n" + std::to_string(kept) +
                             "\r\n38400\r\nFake BBS 1.0\r\n7\r\nJo Bloggs\r\nJo Bloggs\r\n30\r\n"
                             "60\r\n1\r\n1\r\n");
    int master = -1;
    pid_t pid = start_on_pty(dir, master);
    ASSERT_GT(pid, 0);
    close(kept);

    std::string screen = read_until(master, kInstructions, 10000);
    EXPECT_NE(screen.find(kInstructions), std::string::npos) << "no first prompt on the pty: " << screen.substr(0, 400);
    write_all(master, "n");
    screen = read_until(master, "Your Move", 10000);
    EXPECT_NE(screen.find("Your Move"), std::string::npos) << "no board on the pty: " << screen.substr(0, 400);
    EXPECT_EQ(read_for(sv[1], 300), "") << "the door wrote to the socket";

    close(master);
    int status = 0;
    ASSERT_TRUE(wait_exit(pid, 5000, status));
    EXPECT_EQ(exit_code(status), 1);
    close(sv[1]);
}

// A failed start: the caller's text and level 0 as ever, and the reason with
// the directory and the command line on standard error.
TEST(FakeBbs, FailedStartTellsStandardErrorWhy) {
    GameDir dir;  // node1 holds no drop file
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        exec_gorvex(dir);
    }
    close(err[1]);
    std::string text = read_until(err[0], "\n", 10000);
    close(err[0]);
    int status = 0;
    ASSERT_TRUE(wait_exit(pid, 5000, status));
    EXPECT_EQ(exit_code(status), 0);
    EXPECT_NE(text.find("Door information file missing."), std::string::npos) << text;
    EXPECT_NE(text.find("\"node1"), std::string::npos) << "no directory: " << text;
    EXPECT_NE(text.find("\"gorvex\" \"node1\""), std::string::npos) << "no command line: " << text;
}

// A socket door whose standard input is a terminal it merely inherited (a
// BBS running in the foreground of the sysop's terminal): the socket named
// in DOOR32.SYS is still the line, and the terminal is the sysop's screen.
TEST(FakeBbs, SocketDoorWithAnInheritedTerminalStaysOnTheSocket) {
    GameDir dir;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const int kept = fcntl(sv[0], F_DUPFD, 10);
    ASSERT_GE(kept, 0);
    close(sv[0]);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    testutil::write_file(dir.node("DOOR32.SYS"),
                         "2\r\n" + std::to_string(kept) +
                             "\r\n38400\r\nFake BBS 1.0\r\n7\r\nJo Bloggs\r\nJo Bloggs\r\n30\r\n"
                             "60\r\n1\r\n1\r\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The terminal on 0-2 without being this process's controlling one.
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        exec_gorvex(dir);
    }
    close(slave);
    close(kept);
    std::string seen = read_until(sv[1], kInstructions, 10000);
    EXPECT_NE(seen.find(kInstructions), std::string::npos) << "no first prompt on the socket: " << seen.substr(0, 400);
    EXPECT_NE(seen.find("\xff\xfb\x01"), std::string::npos) << "no telnet on the socket";
    EXPECT_NE(read_until(master, "Jo Bloggs", 5000).find("Jo Bloggs"), std::string::npos) << "no sysop status line";
    close(sv[1]);
    int status = 0;
    ASSERT_TRUE(wait_exit(pid, 5000, status));
    EXPECT_EQ(exit_code(status), 1);
    close(master);
}

// A BBS that waits on a port of its own for the door to connect back (and
// writes DOOR32.SYS with handle -1): with --line connect:PORT the door
// connects, speaks telnet there and plays; the BBS closing ends the call.
TEST(FakeBbs, ConnectBackToTheBbsPort) {
    GameDir dir;
    int port = 0;
    int listener = listen_loopback(port);
    ASSERT_GE(listener, 0);
    fcntl(listener, F_SETFD, FD_CLOEXEC);
    testutil::write_file(dir.node("DOOR32.SYS"),
                         "2\r\n-1\r\n38400\r\nFake BBS 1.0\r\n7\r\nJo Bloggs\r\nJo Bloggs\r\n30\r\n60\r\n1\r\n1\r\n");
    const std::string line = "connect:" + std::to_string(port);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        clear_line_settings();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        execl(GORVEX_BINARY, "gorvex", "--line", line.c_str(), "node1", static_cast<char*>(nullptr));
        _exit(127);
    }
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the door never connected back";
    int bbs = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(bbs, 0);
    close(listener);
    std::string seen = read_until(bbs, kInstructions, 10000);
    EXPECT_NE(seen.find("\xff\xfb\x01"), std::string::npos) << "no telnet on the connection";
    EXPECT_NE(seen.find(kInstructions), std::string::npos) << seen.substr(0, 400);
    write_all(bbs, "n");
    EXPECT_NE(read_until(bbs, "Your Move", 10000).find("Your Move"), std::string::npos);
    close(bbs);
    int status = 0;
    ASSERT_TRUE(wait_exit(pid, 5000, status));
    EXPECT_EQ(exit_code(status), 1);
}
