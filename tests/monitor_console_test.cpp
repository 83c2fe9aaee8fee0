// SPDX-License-Identifier: MIT
// The door's side of the sysop monitor: the socket file's life (mode, stale
// and live ones, removal), what a monitor is sent and what of its keys the
// door takes, several monitors with one typist, and monitors that lag or
// vanish. Door and monitors run in one thread: the door is serviced by its
// key_waiting(), as a kernel pass would.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "fake_platform.h"
#include "monitor_protocol.h"
#include "monitor_socket.h"
#include "pty_util.h"
#include "test_util.h"
#include "textscreen.h"

namespace fs = std::filesystem;
using namespace lintel::monitor;

namespace {

// A monitor as the test drives it: a socket, what it has been told, and the
// screen it has rebuilt from the frames.
class TestMonitor {
public:
    explicit TestMonitor(const std::string& path) : fd(connect_socket(path)) {}
    ~TestMonitor() { close_now(); }
    void close_now() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    void send(uint8_t type, const void* payload = nullptr, size_t length = 0) {
        uint8_t buf[16];
        size_t n = put_message(buf, sizeof buf, type, payload, length);
        ASSERT_EQ(::send(fd, buf, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
    }
    void key(uint16_t k) {
        uint8_t b[2] = {static_cast<uint8_t>(k & 0xFF), static_cast<uint8_t>(k >> 8)};
        send(kKey, b, 2);
    }
    // Take what has arrived; false when the door closed the connection.
    bool take() {
        uint8_t chunk[8192];
        for (;;) {
            ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n < 0) break;
            bytes += static_cast<size_t>(n);
            buffer.insert(buffer.end(), chunk, chunk + n);
        }
        size_t offset = 0;
        Message m{};
        while (size_t used = next_message(buffer.data() + offset, buffer.size() - offset, m)) {
            offset += used;
            if (m.type == kHello) hello.assign(reinterpret_cast<const char*>(m.payload), m.length);
            if (m.type == kFrame) {
                ++frames;
                EXPECT_TRUE(apply_frame(m.payload, m.length, screen));
            }
            if (m.type == kRole) roles.push_back(m.payload[0]);
            if (m.type == kBell) ++bells;
            if (m.type == kRefused && m.length == 4)
                refused += m.payload[0] | m.payload[1] << 8 | m.payload[2] << 16 | m.payload[3] << 24;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(offset));
        return true;
    }

    int fd;
    std::vector<uint8_t> buffer;
    std::string hello;
    txt::Screen screen;
    std::vector<int> roles;
    int frames = 0;
    int bells = 0;
    long refused = 0;
    size_t bytes = 0;
};

// What a monitor can know of the screen: its cells and the cursor.
bool same_view(const txt::Screen& a, const txt::Screen& b) {
    if (a.cur_x != b.cur_x || a.cur_y != b.cur_y) return false;
    for (int y = 0; y < txt::kRows; ++y)
        for (int x = 0; x < txt::kCols; ++x)
            if (!(a.cells[y][x] == b.cells[y][x])) return false;
    return true;
}

class MonitorConsole : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testutil::make_temp_dir();
        path = dir + "/" + kSocketName;
        txt::reset();
    }
    void TearDown() override {
        console.reset();
        fs::remove_all(dir);
    }
    void open_door() {
        auto inner = std::make_unique<lintel::FakeConsole>();
        local = inner.get();
        console = lintel::make_monitored_console(std::move(inner), path, [this] {
            ++described;
            return std::string("node=4\ncaller=Ann Example\nminutes=42\n");
        });
        ASSERT_NE(console.get(), static_cast<lintel::SysopConsole*>(local)) << "no monitor socket was made";
    }
    // Service the door until the condition holds (bounded).
    bool pump(const std::function<bool()>& done, int ms = 2000) {
        return testutil::wait_until(
            [&] {
                while (console->key_waiting()) keys.push_back(console->read_key());
                return done();
            },
            ms);
    }
    std::unique_ptr<TestMonitor> attached() {
        auto m = std::make_unique<TestMonitor>(path);
        EXPECT_GE(m->fd, 0);
        EXPECT_TRUE(pump([&] { return m->take() && !m->hello.empty(); })) << "no hello";
        m->send(kAttach);
        EXPECT_TRUE(pump([&] { return m->take() && m->frames > 0 && !m->roles.empty(); })) << "no first frame";
        return m;
    }

    std::string dir, path;
    lintel::FakeConsole* local = nullptr;
    std::unique_ptr<lintel::SysopConsole> console;
    std::vector<uint16_t> keys;
    int described = 0;
};

TEST_F(MonitorConsole, SocketIsPrivateAndGoneAtShutdown) {
    open_door();
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The console's own descriptor is what the door waits on.
    EXPECT_GE(console->wait_fd(), 0);
    console->shutdown();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(MonitorConsole, StaleSocketIsReplacedLiveOneAndOtherFilesAreNot) {
    // A socket left by a killed door: bound, nobody listening.
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        int dir_fd;
        ASSERT_TRUE(socket_address(path, addr, dir_fd));
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    open_door();
    TestMonitor m(path);
    EXPECT_TRUE(pump([&] { return m.take() && !m.hello.empty(); }));

    // A second door on the same node must not steal a live socket.
    auto inner = std::make_unique<lintel::FakeConsole>();
    lintel::SysopConsole* raw = inner.get();
    auto second = lintel::make_monitored_console(std::move(inner), path, nullptr);
    EXPECT_EQ(second.get(), raw);
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));

    // Something that is not a socket is never removed.
    std::string file = dir + "/other.sock";
    testutil::write_file(file, "keep me");
    auto third = lintel::make_monitored_console(std::make_unique<lintel::FakeConsole>(), file, nullptr);
    EXPECT_EQ(testutil::read_file(file), "keep me");
}

TEST_F(MonitorConsole, LongNodeDirectoryStillWorks) {
    std::string deep = dir;
    while (deep.size() < 150) deep += "/node-directory-with-a-long-name";
    fs::create_directories(deep);
    path = deep + "/" + kSocketName;
    open_door();
    auto m = attached();
    EXPECT_EQ(hello_field(m->hello, "node"), "4");
    console->shutdown();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(MonitorConsole, MonitorSeesTheScreenAndOnlyChangesFollow) {
    txt::textattr(0x1E);
    txt::cputs("Board before attach");
    open_door();
    auto m = attached();
    EXPECT_EQ(hello_field(m->hello, "caller"), "Ann Example");
    EXPECT_TRUE(same_view(m->screen, txt::screen()));
    EXPECT_EQ(m->roles, std::vector<int>{1});

    const size_t before = m->bytes;
    txt::gotoxy(5, 24);
    txt::cputs("F2");
    console->present(txt::screen());
    EXPECT_TRUE(pump([&] { return m->take() && same_view(m->screen, txt::screen()); }));
    EXPECT_LT(m->bytes - before, 32u);  // two cells and the cursor, not a screen
    EXPECT_EQ(local->presents, 1);      // the door's own console is still shown

    console->bell();
    EXPECT_TRUE(pump([&] { return m->take() && m->bells == 1; }));
    EXPECT_EQ(local->bells, 1);
}

TEST_F(MonitorConsole, ListerGetsHelloOnlyAndNoFrames) {
    open_door();
    TestMonitor lister(path);
    ASSERT_TRUE(pump([&] { return lister.take() && !lister.hello.empty(); }));
    txt::cputs("changes");
    console->present(txt::screen());
    pump([] { return false; }, 100);
    lister.take();
    EXPECT_EQ(lister.frames, 0);
    EXPECT_EQ(described, 1);
}

TEST_F(MonitorConsole, OneTypistAtATimeAndLocalKeysStillCount) {
    open_door();
    auto first = attached();
    auto second = attached();
    EXPECT_EQ(first->roles, std::vector<int>{1});
    EXPECT_EQ(second->roles, std::vector<int>{0});

    first->key(0x2E00);   // Alt-C from the typist
    second->key(0x2300);  // Alt-H from a watcher: not taken
    local->push_key(0x3C00);
    EXPECT_TRUE(pump([&] { return keys.size() >= 2; }));
    pump([] { return false; }, 100);
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x3C00, 0x2E00}));

    // The typist leaves: the watcher takes over the keyboard.
    first->close_now();
    EXPECT_TRUE(pump([&] { return second->take() && second->roles.size() == 2; }));
    EXPECT_EQ(second->roles.back(), 1);
    keys.clear();
    second->key(0x4800);
    EXPECT_TRUE(pump([&] { return !keys.empty(); }));
    EXPECT_EQ(keys, std::vector<uint16_t>{0x4800});
}

TEST_F(MonitorConsole, VettedKeysAreDropped) {
    console = lintel::make_monitored_console(
        std::make_unique<lintel::FakeConsole>(), path, [] { return std::string("node=1\n"); },
        [](uint16_t key) { return key != 0x2400; });
    auto m = attached();
    m->key(0x2400);  // refused
    m->key(0x2300);
    EXPECT_TRUE(pump([&] { return !keys.empty(); }));
    pump([] { return false; }, 100);
    EXPECT_EQ(keys, std::vector<uint16_t>{0x2300});
}

// A burst is taken whole and in order; keys typed further ahead of the door
// than it holds are refused, and the monitor told how many, never dropped
// unsaid.
TEST_F(MonitorConsole, ABurstIsTakenWholeAndWhatDoesNotFitIsRefusedAloud) {
    open_door();
    auto m = attached();
    auto burst = [&](int count, uint16_t first) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count; ++i) {
            const auto key = static_cast<uint16_t>(first + i);
            uint8_t b[2] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
            uint8_t msg[8];
            const size_t n = put_message(msg, sizeof msg, kKey, b, 2);
            bytes.insert(bytes.end(), msg, msg + n);
        }
        ASSERT_EQ(::send(m->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    };
    std::vector<uint16_t> want;
    for (int i = 0; i < 100; ++i) want.push_back(static_cast<uint16_t>(0x1000 + i));
    burst(100, 0x1000);
    EXPECT_TRUE(pump([&] { return keys.size() >= 100; }));
    pump([] { return false; }, 100);
    EXPECT_EQ(keys, want);
    m->take();
    EXPECT_EQ(m->refused, 0);

    // 1100 keys before the door takes any: 1024 held, 76 refused aloud.
    keys.clear();
    burst(1100, 0x2000);
    pollfd p{console->wait_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(pump([&] { return m->take() && m->refused > 0; }));
    pump([] { return false; }, 100);
    m->take();
    EXPECT_EQ(m->refused, 76);
    ASSERT_EQ(keys.size(), 1024u);
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i], 0x2000 + i) << i;
}

TEST_F(MonitorConsole, AMonitorKeyWakesTheDoorsWait) {
    open_door();
    auto m = attached();
    pollfd p{console->wait_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);  // nothing to do: the door sleeps
    m->key('y');
    EXPECT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(pump([&] { return !keys.empty(); }));
    EXPECT_EQ(keys[0], 'y');
}

TEST_F(MonitorConsole, LaggingMonitorNeverBlocksTheDoorAndCatchesUp) {
    open_door();
    auto slow = attached();
    // Shrink its receive buffer so the door's sends back up quickly.
    int tiny = 4096;
    setsockopt(slow->fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
    // Whole new screens, far more than the socket and the door's buffer hold.
    for (int i = 0; i < 400; ++i) {
        txt::textattr(i & 0xFF);
        txt::clrscr();
        txt::cprintf("%d", i * 7919);
        console->present(txt::screen());  // must return at once every time
    }
    EXPECT_TRUE(pump([&] { return slow->take() && same_view(slow->screen, txt::screen()); }, 5000));
}

TEST_F(MonitorConsole, VanishingMonitorChangesNothing) {
    open_door();
    auto gone = attached();
    auto stays = attached();
    gone->close_now();
    for (int i = 0; i < 20; ++i) {
        txt::cprintf("line %d\r\n", i);
        console->present(txt::screen());
        console->key_waiting();
    }
    EXPECT_TRUE(pump([&] { return stays->take() && same_view(stays->screen, txt::screen()); }));
    // New monitors are still welcome.
    auto later = attached();
    EXPECT_TRUE(same_view(later->screen, txt::screen()));
}

TEST_F(MonitorConsole, AnotherUsersProcessIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    open_door();
    // Open the file's mode so only the credential check stands in the way.
    chmod(dir.c_str(), 0755);
    chmod(path.c_str(), 0666);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int fd = connect_socket(path);
        if (fd < 0) _exit(4);
        // The door closes on us without a word.
        char c;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) != 1) _exit(5);
        _exit(recv(fd, &c, 1, 0) == 0 ? 0 : 6);
    }
    int status = 0;
    testutil::wait_until(
        [&] {
            console->key_waiting();
            return waitpid(child, &status, WNOHANG) == child;
        },
        5000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3 setuid, 4 no connect, 5 no answer, 6 was spoken to";
    EXPECT_EQ(described, 0);
    // With the file's own mode the other user cannot even connect.
    chmod(path.c_str(), 0600);
    child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(connect_socket(path) < 0 ? 0 : 4);
    }
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

// Connections that never attach neither fill the table for long nor keep
// the sysop out: the sysop gets in past eight of them at once, and the idle
// ones are closed within a few seconds.
TEST_F(MonitorConsole, IdleConnectionsNeverLockTheSysopOut) {
    open_door();
    std::vector<std::unique_ptr<TestMonitor>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<TestMonitor>(path));
        ASSERT_GE(idle.back()->fd, 0);
        TestMonitor& m = *idle.back();
        ASSERT_TRUE(pump([&] { return m.take() && !m.hello.empty(); })) << "connection " << i;
    }
    auto sysop = attached();
    EXPECT_TRUE(sysop->take());
    EXPECT_FALSE(sysop->roles.empty());
    // The door's wait ends by the end of the attach wait, however idle it is.
    const int due = console->due_in_ms();
    EXPECT_GE(due, 0);
    EXPECT_LE(due, 3001);
    // The rest go after the attach wait, while the attached one stays.
    EXPECT_TRUE(pump(
        [&] {
            for (auto& m : idle)
                if (m->take()) return false;
            return true;
        },
        6000))
        << "idle connections are still open";
    EXPECT_TRUE(sysop->take()) << "the attached monitor was closed too";
    EXPECT_EQ(console->due_in_ms(), -1) << "an attached monitor has no deadline";
}

}  // namespace
