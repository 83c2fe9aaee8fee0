// SPDX-License-Identifier: MIT
// The caller's line on Linux: standard input/output, a tty device, or an
// inherited descriptor, all one class over a pair of descriptors.
//
// Transmit collects bytes in a 4 KB buffer that leaves in as few write calls
// as the peer allows; writes never block, on any kind of line, so a caller
// who stops reading cannot hold the door: what the peer does not take stays
// in the buffer, and a line that takes nothing for kWriteStallMs counts as
// gone. Receive reads whatever is there without blocking.
//
// Descriptors inherited from the BBS (stdio, fd:N) are shared with it, so
// their O_NONBLOCK flag, which belongs to the open file description, is
// never left changed: sockets are written with MSG_DONTWAIT; a tty or a
// pipe is opened afresh (through /proc/self/fd) as a description of our own
// that is non-blocking; only when that fails is O_NONBLOCK set around each
// single write and put back at once. Carrier is lost on every way
// Linux reports a peer gone: EOF, EIO (a pty whose other side closed),
// POLLHUP, ECONNRESET, EPIPE; on a device with modem lines also when DCD
// drops. Telnet (descriptor lines) and UTF-8 filter the bytes both ways.
//
// Terminal modes this file changes (stdin in raw mode, a device's settings)
// are restored at deinit, at program exit, and on any fatal signal that
// nobody else handles.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset.h"
#include "platform.h"
#include "serial_lines.h"
#include "telnet.h"

namespace lintel {
namespace {

// ---- terminal modes to put back on every way out ----

enum Slot { kStdioSlot = 0, kDeviceSlot = 1, kDescriptorSlot = 2, kSlots = 3 };
termios saved_mode[kSlots];
volatile sig_atomic_t saved_fd[kSlots] = {-1, -1, -1};

// Async-signal-safe: only tcsetattr on modes saved earlier.
void restore_saved_modes() {
    for (int i = 0; i < kSlots; ++i) {
        int fd = saved_fd[i];
        if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_mode[i]);
    }
}

void restore_slot(int slot) {
    int fd = saved_fd[slot];
    if (fd < 0) return;
    saved_fd[slot] = -1;
    tcsetattr(fd, TCSANOW, &saved_mode[slot]);
}

void save_slot(int slot, int fd, const termios& mode) {
    saved_mode[slot] = mode;
    saved_fd[slot] = fd;
}

extern "C" void restore_on_fatal_signal(int signal_number) {
    restore_saved_modes();
    raise(signal_number);  // SA_RESETHAND: now the default action ends us
}

extern "C" void restore_at_exit() { restore_saved_modes(); }

// Catch the signals that would end the program with the terminal still raw,
// but only those nobody else handles (the platform's SIGHUP/SIGTERM flag, a
// sanitizer's SIGSEGV report stay theirs).
void guard_exit_paths() {
    static bool guarded = false;
    if (guarded) return;
    guarded = true;
    std::atexit(restore_at_exit);
    static const int fatal[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGABRT, SIGFPE,  SIGSEGV,
                                SIGBUS,  SIGSYS,  SIGTRAP,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR};
    for (int sig : fatal) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = restore_on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &sa, nullptr);
    }
}

// A peer gone must never kill the door through SIGPIPE.
void ignore_sigpipe() {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
}

// Raw 8-bit: no echo, no line editing, no signal characters, no CR/LF
// translation either way, 8N1; reads return as soon as one byte is there.
void make_raw(termios& mode) {
    mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    mode.c_oflag &= ~OPOST;
    mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    mode.c_cflag |= CS8 | CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
}

// A serial tty the door drives itself (a device it opened, or a tty handed
// over in DOOR32.SYS): raw 8N1, modem lines watched by us rather than the
// tty layer, RTS/CTS left as the sysop configured the port. What the BBS had
// is saved for the way out, except hanging up on close: the caller goes
// back to the BBS when the door ends normally.
void take_over_tty(int fd, int slot, termios& mode) {
    termios original = mode;
    original.c_cflag &= ~HUPCL;
    save_slot(slot, fd, original);
    guard_exit_paths();
    make_raw(mode);
    mode.c_cflag |= CLOCAL;
    mode.c_cflag &= ~HUPCL;
    tcsetattr(fd, TCSANOW, &mode);
}

struct Speed {
    uint32_t bps;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},         {200, B200},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool can_read(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

bool can_write(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string descriptor_words(int fd) {
    if (fd == STDIN_FILENO) return "standard input";
    if (fd == STDOUT_FILENO) return "standard output";
    return "descriptor " + std::to_string(fd);
}

// Why a descriptor cannot be the caller's end of a line, for reading
// (`input`) or writing; "" when it can. A caller is on a terminal, a
// socket, or a pipe someone holds the other end of: /dev/null, a file, a
// pipe left with no one on its other side, or a standard descriptor the
// door was started without, is nobody, and a door run on one would end at
// once as if the caller had hung up, or wait for ever for one who is not
// there.
std::string not_a_caller(int fd, bool input) {
    const std::string who = descriptor_words(fd);
    if (standard_descriptor_was_closed(fd)) return who + " was closed when the door started";
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return who + " is not open";
    if (input ? !can_read(fd) : !can_write(fd))
        return who + (input ? " is not open for reading" : " is not open for writing");
    if (S_ISSOCK(st.st_mode) || isatty(fd)) return "";
    if (S_ISFIFO(st.st_mode)) {
        pollfd p{fd, static_cast<short>(input ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, 0) == 1) {
            // Keys still in a pipe whose writer has gone are the caller's.
            if (input && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return who + " is a pipe nobody writes to";
            if (!input && (p.revents & POLLERR)) return who + " is a pipe nobody reads";
        }
        return "";
    }
    if (S_ISCHR(st.st_mode)) {
        struct stat null {};
        if (stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev)
            return who + " is /dev/null";
        return who + " is a device that is not a terminal";
    }
    if (S_ISREG(st.st_mode)) return who + " is a file";
    return who + " is not a terminal, a socket or a pipe";
}

// A line's two ends checked as a caller's: "" when both can be, else why not.
std::string caller_ends(int in_fd, int out_fd) {
    std::string why = not_a_caller(in_fd, true);
    if (why.empty()) why = not_a_caller(out_fd, false);
    if (why.empty()) return why;
    return why +
           ", so no caller is there (a caller's line is a terminal, a socket or a pipe with someone at its other end)";
}

// A line that takes nothing for this long has a caller who is gone.
constexpr int64_t kWriteStallMs = 60000;
// A device's carrier-detect wire raises no descriptor event: look this often.
constexpr int kCarrierCheckMs = 1000;
// Room for the largest encoding of one byte (UTF-8, telnet-escaped).
constexpr size_t kMaxEncoded = 8;

// How output reaches the descriptor without ever blocking.
enum class WriteWay { Send, Direct, Toggle };

// A description of our own for writing to a tty or pipe that the BBS
// shares, non-blocking; -1 when none can be had. Never a pty master (a
// fresh open of /dev/ptmx would be a new pty).
int open_own_description(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
    if (S_ISCHR(st.st_mode)) {
        unsigned pty_number = 0;
        if (!isatty(fd) || ioctl(fd, TIOCGPTN, &pty_number) == 0) return -1;
    }
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0 && S_ISCHR(st.st_mode)) {
        char name[256];
        if (ttyname_r(fd, name, sizeof name) == 0) own = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (own < 0) return -1;
    struct stat again {};
    if (fstat(own, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino ||
        again.st_rdev != st.st_rdev) {
        ::close(own);
        return -1;
    }
    return own;
}

class DescriptorLine final : public LineBackend, private TelnetSink {
public:
    enum class Kind { Stdio, Device, Descriptor };

    DescriptorLine(Kind kind, int in_fd, int out_fd, std::string device, const LineOptions& options)
        : kind_(kind), in_fd_(in_fd), out_fd_(out_fd), device_(std::move(device)), options_(options) {
        if (kind_ != Kind::Descriptor) options_.telnet = false;  // a BBS's pty already speaks plain bytes
    }
    // The owner flushes before letting go; at static destruction the
    // platform (and with it the hang-up check a flush consults) may be gone.
    ~DescriptorLine() override {
        tx_len_ = 0;
        if (ready_) release(false);
    }

    bool init(int port) override;
    std::string failure() const override { return failure_; }
    void set_rate(uint32_t baud) override;
    void transmit(uint8_t byte) override;
    LineStatus status() override;
    uint8_t receive() override;
    void purge_input() override;
    void purge_output() override;
    void lower_dtr() override;
    void deinit() override;
    void flush() override;
    void flush_if_due() override;
    int wait_fd() const override { return ready_ && !lost_ ? in_fd_ : -1; }
    bool output_full() const override { return ready_ && !lost_ && kTxSize - tx_len_ < kMaxEncoded; }
    int output_wait_fd() const override { return ready_ && !lost_ && tx_len_ > 0 ? write_fd_ : -1; }
    int due_in_ms(bool watch_carrier) override;
    void drain() override;

private:
    void data(uint8_t byte) override { deliver(byte); }
    void reply(const uint8_t* bytes, size_t count) override {
        append(bytes, count);
        replied_ = true;
    }
    void deliver(uint8_t byte);
    void append(const uint8_t* bytes, size_t count);
    bool read_and_filter();
    ssize_t read_some(uint8_t* buffer, size_t size);
    void setup_writes();
    ssize_t write_some(const uint8_t* bytes, size_t count);
    void lose_carrier();
    bool dcd_up() const;
    // deinit, telling a telnet client the door's options are over only when
    // asked (never at static destruction, when nothing may wait).
    void release(bool end_telnet);

    static constexpr size_t kTxSize = 4096;
    static constexpr size_t kReadChunk = 512;
    // One read's worth plus the replacement a split UTF-8 sequence may add.
    static constexpr size_t kRxSize = kReadChunk + 8;

    Kind kind_;
    int in_fd_;
    int out_fd_;
    std::string device_;
    LineOptions options_;
    std::string failure_;

    bool ready_ = false;
    bool lost_ = false;
    bool replied_ = false;
    bool in_socket_ = false;
    bool out_socket_ = false;
    bool in_tty_ = false;
    bool out_tty_ = false;
    bool modem_lines_ = false;
    int own_fd_ = -1;    // a device we opened (and close)
    int modem_fd_ = -1;  // the serial tty we drive, device or handed over
    int write_fd_ = -1;  // where output goes: out_fd_, or our own description of it
    int own_write_fd_ = -1;
    WriteWay write_way_ = WriteWay::Direct;
    int slot_ = -1;
    termios mode_{};

    uint8_t tx_[kTxSize];
    size_t tx_len_ = 0;
    int64_t tx_since_ms_ = 0;  // when the oldest unwritten byte came
    int64_t progress_ms_ = 0;  // last write that moved bytes, or when output began to wait
    uint8_t rx_[kRxSize];
    size_t rx_pos_ = 0;
    size_t rx_end_ = 0;

    TelnetFilter telnet_;
    Utf8Decoder utf8_;
};

bool DescriptorLine::init(int port) {
    if (ready_) return true;
    failure_.clear();
    lost_ = false;
    tx_len_ = rx_pos_ = rx_end_ = 0;
    telnet_.reset();
    utf8_.reset();
    switch (kind_) {
    case Kind::Stdio:
        failure_ = caller_ends(in_fd_, out_fd_);
        if (!failure_.empty()) return false;
        if (isatty(in_fd_) && tcgetattr(in_fd_, &mode_) == 0) {
            termios original = mode_;
            make_raw(mode_);
            save_slot(kStdioSlot, in_fd_, original);
            slot_ = kStdioSlot;
            guard_exit_paths();
            tcsetattr(in_fd_, TCSANOW, &mode_);
        }
        break;
    case Kind::Device: {
        std::string name = device_for_port(device_, port);
        // No controlling terminal, and no waiting for DCD on open.
        own_fd_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (own_fd_ < 0) {
            failure_ = name + " cannot be opened (" + std::strerror(errno) + ")";
            return false;
        }
        if (tcgetattr(own_fd_, &mode_) != 0) {
            failure_ = name + " is not a terminal";
            ::close(own_fd_);
            own_fd_ = -1;
            return false;
        }
        slot_ = kDeviceSlot;
        take_over_tty(own_fd_, slot_, mode_);
        modem_fd_ = own_fd_;
        in_fd_ = out_fd_ = own_fd_;
        break;
    }
    case Kind::Descriptor:
        failure_ = caller_ends(in_fd_, out_fd_);
        if (!failure_.empty()) return false;
        // The caller's socket must not leak into a sysop's shell or any
        // program the door runs: it would keep the call open after us.
        fcntl(in_fd_, F_SETFD, fcntl(in_fd_, F_GETFD) | FD_CLOEXEC);
        fcntl(out_fd_, F_SETFD, fcntl(out_fd_, F_GETFD) | FD_CLOEXEC);
        if (isatty(in_fd_) && tcgetattr(in_fd_, &mode_) == 0) {
            slot_ = kDescriptorSlot;
            take_over_tty(in_fd_, slot_, mode_);
            modem_fd_ = in_fd_;
        }
        break;
    }
    if (modem_fd_ >= 0) {
        int bits = 0;
        modem_lines_ = ioctl(modem_fd_, TIOCMGET, &bits) == 0;
    }
    in_socket_ = is_socket(in_fd_);
    out_socket_ = is_socket(out_fd_);
    in_tty_ = isatty(in_fd_) == 1;
    out_tty_ = isatty(out_fd_) == 1;
    ignore_sigpipe();
    setup_writes();
    ready_ = true;
    if (options_.telnet) {
        uint8_t offer[TelnetFilter::kOfferSize];
        append(offer, telnet_.offer(offer));
        flush();
    }
    return true;
}

void DescriptorLine::setup_writes() {
    write_fd_ = out_fd_;
    write_way_ = WriteWay::Direct;
    if (out_socket_) {
        write_way_ = WriteWay::Send;
        return;
    }
    if (own_fd_ >= 0) return;  // a device we opened non-blocking ourselves
    const int flags = fcntl(out_fd_, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) return;
    struct stat st {};
    if (fstat(out_fd_, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return;  // a file never holds us
    own_write_fd_ = open_own_description(out_fd_);
    if (own_write_fd_ >= 0) write_fd_ = own_write_fd_;
    else write_way_ = WriteWay::Toggle;
}

void DescriptorLine::set_rate(uint32_t baud) {
    if (!ready_ || modem_fd_ < 0 || options_.keep_speed) return;
    for (const Speed& s : kSpeeds) {
        if (s.bps != baud) continue;
        drain();
        cfsetispeed(&mode_, s.code);
        cfsetospeed(&mode_, s.code);
        tcsetattr(modem_fd_, TCSANOW, &mode_);
        return;
    }
    // Any other rate (a modem's connect speed such as 28800): the port keeps its own.
}

void DescriptorLine::append(const uint8_t* bytes, size_t count) {
    if (tx_len_ + count > kTxSize) flush();
    if (tx_len_ + count > kTxSize) return;  // the peer takes nothing and waiting is over
    if (tx_len_ == 0) tx_since_ms_ = progress_ms_ = monotonic_ms();
    std::memcpy(tx_ + tx_len_, bytes, count);
    tx_len_ += count;
}

void DescriptorLine::transmit(uint8_t byte) {
    if (!ready_ || lost_) return;
    uint8_t coded[4];
    size_t n = 1;
    coded[0] = byte;
    if (options_.utf8) n = cp437_to_utf8(byte, coded);
    uint8_t out[8];
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        if (options_.telnet) m += telnet_.escape(coded[i], out + m);
        else out[m++] = coded[i];
    }
    append(out, m);
}

void DescriptorLine::deliver(uint8_t byte) {
    if (!options_.utf8) {
        if (rx_end_ < kRxSize) rx_[rx_end_++] = byte;
        return;
    }
    uint32_t points[2];
    int n = utf8_.feed(byte, points);
    for (int i = 0; i < n; ++i)
        if (rx_end_ < kRxSize) rx_[rx_end_++] = unicode_to_cp437(points[i]);
}

ssize_t DescriptorLine::read_some(uint8_t* buffer, size_t size) {
    ssize_t n;
    if (in_socket_) {
        n = recv(in_fd_, buffer, size, MSG_DONTWAIT);
    } else if (own_fd_ >= 0) {
        n = ::read(in_fd_, buffer, size);  // opened non-blocking
    } else {
        // Inherited descriptors stay blocking (the BBS shares them): ask first.
        pollfd p{in_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return 0;
        if (p.revents & POLLNVAL) {
            lose_carrier();
            return 0;
        }
        n = ::read(in_fd_, buffer, size);
    }
    if (n > 0) return n;
    if (n == 0) {
        lose_carrier();  // EOF: the other side closed
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    lose_carrier();  // EIO from a pty whose other side closed, ECONNRESET, ...
    return 0;
}

bool DescriptorLine::read_and_filter() {
    uint8_t raw[kReadChunk];
    ssize_t n = read_some(raw, sizeof raw);
    for (ssize_t i = 0; i < n; ++i) {
        if (options_.telnet) telnet_.receive(raw[i], *this);
        else deliver(raw[i]);
    }
    if (replied_) {
        replied_ = false;
        flush();  // the client may be waiting for our answer
    }
    return n > 0;
}

LineStatus DescriptorLine::status() {
    if (!ready_) return {};
    if (rx_pos_ == rx_end_) {
        rx_pos_ = rx_end_ = 0;
        if (!lost_) read_and_filter();
    }
    LineStatus st;
    st.data_waiting = rx_pos_ < rx_end_;
    st.carrier = !lost_ && dcd_up();
    return st;
}

uint8_t DescriptorLine::receive() {
    if (rx_pos_ == rx_end_) return 0;
    return rx_[rx_pos_++];
}

bool DescriptorLine::dcd_up() const {
    if (!modem_lines_ || options_.ignore_dcd) return true;
    int bits = 0;
    if (ioctl(modem_fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CAR) != 0;
}

void DescriptorLine::purge_input() {
    if (!ready_) return;
    rx_pos_ = rx_end_ = 0;
    utf8_.reset();
    if (in_tty_) {
        tcflush(in_fd_, TCIFLUSH);
        return;
    }
    // A socket or pipe has no driver queue to drop: read off what is there
    // (bounded), still answering any telnet negotiation in it.
    for (int i = 0; i < 128 && !lost_; ++i) {
        rx_pos_ = rx_end_ = 0;
        if (!read_and_filter()) break;
    }
    rx_pos_ = rx_end_ = 0;
}

void DescriptorLine::purge_output() {
    if (!ready_) return;
    tx_len_ = 0;
    if (out_tty_) tcflush(out_fd_, TCOFLUSH);
}

void DescriptorLine::lower_dtr() {
    if (!ready_) return;
    drain();
    if (modem_fd_ >= 0) {
        int bits = TIOCM_DTR;
        ioctl(modem_fd_, TIOCMBIC, &bits);
    } else if (kind_ == Kind::Descriptor && out_socket_) {
        // A socket's hang-up: the caller is disconnected, as a modem would be.
        shutdown(out_fd_, SHUT_RDWR);
        lose_carrier();
    }
}

void DescriptorLine::deinit() { release(true); }

void DescriptorLine::release(bool end_telnet) {
    if (!ready_) return;
    // The client goes back to the BBS: binary left on would have it send
    // bare CRs at the BBS's prompts. A caller who is gone hears nothing.
    if (end_telnet && options_.telnet && !lost_ && !hangup_signalled()) {
        uint8_t undo[TelnetFilter::kUndoSize];
        append(undo, telnet_.undo(undo));
    }
    drain();
    if (own_write_fd_ >= 0) ::close(own_write_fd_);
    own_write_fd_ = write_fd_ = -1;
    if (slot_ >= 0) restore_slot(slot_);
    slot_ = -1;
    modem_fd_ = -1;
    modem_lines_ = false;
    if (own_fd_ >= 0) {
        ::close(own_fd_);
        own_fd_ = in_fd_ = out_fd_ = -1;
    }
    ready_ = false;
}

void DescriptorLine::lose_carrier() {
    lost_ = true;
    tx_len_ = 0;
}

void DescriptorLine::flush() {
    if (!ready_ || tx_len_ == 0) return;
    if (lost_) {
        tx_len_ = 0;
        return;
    }
    size_t done = 0;
    while (done < tx_len_) {
        const ssize_t w = write_some(tx_ + done, tx_len_ - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
        lose_carrier();  // EPIPE, ECONNRESET, EIO: the peer is gone
        return;
    }
    const int64_t now = monotonic_ms();
    if (done > 0) {
        std::memmove(tx_, tx_ + done, tx_len_ - done);
        tx_len_ -= done;
        progress_ms_ = tx_since_ms_ = now;
    } else if (now - progress_ms_ > kWriteStallMs) {
        lose_carrier();  // the line has taken nothing for the stall time
    }
}

void DescriptorLine::flush_if_due() {
    if (tx_len_ > 0 && monotonic_ms() - tx_since_ms_ >= kFlushDelayMs) flush();
}

ssize_t DescriptorLine::write_some(const uint8_t* bytes, size_t count) {
    switch (write_way_) {
    case WriteWay::Send: return send(write_fd_, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    case WriteWay::Direct: return ::write(write_fd_, bytes, count);
    case WriteWay::Toggle: break;
    }
    // The BBS's own description: non-blocking for this one write only.
    const int flags = fcntl(write_fd_, F_GETFL);
    if (flags < 0) return ::write(write_fd_, bytes, count);
    fcntl(write_fd_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t w = ::write(write_fd_, bytes, count);
    const int saved = errno;
    fcntl(write_fd_, F_SETFL, flags);
    errno = saved;
    return w;
}

int DescriptorLine::due_in_ms(bool watch_carrier) {
    if (!ready_ || lost_) return -1;
    int due = -1;
    if (tx_len_ > 0) {
        const int64_t left = progress_ms_ + kWriteStallMs + 1 - monotonic_ms();
        due = left > 0 ? static_cast<int>(left) : 0;
    }
    if (watch_carrier && modem_lines_ && !options_.ignore_dcd && (due < 0 || due > kCarrierCheckMs))
        due = kCarrierCheckMs;
    return due;
}

void DescriptorLine::drain() {
    flush();
    while (ready_ && !lost_ && tx_len_ > 0) {
        // After SIGHUP/SIGTERM the call is over: never wait on a dead line.
        if (hangup_signalled() && !out_socket_ && own_fd_ < 0) return;
        // A signal's pipe stays readable: watch it only until one came.
        pollfd p[2] = {{write_fd_, POLLOUT, 0}, {hangup_signalled() ? -1 : signal_wait_fd(), POLLIN, 0}};
        const int due = due_in_ms(false);
        const int r = poll(p, 2, due >= 0 && due < 1000 ? due : 1000);
        if (r > 0 && !(p[0].revents & POLLOUT) && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
            lose_carrier();
            return;
        }
        flush();
    }
}

class NoLine final : public LineBackend {
public:
    explicit NoLine(std::string why = {}) : why_(std::move(why)) {}
    bool init(int) override { return false; }
    std::string failure() const override { return why_; }
    void set_rate(uint32_t) override {}
    void transmit(uint8_t) override {}
    LineStatus status() override { return {}; }
    uint8_t receive() override { return 0; }
    void purge_input() override {}
    void purge_output() override {}
    void lower_dtr() override {}
    void deinit() override {}
    void flush() override {}
    void flush_if_due() override {}

private:
    std::string why_;
};

}  // namespace

std::string device_for_port(const std::string& pattern, int port) {
    std::string name = pattern;
    size_t at = name.find("%d");
    if (at != std::string::npos) name.replace(at, 2, std::to_string(port));
    return name;
}

std::unique_ptr<LineBackend> make_stdio_line(const LineOptions& options) {
    return std::make_unique<DescriptorLine>(DescriptorLine::Kind::Stdio, STDIN_FILENO, STDOUT_FILENO, "", options);
}

std::unique_ptr<LineBackend> make_device_line(const std::string& device, const LineOptions& options) {
    return std::make_unique<DescriptorLine>(DescriptorLine::Kind::Device, -1, -1, device, options);
}

std::unique_ptr<LineBackend> make_descriptor_line(int in_fd, int out_fd, const LineOptions& options) {
    return std::make_unique<DescriptorLine>(DescriptorLine::Kind::Descriptor, in_fd, out_fd, "", options);
}

namespace {

// A connection to the BBS waiting on 127.0.0.1:port for its door, or -1.
int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<LineBackend> make_line(const LineSettings& settings) {
    switch (settings.kind) {
    case LineSettings::Kind::Stdio: return make_stdio_line(settings.options);
    case LineSettings::Kind::Device: return make_device_line(settings.device, settings.options);
    case LineSettings::Kind::Descriptor: return make_descriptor_line(settings.in_fd, settings.out_fd, settings.options);
    case LineSettings::Kind::Connect: {
        const int fd = connect_loopback(settings.connect_port);
        if (fd < 0)
            return std::make_unique<NoLine>("nothing answers on 127.0.0.1:" + std::to_string(settings.connect_port) +
                                            " (" + std::strerror(errno) + ")");
        return make_descriptor_line(fd, fd, settings.options);
    }
    case LineSettings::Kind::Invalid: break;
    }
    return std::make_unique<NoLine>();
}

}  // namespace lintel
