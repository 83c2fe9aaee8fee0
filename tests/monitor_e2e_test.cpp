// SPDX-License-Identifier: MIT
// The sysop monitor as a sysop meets it: the real gorvex runs headless with
// its caller on stdio on a pty (as a Linux BBS runs it), and lintel-monitor
// in a tmux pane attaches to it, shows its screen and status line, switches
// pages, chats with the caller and hangs up. Another user gets nothing, and
// a monitor killed mid-call changes nothing for the caller.
#include <gtest/gtest.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_socket.h"
#include "pty_util.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

using testutil::run_shell;

std::string monitor_binary() { return fs::path(GXSETUP_BINARY).parent_path() / "lintel-monitor"; }

// The sample's local call made a remote ANSI caller on COM1 at 38400.
std::string remote_door_sys() {
    const std::string text = testutil::read_file(std::string(SOURCE_DIR) + "/sample/node1/DOOR.SYS");
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    lines[0] = "COM1:";
    lines[1] = lines[4] = "38400";
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// The door on a pty; everything it sends the caller is collected.
class Caller {
public:
    // With run_as >= 0 the door runs as that user (and group), as a BBS's
    // own account would run it.
    explicit Caller(const std::string& game_dir, int run_as = -1) {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            for (const char* name : {"LINTEL_LINE", "LINTEL_TELNET", "LINTEL_UTF8", "LINTEL_MONITOR"}) unsetenv(name);
            if (run_as >= 0 && (setgroups(0, nullptr) != 0 || setgid(run_as) != 0 || setuid(run_as) != 0)) _exit(125);
            if (chdir(game_dir.c_str()) != 0) _exit(126);
            execl(GORVEX_BINARY, "gorvex", "node1", static_cast<char*>(nullptr));
            _exit(127);
        }
        reader = std::thread([this] {
            char buf[4096];
            for (;;) {
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex);
                received.append(buf, static_cast<size_t>(n));
            }
        });
    }
    ~Caller() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
        reader.join();
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    // Waits for text sent after position `from` of everything received.
    bool wait_for(const std::string& needle, size_t from = 0, int ms = 10000) {
        return testutil::wait_until([&] { return text().find(needle, from) != std::string::npos; }, ms);
    }
    void type(const std::string& keys) { testutil::write_all(master, keys); }
    // The door's exit code once it has ended, -1 if not within the bound.
    int exit_code(int ms = 5000) {
        int status = 0;
        if (!testutil::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms)) return -1;
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
    }

    pid_t pid = -1;
    int master = -1;
    bool ended = false;
    std::thread reader;
    std::mutex mutex;
    std::string received;
};

// A private tmux server whose pane runs the monitor (its pid recorded).
class MonitorPane {
public:
    MonitorPane(const std::string& dir, const std::string& args)
        : socket_("monitor-e2e-" + std::to_string(getpid())), dir_(dir) {
        testutil::write_file(dir + "/monitor.sh",
                             "echo $$ > '" + dir + "/monitor.pid'\nexec " + monitor_binary() + " " + args + "\n");
        testutil::write_file(dir + "/pane.sh", "export LANG=C.UTF-8\nsh '" + dir + "/monitor.sh'\necho $? > '" + dir +
                                                   "/monitor.exit'\nsleep 600\n");
        std::string cmd = tmux() + " new-session -d -x 80 -y 26 \"sh '" + dir + "/pane.sh'\"";
        started = std::system(cmd.c_str()) == 0;
    }
    ~MonitorPane() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }
    std::string screen() { return run_shell(tmux() + " capture-pane -p"); }
    // One row of the pane (1-based).
    std::string row(int n) {
        std::string s = screen();
        size_t at = 0;
        for (int i = 1; i < n && at != std::string::npos; ++i) {
            at = s.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) return "";
        return s.substr(at, s.find('\n', at) - at);
    }
    void keys(const std::string& keys) { std::system((tmux() + " send-keys " + keys).c_str()); }
    bool wait_for(const std::string& text, int ms = 10000) {
        return testutil::wait_until([&] { return screen().find(text) != std::string::npos; }, ms);
    }
    int pid() { return std::atoi(testutil::read_file(dir_ + "/monitor.pid").c_str()); }
    int exit_code(int ms = 5000) {
        std::string code;
        testutil::wait_until([&] { return !(code = testutil::read_file(dir_ + "/monitor.exit")).empty(); }, ms);
        return code.empty() ? -1 : std::atoi(code.c_str());
    }
    bool started = false;

private:
    std::string tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null"; }
    std::string socket_;
    std::string dir_;
};

class MonitorE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        if (!fs::exists(monitor_binary())) GTEST_SKIP() << "lintel-monitor is not built";
        game = testutil::make_temp_dir();
        fs::create_directories(game + "/node1");
        fs::copy_file(std::string(SOURCE_DIR) + "/sample/GORVEX.CFG", game + "/GORVEX.CFG");
        testutil::write_file(game + "/node1/DOOR.SYS", remote_door_sys());
        work = testutil::make_temp_dir();
    }
    void TearDown() override {
        if (!game.empty()) fs::remove_all(game);
        if (!work.empty()) fs::remove_all(work);
    }
    std::string socket() const { return game + "/node1/lintel.sock"; }
    std::string game, work;
};

TEST_F(MonitorE2e, SysopWatchesChatsAndHangsUpAHeadlessNode) {
    Caller caller(game);
    ASSERT_TRUE(caller.wait_for("Do You Need Instructions?")) << caller.text().substr(0, 400);
    ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(fs::symlink_status(socket())); }));

    // Listed by its parent directory.
    std::string list = run_shell(monitor_binary() + " --list '" + game + "'");
    EXPECT_NE(list.find("Sam Sysop"), std::string::npos) << list;
    EXPECT_NE(list.find("60 min"), std::string::npos) << list;

    MonitorPane pane(work, "'" + game + "'");
    ASSERT_TRUE(pane.started);
    ASSERT_TRUE(pane.wait_for("Do You Need Instructions?")) << pane.screen();
    // The status line is the door's, rows 24 and 25; the monitor's own is row 26.
    EXPECT_NE(pane.row(24).find("Sam Sysop"), std::string::npos) << pane.screen();
    EXPECT_NE(pane.row(26).find("your keys go to the door"), std::string::npos) << pane.screen();

    // The caller plays on; the monitor follows.
    caller.type("n");
    ASSERT_TRUE(pane.wait_for("Your Move")) << pane.screen();

    pane.keys("F2");
    ASSERT_TRUE(testutil::wait_until([&] { return pane.row(24).find("Voice#") != std::string::npos; }))
        << pane.screen();

    size_t mark = caller.text().size();
    pane.keys("M-c");
    ASSERT_TRUE(caller.wait_for("chat", mark)) << caller.text().substr(mark);
    pane.keys("-l 'hello there'");
    ASSERT_TRUE(caller.wait_for("hello there", mark)) << caller.text().substr(mark);
    // In the sysop's colour (bright red by default).
    std::string sent = caller.text().substr(mark);
    std::string before = sent.substr(0, sent.find("hello there"));
    EXPECT_NE(before.rfind("31m"), std::string::npos) << testing::PrintToString(before);
    pane.keys("Escape");
    ASSERT_TRUE(pane.wait_for("Your Move")) << pane.screen();

    // No shell on the caller's line from a headless node.
    mark = caller.text().size();
    pane.keys("M-j");
    testutil::wait_until([&] { return caller.text().size() > mark; }, 1000);
    EXPECT_EQ(caller.text().find("Please wait", mark), std::string::npos) << caller.text().substr(mark);

    pane.keys("M-h");
    EXPECT_EQ(caller.exit_code(), 2);
    EXPECT_TRUE(pane.wait_for("has ended")) << pane.screen();
    EXPECT_EQ(pane.exit_code(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
}

TEST_F(MonitorE2e, KilledMonitorLeavesTheCallGoingAndStrangersGetNothing) {
    Caller caller(game);
    ASSERT_TRUE(caller.wait_for("Do You Need Instructions?")) << caller.text().substr(0, 400);
    ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(fs::symlink_status(socket())); }));
    {
        MonitorPane pane(work, "'" + game + "/node1'");
        ASSERT_TRUE(pane.started);
        ASSERT_TRUE(pane.wait_for("Do You Need Instructions?")) << pane.screen();
        ASSERT_GT(pane.pid(), 0);
        kill(pane.pid(), SIGKILL);
        EXPECT_NE(pane.exit_code(), 0);
    }
    size_t mark = caller.text().size();
    caller.type("n");
    EXPECT_TRUE(caller.wait_for("Your Move", mark)) << "the call stopped with the monitor";

    if (geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0) {
        // Another user, even with the way opened on the file system, is
        // turned away by the door itself.
        chmod(game.c_str(), 0755);
        chmod((game + "/node1").c_str(), 0755);
        chmod(socket().c_str(), 0666);
        std::string out = run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups " + monitor_binary() +
                                    " --list '" + game + "' 2>&1; echo \"exit=$?\"");
        EXPECT_NE(out.find("no running door found"), std::string::npos) << out;
        EXPECT_NE(out.find("exit=1"), std::string::npos) << out;
    }
    mark = caller.text().size();
    caller.type("5");
    EXPECT_TRUE(testutil::wait_until([&] { return caller.text().size() > mark; })) << "the call stopped";
}

// A connection that never attaches is closed by a door idle at a prompt
// once the attach wait is over, not at the door's next minute. It connects
// after the status line's first refresh, when nothing else is due.
TEST_F(MonitorE2e, AnIdleDoorClosesAConnectionThatNeverAttaches) {
    Caller caller(game);
    ASSERT_TRUE(caller.wait_for("Do You Need Instructions?")) << caller.text().substr(0, 400);
    ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(fs::symlink_status(socket())); }));
    std::this_thread::sleep_for(std::chrono::seconds(7));
    const int fd = lintel::monitor::connect_socket(socket());
    ASSERT_GE(fd, 0);
    // Its hello, then nothing more until the door closes it (end of file).
    bool closed = false;
    testutil::wait_until(
        [&] {
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            return closed;
        },
        15000);
    close(fd);
    EXPECT_TRUE(closed) << "the idle connection is still open after 15 s";
    size_t mark = caller.text().size();
    caller.type("n");
    EXPECT_TRUE(caller.wait_for("Your Move", mark)) << "the call stopped";
}

// Root's monitor sees and attaches to a door another user runs, and eight
// connections that never attach keep nobody out.
TEST_F(MonitorE2e, RootWatchesAnotherUsersDoorPastIdleConnections) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
    const int nobody = 65534;
    std::string chown = "chown -R " + std::to_string(nobody) + ":" + std::to_string(nobody) + " '" + game + "'";
    ASSERT_EQ(std::system(chown.c_str()), 0);
    chmod(game.c_str(), 0755);
    Caller caller(game, nobody);
    ASSERT_TRUE(caller.wait_for("Do You Need Instructions?")) << caller.text().substr(0, 400);
    ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(fs::symlink_status(socket())); }));
    struct stat st {};
    ASSERT_EQ(stat(socket().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(nobody)) << "the door did not run as the other user";

    std::string list = run_shell(monitor_binary() + " --list '" + game + "' 2>&1");
    EXPECT_NE(list.find("Sam Sysop"), std::string::npos) << list;

    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(lintel::monitor::connect_socket(socket()));
    for (int fd : idle) ASSERT_GE(fd, 0);
    list = run_shell(monitor_binary() + " --list '" + game + "' 2>&1");
    EXPECT_NE(list.find("Sam Sysop"), std::string::npos) << "listing past idle connections: " << list;
    {
        MonitorPane pane(work, "'" + game + "'");
        ASSERT_TRUE(pane.started);
        EXPECT_TRUE(pane.wait_for("Do You Need Instructions?")) << pane.screen();
        pane.keys("C-]");
        EXPECT_EQ(pane.exit_code(), 0);
    }
    for (int fd : idle) close(fd);
    size_t mark = caller.text().size();
    caller.type("n");
    EXPECT_TRUE(caller.wait_for("Your Move", mark)) << "the call stopped";
}

// 100 Down keys typed at once through an attached monitor on a door idle
// at its prompt: each is applied once, at once, not one per wake-up and
// none lost; the time and its seconds come back in DOOR.SYS.
TEST_F(MonitorE2e, ABurstOfAHundredKeysIsAllAppliedOnAnIdleDoor) {
    std::string door_sys = remote_door_sys();
    door_sys.replace(door_sys.find("\r\n3600\r\n60\r\n"), 14, "\r\n12000\r\n200\r\n");
    testutil::write_file(game + "/node1/DOOR.SYS", door_sys);
    const auto started = std::chrono::steady_clock::now();
    Caller caller(game);
    ASSERT_TRUE(caller.wait_for("Do You Need Instructions?")) << caller.text().substr(0, 400);
    ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(fs::symlink_status(socket())); }));
    MonitorPane pane(work, "'" + game + "'");
    ASSERT_TRUE(pane.started);
    ASSERT_TRUE(pane.wait_for("Do You Need Instructions?")) << pane.screen();
    ASSERT_TRUE(testutil::wait_until([&] { return pane.row(25).find("200 mins") != std::string::npos; }))
        << pane.screen();

    pane.keys("-N 100 Down");
    // A minute of the call may have gone by on a slow machine.
    auto minutes_gone = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count() / 60);
    };
    auto shows = [&](int minutes) {
        return pane.row(25).find(" " + std::to_string(minutes) + " mins") != std::string::npos;
    };
    EXPECT_TRUE(testutil::wait_until([&] { return shows(100 - minutes_gone()); }, 10000)) << pane.screen();
    // And no more: every key once.
    testutil::wait_until([] { return false; }, 300);
    EXPECT_TRUE(shows(100 - minutes_gone())) << pane.screen();

    pane.keys("M-h");
    EXPECT_EQ(caller.exit_code(), 2);
    const int left = 100 - minutes_gone();
    const std::string back = testutil::read_file(game + "/node1/DOOR.SYS");
    EXPECT_NE(back.find("\r\n" + std::to_string(left * 60) + "\r\n" + std::to_string(left) + "\r\n"), std::string::npos)
        << back;
}

}  // namespace
