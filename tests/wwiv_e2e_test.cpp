// SPDX-License-Identifier: MIT
// A fake WWIV running the real gorvex with the recipe's command lines as
// contrib/wwiv/ and the README give them: the node directory BBS/e/2/temp
// holding the four drop files WWIV writes (to its layout, tests/fixtures/
// wwiv/), the command run through /bin/sh with %N, %C, %R and %H filled in,
// the caller on a pty (STDIO mode) or a socket (socket mode). Beside it, the
// telnet options the door turns on are turned off again at the end of a
// call, and LINTEL_TELNET=0 makes a connect-back line raw.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "game_helpers.h"
#include "pty_util.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::exit_code;
using testutil::listen_loopback;
using testutil::read_for;
using testutil::read_until;
using testutil::wait_exit;

const char kInstructions[] = "Do You Need Instructions?";
const char* const kDropFiles[] = {"CHAIN.TXT", "DORINFO1.DEF", "DOOR.SYS", "DOOR32.SYS"};
const std::string kWontDontBinary("\xff\xfc\x00\xff\xfe\x00", 6);
const std::string kWillEcho = "\xff\xfb\x01";

std::string wwiv_fixture(const std::string& name) { return testutil::read_file(testutil::fixture("wwiv/" + name)); }

// The game directory (/opt/gorvex in the recipe) with ./gorvex in it, and
// the BBS's directory with node 2's e/2/temp as WWIV lays it out.
struct FakeWwiv {
    std::string root = testutil::make_temp_dir();
    std::string game = root + "/opt-gorvex";
    std::string bbs = root + "/wwiv";
    std::string temp = bbs + "/e/2/temp";
    FakeWwiv() {
        fs::create_directories(game);
        fs::create_directories(temp);
        fs::create_directories(bbs + "/e/1/temp");
        fs::create_symlink(GORVEX_BINARY, game + "/gorvex");
        testutil::write_file(game + "/GORVEX.CFG", "1\n9\n");  // one game a session, to keep the calls short
        for (const char* name : kDropFiles) testutil::write_file(temp + "/" + name, wwiv_fixture(name));
    }
    ~FakeWwiv() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The chain's command as WWIV runs it for node 2.
    std::string command(std::string line, int socket = -1) const {
        auto fill = [&](const std::string& code, const std::string& value) {
            for (size_t at; (at = line.find(code)) != std::string::npos;) line.replace(at, code.size(), value);
        };
        fill("/opt/gorvex", game);
        fill("%N", "2");
        fill("%C", temp + "/CHAIN.TXT");
        fill("%R", temp + "/DOOR.SYS");
        fill("%H", std::to_string(socket));
        return line;
    }
};

// The chain commands of contrib/wwiv/gorvex-chain.txt, in order: STDIO with
// CHAIN.TXT, the same with DOOR.SYS, socket mode.
std::vector<std::string> recipe_commands() {
    const std::string text = testutil::read_file(std::string(SOURCE_DIR) + "/contrib/wwiv/gorvex-chain.txt");
    std::vector<std::string> commands;
    const std::regex row(R"(^#?\s*Command\s+(cd /opt/gorvex && .*)$)");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::smatch m;
        const std::string line = text.substr(at, end - at);
        if (std::regex_match(line, m, row)) commands.push_back(m[1]);
        at = end + 1;
    }
    return commands;
}

// In a child, just before exec: the line settings are the test's to choose.
void clear_line_settings() {
    for (const char* name :
         {"LINTEL_LINE", "LINTEL_TELNET", "LINTEL_UTF8", "LINTEL_KEEP_SPEED", "LINTEL_IGNORE_DCD", "LINTEL_MONITOR"})
        unsetenv(name);
}

// Runs the command as WWIV does, through /bin/sh from the BBS's directory.
[[noreturn]] void exec_chain(const FakeWwiv& bbs, const std::string& command) {
    clear_line_settings();
    if (chdir(bbs.bbs.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// The chain's command with no terminal: standard input, output and error on
// /dev/null, the caller on the line the command names.
pid_t start_headless(const FakeWwiv& bbs, const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        exec_chain(bbs, command);
    }
    return pid;
}

// A connected pair of sockets: the BBS's end (close-on-exec) in `ours`, the
// door's end returned, inheritable, at descriptor 10 or above (-1: none).
int socket_for_the_door(int& ours) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    const int line = fcntl(sv[0], F_DUPFD, 10);
    close(sv[0]);
    ours = sv[1];
    return line;
}

// The door's wait status once it has ended (at most ms); when it has not,
// the failure `why` and the door killed.
int reap(pid_t pid, int ms, const char* why) {
    int status = 0;
    if (!wait_exit(pid, ms, status)) {
        ADD_FAILURE() << why;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

// Plays the caller's part from the first question until the door ends;
// returns everything the door sent.
std::string play_to_the_end(int fd, pid_t door, bool& ended, int& status) {
    signal(SIGPIPE, SIG_IGN);  // a key typed as the door closes its socket
    std::string seen = read_until(fd, kInstructions, 10000);
    return testutil::play_to_the_end(fd, door, seen, ended, status);
}

// The drop file as the BBS wrote it, or with the one time line the call
// changed (a call that lasted a minute or more): that line then keeps its
// field's width and the seconds over the minutes (25 in WWIV's CHAIN.TXT).
void expect_given_back(const std::string& name, const std::string& after, int time_line) {
    const std::string before = wwiv_fixture(name);
    if (after == before) return;
    auto split = [](const std::string& file) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2)
            out.push_back(file.substr(at, end - at));
        return out;
    };
    std::vector<std::string> was = split(before), now = split(after);
    ASSERT_EQ(was.size(), now.size()) << name;
    for (size_t i = 0; i < was.size(); ++i) {
        if (static_cast<int>(i) + 1 == time_line) continue;
        EXPECT_EQ(now[i], was[i]) << name << " line " << i + 1;
    }
    const std::string& line = now[time_line - 1];
    if (name == "CHAIN.TXT") {
        EXPECT_EQ(line.size(), was[time_line - 1].size()) << line;
        EXPECT_EQ(std::atol(line.c_str()) % 60, 25) << line;
    } else {
        EXPECT_LT(std::atoi(line.c_str()), 245) << line;
    }
}

// A STDIO-mode call: the chain's command on a pty WWIV opened for the door.
int stdio_call(const FakeWwiv& bbs, const std::string& command, std::string& transcript) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) exec_chain(bbs, command);
    if (pid < 0) return -1;
    bool ended = false;
    int status = 0;
    transcript = play_to_the_end(master, pid, ended, status);
    close(master);
    return ended ? exit_code(status) : -1;
}

// The recipe's two STDIO commands, as written, on node 2: each call plays
// to its normal end and gives its drop file back as WWIV wrote it. Then a
// call from DORINFO1.DEF, whose last-name line WWIV leaves empty: the game
// still counts one player, with three sessions today.
TEST(FakeWwiv, StdioChainsPlayAsTheRecipeWritesThem) {
    const std::vector<std::string> commands = recipe_commands();
    ASSERT_EQ(commands.size(), 3u) << "contrib/wwiv/gorvex-chain.txt: the CHAIN.TXT, DOOR.SYS and socket commands";
    EXPECT_EQ(commands[0], "cd /opt/gorvex && ./gorvex --node %N %C");
    EXPECT_EQ(commands[1], "cd /opt/gorvex && ./gorvex --node %N %R");
    const std::string readme = testutil::read_file(std::string(SOURCE_DIR) + "/README.md");
    for (const std::string& c : commands) EXPECT_NE(readme.find(c), std::string::npos) << "not in the README: " << c;

    FakeWwiv bbs;
    std::string seen;
    EXPECT_EQ(stdio_call(bbs, bbs.command(commands[0]), seen), 10) << seen.substr(0, 400);
    expect_given_back("CHAIN.TXT", testutil::read_file(bbs.temp + "/CHAIN.TXT"), 16);

    EXPECT_EQ(stdio_call(bbs, bbs.command(commands[1]), seen), 10) << seen.substr(0, 400);
    expect_given_back("DOOR.SYS", testutil::read_file(bbs.temp + "/DOOR.SYS"), 19);

    EXPECT_EQ(stdio_call(bbs, bbs.command("cd /opt/gorvex && ./gorvex --node %N " + bbs.temp + "/DORINFO1.DEF"), seen),
              10)
        << seen.substr(0, 400);
    EXPECT_EQ(testutil::read_file(bbs.temp + "/DORINFO1.DEF"), wwiv_fixture("DORINFO1.DEF"));

    const std::vector<testutil::Row> rows = testutil::table_rows(testutil::read_file(bbs.game + "/GORVEX2.DAT"));
    ASSERT_EQ(rows.size(), 1u) << "one caller, one player";
    EXPECT_EQ(rows[0].name, "Tess Ter");
    std::string users = testutil::read_file(bbs.game + "/GORUSERS.DAT");
    users.erase(std::remove(users.begin(), users.end(), '\r'), users.end());
    EXPECT_EQ(users, "Tess Ter\n1\nTess Ter\n2\nTess Ter\n3\n");
}

// Socket mode as the recipe writes it: WWIV's DOOR32.SYS names no line
// (comm type 0), the socket is %H on the command line. The door speaks
// telnet on it, plays, and at the end turns binary off again, so the
// client is back in the mode WWIV's prompts expect.
TEST(FakeWwiv, SocketChainSpeaksTelnetAndGivesTheClientBack) {
    const std::vector<std::string> commands = recipe_commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[2], "cd /opt/gorvex && LINTEL_TELNET=1 ./gorvex --node %N --line fd:%H %C");
    FakeWwiv bbs;
    int client = -1;
    const int handle = socket_for_the_door(client);  // inherited by the door
    ASSERT_GE(handle, 0);
    const pid_t pid = start_headless(bbs, bbs.command(commands[2], handle));
    ASSERT_GE(pid, 0);
    close(handle);
    bool ended = false;
    int status = 0;
    const std::string seen = play_to_the_end(client, pid, ended, status);
    close(client);
    ASSERT_TRUE(ended) << seen.substr(0, 400);
    EXPECT_EQ(exit_code(status), 10);
    EXPECT_EQ(seen.compare(0, kWillEcho.size(), kWillEcho), 0) << "no telnet offer first";
    ASSERT_GE(seen.size(), kWontDontBinary.size());
    EXPECT_NE(seen.rfind(kWontDontBinary), std::string::npos) << "binary left on for the BBS";
    EXPECT_EQ(seen.find(kWontDontBinary), seen.rfind(kWontDontBinary));
}

// The monitor pointed at BBS/e/*/temp, as the recipe says, finds the door
// on node 2, even when the command gives no node: the node directory
// e/2/temp says it.
TEST(FakeWwiv, TheMonitorFindsNodeTwoUnderETemp) {
    const fs::path monitor = fs::path(GXSETUP_BINARY).parent_path() / "lintel-monitor";
    if (!fs::exists(monitor)) GTEST_SKIP() << "lintel-monitor is not built";
    FakeWwiv bbs;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) exec_chain(bbs, bbs.command("cd /opt/gorvex && ./gorvex %C"));
    ASSERT_NE(read_until(master, kInstructions, 10000).find(kInstructions), std::string::npos);
    const std::string listing =
        testutil::run_shell("cd '" + bbs.bbs + "' && '" + monitor.string() + "' --list e/*/temp 2>&1");
    close(master);
    reap(pid, 20000, "the door did not end after the hang-up");
    EXPECT_TRUE(std::regex_search(listing, std::regex(R"(\n\s*2\s+Tess Ter\b)"))) << listing;
}

// The telnet reset on a pty the door is handed (fd:N with telnet): a call
// that ends normally gives WONT and DONT BINARY last; a caller who is gone
// is sent nothing more.
TEST(TelnetReset, EndOfACallTurnsBinaryOffUnlessTheCallerIsGone) {
    FakeWwiv bbs;
    {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        const int line = fcntl(slave, F_DUPFD, 10);
        close(slave);
        const pid_t pid = start_headless(
            bbs, bbs.command("cd /opt/gorvex && LINTEL_TELNET=1 ./gorvex --line fd:" + std::to_string(line) + " %C"));
        ASSERT_GE(pid, 0);
        close(line);
        bool ended = false;
        int status = 0;
        const std::string seen = play_to_the_end(master, pid, ended, status);
        close(master);
        ASSERT_TRUE(ended);
        EXPECT_EQ(exit_code(status), 10);
        const size_t at = seen.rfind(kWontDontBinary);
        ASSERT_NE(at, std::string::npos) << "binary left on";
        EXPECT_EQ(seen.find('\xff', at + kWontDontBinary.size()), std::string::npos) << "telnet after the reset";
    }
    // Gone: the line's end of file, or the BBS's SIGHUP when its caller hung
    // up (the socket still open here, so anything sent would show).
    for (const bool hangup_signal : {false, true}) {
        SCOPED_TRACE(hangup_signal ? "SIGHUP" : "end of file");
        int client = -1;
        const int line = socket_for_the_door(client);
        ASSERT_GE(line, 0);
        const pid_t pid =
            start_headless(bbs, bbs.command("cd /opt/gorvex && LINTEL_TELNET=1 exec ./gorvex --line fd:%H %C", line));
        ASSERT_GE(pid, 0);
        close(line);
        ASSERT_NE(read_until(client, kInstructions, 10000).find(kInstructions), std::string::npos);
        if (hangup_signal) kill(pid, SIGHUP);
        else shutdown(client, SHUT_WR);  // what comes now is read all the same
        std::string rest;
        int status = 0;
        const bool ended = testutil::wait_until(
            [&] {
                rest += read_for(client, 20);
                return waitpid(pid, &status, WNOHANG) == pid;
            },
            10000);
        rest += read_for(client, 200);
        close(client);
        ASSERT_TRUE(ended);
        EXPECT_EQ(exit_code(status), 1);
        EXPECT_EQ(rest.find(kWontDontBinary), std::string::npos) << "telnet sent to a caller who is gone";
    }
}

// A BBS that waits for its door on a port and relays raw bytes:
// LINTEL_TELNET=0 with connect:PORT sends no negotiation, only the game.
TEST(RawRelay, TelnetOffOnAConnectBackLine) {
    FakeWwiv bbs;
    int port = 0;
    const int listener = listen_loopback(port);
    ASSERT_GE(listener, 0);
    const pid_t pid = start_headless(
        bbs, bbs.command("cd /opt/gorvex && LINTEL_TELNET=0 ./gorvex --line connect:" + std::to_string(port) + " %C"));
    ASSERT_GE(pid, 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the door never connected back";
    const int relay = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(relay, 0);
    const std::string seen = read_until(relay, kInstructions, 10000);
    EXPECT_NE(seen.find(kInstructions), std::string::npos) << seen.substr(0, 400);
    EXPECT_EQ(seen.find('\xff'), std::string::npos) << "telnet on a raw relay";
    close(relay);
    EXPECT_EQ(exit_code(reap(pid, 20000, "the door did not end when the relay closed")), 1);
}

}  // namespace
