// SPDX-License-Identifier: MIT
// The real serial-line backends on real descriptors: a tty device on a pty
// pair, inherited descriptors over socketpairs and pipes, and the caller on
// stdio in a child process on a pty. Also the settings that choose them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "pty_util.h"
#include "serial_lines.h"
#include "test_util.h"

using lintel::LineOptions;
using lintel::LineSettings;
using lintel::SerialLine;
using testutil::read_bytes;
using testutil::read_until;
using testutil::wait_until;
using testutil::write_all;

namespace {

// As the kit sends: a byte waits while the line's buffer is full.
void transmit_all(SerialLine& line, const std::string& bytes) {
    for (unsigned char c : bytes) {
        while (line.output_full()) {
            pollfd p{line.output_wait_fd(), POLLOUT, 0};
            poll(&p, 1, 100);
            line.flush();
        }
        line.transmit(c);
    }
}

// Everything the line has received within ms milliseconds.
std::string receive_for(SerialLine& line, size_t want, int ms = 2000) {
    std::string got;
    wait_until(
        [&] {
            while (line.status().data_waiting) got.push_back(static_cast<char>(line.receive()));
            return got.size() >= want;
        },
        ms);
    return got;
}

bool carrier_lost(SerialLine& line) {
    return wait_until([&] { return !line.status().carrier; }, 2000);
}

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
    Pty() {
        char path[128];
        if (openpty(&master, &slave, path, nullptr, nullptr) == 0) name = path;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// ---- tty device ----

TEST(DeviceLine, RawBytesBothWaysThenHangupIsCarrierLoss) {
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    auto line = lintel::make_device_line(pty.name, {});
    ASSERT_TRUE(line->init(0));

    // No output processing: "\n" stays "\n", 0xFF and control bytes pass.
    const std::string out("A\nB\r\xff\x03\x11", 7);
    transmit_all(*line, out);
    line->flush();
    EXPECT_EQ(read_bytes(pty.master, out.size()), out);

    // No CR translation, no signal keys, no XON/XOFF eaten, no echo back.
    const std::string in("x\r\x03\x1a\x11\x13\x7f", 7);
    write_all(pty.master, in);
    EXPECT_EQ(receive_for(*line, in.size()), in);
    EXPECT_EQ(testutil::read_for(pty.master, 50), "");

    EXPECT_TRUE(line->status().carrier);
    close(pty.master);
    close(pty.slave);
    pty.master = pty.slave = -1;
    EXPECT_TRUE(carrier_lost(*line));
    EXPECT_EQ(line->wait_fd(), -1);  // nothing left to poll: no busy wait on a dead line
}

TEST(DeviceLine, NameTakesThePortAndUnusableDevicesFailInit) {
    EXPECT_EQ(lintel::device_for_port("/dev/ttyS%d", 0), "/dev/ttyS0");
    EXPECT_EQ(lintel::device_for_port("/dev/ttyUSB%d", 3), "/dev/ttyUSB3");
    EXPECT_EQ(lintel::device_for_port("/dev/modem", 5), "/dev/modem");

    EXPECT_FALSE(lintel::make_device_line("/nonexistent/ttyS%d", {})->init(0));
    std::string dir = testutil::make_temp_dir();
    testutil::write_file(dir + "/plain", "not a terminal");
    EXPECT_FALSE(lintel::make_device_line(dir + "/plain", {})->init(0));
}

struct RateCase {
    uint32_t baud;
    bool keep_speed;
    speed_t expected;
};

TEST(DeviceLine, RatesMapToTermiosSpeedsAndTheModeIsRestored) {
    const RateCase cases[] = {
        {2400, false, B2400},     {38400, false, B38400},
        {115200, false, B115200}, {28800, false, B9600},  // a connect rate no port runs at: left alone
        {2400, true, B9600},                              // locked port
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.baud);
        Pty pty;
        termios before{};
        tcgetattr(pty.slave, &before);
        cfsetospeed(&before, B9600);
        cfsetispeed(&before, B9600);
        tcsetattr(pty.slave, TCSANOW, &before);

        LineOptions options;
        options.keep_speed = c.keep_speed;
        auto line = lintel::make_device_line(pty.name, options);
        ASSERT_TRUE(line->init(0));
        line->set_rate(c.baud);
        termios now{};
        tcgetattr(pty.slave, &now);
        EXPECT_EQ(cfgetospeed(&now), c.expected);
        EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_NE(now.c_cflag & CLOCAL, 0u);

        line->deinit();
        termios after{};
        tcgetattr(pty.slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

TEST(DeviceLine, PurgesDropWhatIsQueued) {
    Pty pty;
    auto line = lintel::make_device_line(pty.name, {});
    ASSERT_TRUE(line->init(0));
    write_all(pty.master, "typed ahead");
    ASSERT_TRUE(wait_until([&] { return line->status().data_waiting; }));
    line->purge_input();
    usleep(20000);
    EXPECT_FALSE(line->status().data_waiting);

    transmit_all(*line, "never seen");
    line->purge_output();
    transmit_all(*line, "ok");
    line->flush();
    EXPECT_EQ(read_bytes(pty.master, 2), "ok");
}

// ---- inherited descriptors ----

TEST(DescriptorLine, SocketpairBothWaysThenPeerCloseIsCarrierLoss) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = lintel::make_descriptor_line(sv[0], sv[0], {});
    ASSERT_TRUE(line->init(0));
    EXPECT_EQ(line->wait_fd(), sv[0]);
    transmit_all(*line, std::string("hi\xff\0", 4));
    line->flush();
    EXPECT_EQ(read_bytes(sv[1], 4), std::string("hi\xff\0", 4));
    write_all(sv[1], std::string("\r\n\xff", 3));
    EXPECT_EQ(receive_for(*line, 3), std::string("\r\n\xff", 3));
    close(sv[1]);
    EXPECT_TRUE(carrier_lost(*line));
    close(sv[0]);
}

// Writing to a peer that is gone (EPIPE, ECONNRESET) is carrier loss, never
// a SIGPIPE that kills the door.
TEST(DescriptorLine, WritingToAGonePeerIsCarrierLoss) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    auto sock = lintel::make_descriptor_line(sv[0], sv[0], {});
    ASSERT_TRUE(sock->init(0));
    transmit_all(*sock, "anyone there?");
    sock->flush();
    EXPECT_FALSE(sock->status().carrier);
    close(sv[0]);

    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    auto piped = lintel::make_descriptor_line(in[0], out[1], {});
    ASSERT_TRUE(piped->init(0));
    close(out[0]);  // the caller's end goes during the call
    transmit_all(*piped, "anyone there?");
    piped->flush();
    EXPECT_FALSE(piped->status().carrier);
    close(in[0]);
    close(in[1]);
    close(out[1]);
}

TEST(DescriptorLine, PipesCarryBytesAndEofIsCarrierLossAfterTheData) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    auto line = lintel::make_descriptor_line(in[0], out[1], {});
    ASSERT_TRUE(line->init(0));
    transmit_all(*line, "to caller");
    line->flush();
    EXPECT_EQ(read_bytes(out[0], 9), "to caller");
    write_all(in[1], "bye");
    close(in[1]);
    EXPECT_EQ(receive_for(*line, 3), "bye");
    EXPECT_TRUE(carrier_lost(*line));
    close(in[0]);
    close(out[0]);
    close(out[1]);
}

// A tty handed over as a descriptor (DOOR32.SYS comm type 1) is driven
// like a device: raw while the door runs, as it was afterwards.
TEST(DescriptorLine, HandedOverTtyIsRawUntilDeinit) {
    Pty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    auto line = lintel::make_descriptor_line(pty.slave, pty.slave, {});
    ASSERT_TRUE(line->init(0));
    transmit_all(*line, "a\nb");
    line->flush();
    EXPECT_EQ(read_bytes(pty.master, 3), "a\nb");
    write_all(pty.master, "\r\x03");
    EXPECT_EQ(receive_for(*line, 2), "\r\x03");
    line->deinit();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A pty's master side reads EIO, never 0, once the other side has closed.
TEST(DescriptorLine, EioFromAPtyMasterIsCarrierLoss) {
    Pty pty;
    auto line = lintel::make_descriptor_line(pty.master, pty.master, {});
    ASSERT_TRUE(line->init(0));
    EXPECT_TRUE(line->status().carrier);
    close(pty.slave);
    pty.slave = -1;
    EXPECT_TRUE(carrier_lost(*line));
}

// A burst far larger than the peer's buffer arrives whole and in order:
// partial writes and EAGAIN (socket) or blocking writes (pipe) are handled.
TEST(DescriptorLine, LargeBurstArrivesWholeThroughASmallBuffer) {
    for (bool use_socket : {true, false}) {
        SCOPED_TRACE(use_socket ? "socketpair" : "pipe");
        int rd, wr, line_in;
        int spare[2] = {-1, -1};
        if (use_socket) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            int small = 4096;
            setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            wr = line_in = sv[0];
            rd = sv[1];
        } else {
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            ASSERT_EQ(pipe(spare), 0);  // a pipe is one-way: the line reads a spare one
            fcntl(p[1], F_SETPIPE_SZ, 4096);
            rd = p[0];
            wr = p[1];
            line_in = spare[0];
        }
        std::string burst(300000, '\0');
        for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>((i * 7) % 251);
        std::string got;
        std::thread reader([&] {
            // A slow caller: small reads with pauses.
            while (got.size() < burst.size()) {
                std::string chunk = read_bytes(rd, 1000, 3000);
                if (chunk.empty()) break;
                got += chunk;
                usleep(200);
            }
        });
        auto line = lintel::make_descriptor_line(line_in, wr, {});
        ASSERT_TRUE(line->init(0));
        transmit_all(*line, burst);
        line->drain();
        reader.join();
        EXPECT_TRUE(got == burst) << "got " << got.size() << " of " << burst.size();
        EXPECT_TRUE(line->status().carrier);
        close(rd);
        close(wr);
        if (spare[0] >= 0) close(spare[0]), close(spare[1]);
    }
}

// A caller who stops reading: on every kind of line the writes return at
// once, the buffer fills and says so, the stall timer runs, and the BBS's
// own descriptor is left blocking as it was. Reading again lets it all out.
TEST(DescriptorLine, APeerThatReadsNothingNeverBlocksAWrite) {
    for (const char* kind : {"pty", "pipe", "socketpair"}) {
        SCOPED_TRACE(kind);
        int reader = -1, out = -1, in = -1;
        int extra[2] = {-1, -1};
        if (std::string(kind) == "pty") {
            ASSERT_EQ(openpty(&reader, &out, nullptr, nullptr, nullptr), 0);
            in = out;
        } else if (std::string(kind) == "pipe") {
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            ASSERT_EQ(pipe(extra), 0);
            reader = p[0];
            out = p[1];
            in = extra[0];
        } else {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            reader = sv[1];
            out = in = sv[0];
        }
        const int flags_before = fcntl(out, F_GETFL);
        auto line = lintel::make_descriptor_line(in, out, {});
        ASSERT_TRUE(line->init(0));
        size_t sent = 0;
        for (; sent < (8u << 20) && !line->output_full(); ++sent) {
            line->transmit(static_cast<uint8_t>('a' + sent % 26));
            if (sent % 1024 == 0) line->flush();
        }
        ASSERT_TRUE(line->output_full()) << "8 MB went into a peer that reads nothing";
        line->flush();
        EXPECT_TRUE(line->output_full());
        EXPECT_GE(line->output_wait_fd(), 0);
        const int due = line->due_in_ms(true);
        EXPECT_GT(due, 50000);
        EXPECT_LE(due, 60001);
        EXPECT_TRUE(line->status().carrier);
        EXPECT_EQ(fcntl(out, F_GETFL), flags_before) << "the shared description was changed";

        // The caller reads again: everything arrives, in order.
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
        while (got.size() < sent && std::chrono::steady_clock::now() < end) {
            char buf[65536];
            const ssize_t n = read(reader, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
            line->flush();
            if (n <= 0) usleep(1000);
        }
        ASSERT_EQ(got.size(), sent);
        for (size_t i = 0; i < sent; i += 997) ASSERT_EQ(got[i], static_cast<char>('a' + i % 26)) << i;
        EXPECT_FALSE(line->output_full());
        EXPECT_EQ(line->output_wait_fd(), -1);
        EXPECT_EQ(line->due_in_ms(true), -1);
        line->deinit();
        close(reader);
        close(out);
        if (extra[0] >= 0) close(extra[0]), close(extra[1]);
    }
}

TEST(DescriptorLine, PurgeOutputDropsOnlyWhatIsUnflushedAndPurgeInputDrains) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = lintel::make_descriptor_line(sv[0], sv[0], {});
    ASSERT_TRUE(line->init(0));
    transmit_all(*line, "abc");
    line->flush();
    transmit_all(*line, "def");
    line->purge_output();
    transmit_all(*line, "g");
    line->flush();
    EXPECT_EQ(read_bytes(sv[1], 4), "abcg");

    write_all(sv[1], "typed ahead");
    usleep(20000);
    line->purge_input();
    EXPECT_FALSE(line->status().data_waiting);
    write_all(sv[1], "k");
    EXPECT_EQ(receive_for(*line, 1), "k");
    close(sv[0]);
    close(sv[1]);
}

// The end of a kernel pass writes only once the buffer has waited a moment,
// so a screen of many small ln_disp calls leaves in one write.
TEST(DescriptorLine, FlushIfDueHoldsFreshBytesBriefly) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = lintel::make_descriptor_line(sv[0], sv[0], {});
    ASSERT_TRUE(line->init(0));
    transmit_all(*line, "part one ");
    line->flush_if_due();
    EXPECT_EQ(testutil::read_for(sv[1], 0), "");
    usleep((lintel::LineBackend::kFlushDelayMs + 5) * 1000);
    transmit_all(*line, "part two");
    line->flush_if_due();
    EXPECT_EQ(read_bytes(sv[1], 17), "part one part two");
    close(sv[0]);
    close(sv[1]);
}

TEST(DescriptorLine, InitFailsWhenTheDescriptorIsNotUsable) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int closed = dup(p[0]);
    close(closed);
    EXPECT_FALSE(lintel::make_descriptor_line(closed, closed, {})->init(0));
    // Write side that can only be read, read side that can only be written.
    EXPECT_FALSE(lintel::make_descriptor_line(p[0], p[0], {})->init(0));
    EXPECT_FALSE(lintel::make_descriptor_line(p[1], p[1], {})->init(0));
    close(p[0]);
    close(p[1]);
}

// A line with nobody on it is refused at init, saying why: /dev/null, a
// file, a pipe whose other end is gone. A terminal, a socket, a pipe with
// its peer (or with keys left in it) are callers.
TEST(DescriptorLine, OnlyADescriptorWithACallerOnItIsALine) {
    const std::string file = testutil::make_temp_dir() + "/caller.txt";
    testutil::write_file(file, "keys\n");
    int null_fd = open("/dev/null", O_RDWR);
    int file_fd = open(file.c_str(), O_RDWR);
    int no_writer[2], no_reader[2], left_keys[2], alive[2], sv[2];
    ASSERT_EQ(pipe(no_writer), 0);
    ASSERT_EQ(pipe(no_reader), 0);
    ASSERT_EQ(pipe(left_keys), 0);
    ASSERT_EQ(pipe(alive), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(no_writer[1]);
    close(no_reader[0]);
    write_all(left_keys[1], "n");
    close(left_keys[1]);
    Pty pty;
    struct Case {
        int in, out;
        const char* why;  // "" for a caller
    };
    const Case cases[] = {
        {null_fd, null_fd, "is /dev/null"},
        {file_fd, file_fd, "is a file"},
        {no_writer[0], alive[1], "is a pipe nobody writes to"},
        {alive[0], no_reader[1], "is a pipe nobody reads"},
        {alive[0], null_fd, "is /dev/null"},  // the caller would see nothing
        {left_keys[0], alive[1], ""},
        {alive[0], alive[1], ""},
        {sv[0], sv[0], ""},
        {pty.slave, pty.slave, ""},
    };
    for (const Case& c : cases) {
        auto line = lintel::make_descriptor_line(c.in, c.out, {});
        const bool ok = line->init(0);
        EXPECT_EQ(ok, !*c.why) << c.in << "," << c.out << ": " << line->failure();
        if (*c.why) {
            EXPECT_NE(line->failure().find(c.why), std::string::npos) << line->failure();
            EXPECT_NE(line->failure().find("no caller is there"), std::string::npos) << line->failure();
        }
        line->deinit();
    }
    for (int fd : {null_fd, file_fd, no_writer[0], no_reader[1], left_keys[0], alive[0], alive[1], sv[0], sv[1]})
        close(fd);
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

// ---- the caller on stdio, in a child on a pty ----

enum class ChildEnd { Deinit, ExitWithoutDeinit, KilledBySigint, KilledBySigusr1, TerminatedUnhandled };

// Child: stdio line on the pty; echoes each byte as [b] until 'q', then
// ends the way asked.
[[noreturn]] void stdio_child(ChildEnd end) {
    auto line = lintel::make_stdio_line({});
    if (!line->init(0)) _exit(3);
    transmit_all(*line, "ready\n");
    line->flush();
    for (;;) {
        while (!line->status().data_waiting) {
            if (!line->status().carrier) _exit(4);
            usleep(2000);
        }
        uint8_t b = line->receive();
        if (b == 'q') break;
        line->transmit('[');
        line->transmit(b);
        line->transmit(']');
        line->flush();
    }
    switch (end) {
    case ChildEnd::Deinit: line->deinit(); _exit(0);
    case ChildEnd::ExitWithoutDeinit: std::exit(0);
    case ChildEnd::KilledBySigint: kill(getpid(), SIGINT); break;
    case ChildEnd::KilledBySigusr1: kill(getpid(), SIGUSR1); break;
    case ChildEnd::TerminatedUnhandled: kill(getpid(), SIGTERM); break;
    }
    pause();
    _exit(5);
}

TEST(StdioLine, RawOnAPtyAndTheModeIsRestoredOnEveryWayOut) {
    const ChildEnd ends[] = {ChildEnd::Deinit, ChildEnd::ExitWithoutDeinit, ChildEnd::KilledBySigint,
                             ChildEnd::KilledBySigusr1, ChildEnd::TerminatedUnhandled};
    for (ChildEnd end : ends) {
        SCOPED_TRACE(static_cast<int>(end));
        Pty pty;
        termios before{};
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        ASSERT_NE(before.c_lflag & ICANON, 0u);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(pty.slave, 0);
            dup2(pty.slave, 1);
            close(pty.master);
            stdio_child(end);
        }
        // "\n" is not turned into "\r\n": output processing is off.
        EXPECT_EQ(read_until(pty.master, "ready\n"), "ready\n");
        // Echo off (only the child's brackets come back), CR not turned
        // into LF, ^C not a signal.
        write_all(pty.master, "a\r\x03");
        EXPECT_EQ(read_bytes(pty.master, 9), "[a][\r][\x03]");
        write_all(pty.master, "q");
        int status = 0;
        ASSERT_TRUE(wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 3000));
        termios after{};
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        if (end == ChildEnd::Deinit || end == ChildEnd::ExitWithoutDeinit) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status)) << status;  // restored, and still died of the signal
        }
    }
}

TEST(StdioLine, ClosedStdinFailsInitAndCallerHangupIsCarrierLoss) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(0);
        _exit(lintel::make_stdio_line({})->init(0) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "init must fail with stdin closed";

    Pty pty;
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        close(pty.slave);
        close(pty.master);
        stdio_child(ChildEnd::Deinit);
    }
    close(pty.slave);
    pty.slave = -1;
    EXPECT_EQ(read_until(pty.master, "ready\n"), "ready\n");
    close(pty.master);  // the BBS side goes away
    pty.master = -1;
    ASSERT_TRUE(wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 3000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << "child saw no carrier loss: " << status;
}

// ---- settings ----

struct SettingsCase {
    const char* line;
    const char* telnet;
    LineSettings::Kind kind;
    int in_fd, out_fd;
    const char* device;
    bool telnet_on;
};

TEST(LineSettingsParse, Table) {
    using K = LineSettings::Kind;
    const SettingsCase cases[] = {
        {nullptr, nullptr, K::Stdio, -1, -1, "", false},
        {"", "1", K::Stdio, -1, -1, "", false},  // telnet is for socket lines only
        {"stdio", nullptr, K::Stdio, -1, -1, "", false},
        {"fd:5", "1", K::Descriptor, 5, 5, "", true},
        {"fd:0", "yes", K::Descriptor, 0, 0, "", true},
        {"fd:3,4", "0", K::Descriptor, 3, 4, "", false},
        {"fd:", nullptr, K::Invalid, -1, -1, "", false},
        {"fd:x", nullptr, K::Invalid, -1, -1, "", false},
        {"fd:-1", nullptr, K::Invalid, -1, -1, "", false},
        {"fd:3,", nullptr, K::Invalid, 3, -1, "", false},
        {"fd:99999999999", nullptr, K::Invalid, -1, -1, "", false},
        {"/dev/ttyS%d", "1", K::Device, -1, -1, "/dev/ttyS%d", false},
        {"/dev/ttyUSB0", nullptr, K::Device, -1, -1, "/dev/ttyUSB0", false},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(unset)");
        LineSettings s = lintel::parse_line_settings(c.line, c.telnet, nullptr, nullptr, nullptr);
        EXPECT_EQ(s.kind, c.kind);
        if (c.kind == K::Descriptor) {
            EXPECT_EQ(s.in_fd, c.in_fd);
            EXPECT_EQ(s.out_fd, c.out_fd);
        }
        EXPECT_EQ(s.device, c.device);
        EXPECT_EQ(s.options.telnet, c.telnet_on);
    }
    EXPECT_TRUE(lintel::parse_line_settings(nullptr, nullptr, "1", "on", "TRUE").options.utf8);
    EXPECT_TRUE(lintel::parse_line_settings(nullptr, nullptr, "1", "on", "TRUE").options.ignore_dcd);
    EXPECT_FALSE(lintel::parse_line_settings(nullptr, nullptr, "no", nullptr, nullptr).options.utf8);
    // An unusable setting still gives a line, one that will not initialise.
    EXPECT_FALSE(lintel::make_line(lintel::parse_line_settings("fd:x", nullptr, nullptr, nullptr, nullptr))->init(0));
}

// The environment picks the backend: a socket with telnet and UTF-8 on.
TEST(LineSettingsParse, EnvironmentChoosesASocketLineWithTelnetAndUtf8) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string setting = "fd:" + std::to_string(sv[0]);
    setenv("LINTEL_LINE", setting.c_str(), 1);
    setenv("LINTEL_TELNET", "1", 1);
    setenv("LINTEL_UTF8", "1", 1);
    EXPECT_EQ(lintel::line_settings_from_environment().kind, lintel::LineSettings::Kind::Descriptor);
    auto line = lintel::make_line(lintel::line_settings_from_environment());
    unsetenv("LINTEL_LINE");
    unsetenv("LINTEL_TELNET");
    unsetenv("LINTEL_UTF8");
    EXPECT_EQ(lintel::line_settings_from_environment().kind, lintel::LineSettings::Kind::Stdio);

    ASSERT_TRUE(line->init(0));
    std::string offer = read_bytes(sv[1], 15);
    EXPECT_NE(offer.find("\xff\xfb\x01"), std::string::npos);  // WILL ECHO
    write_all(sv[1],
              "\xff\xfd\x01"
              "\xc3\xa9");  // DO ECHO (agreed: no answer), "é"
    EXPECT_EQ(receive_for(*line, 1), "\x82");
    line->transmit(0xC9);
    line->flush();
    EXPECT_EQ(read_bytes(sv[1], 3), "\xe2\x95\x94");  // ╔, and nothing else before it
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
