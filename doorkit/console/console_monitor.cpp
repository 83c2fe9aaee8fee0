// SPDX-License-Identifier: MIT
// The monitored console: wraps the door's own console (terminal or headless)
// and adds a Unix-domain socket through which sysop monitors watch the local
// screen and type local keys. Monitors only ever see what the door already
// shows, and their keys arrive exactly like the sysop keyboard's.
//
// Owns the socket file (mode 0600, removed at shutdown, a stale one from a
// killed door replaced), the monitors' connections with their send buffers
// and per-monitor shadows of what each has been sent, and the one epoll
// descriptor that stands for "the sysop may have done something" so the
// door's wait stays a single poll. With no monitor attached a present is
// the inner console's alone: no copies, no sends.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "console.h"
#include "monitor_protocol.h"
#include "monitor_socket.h"

namespace lintel {
namespace {

using namespace monitor;

constexpr int kMaxMonitors = 8;
constexpr size_t kSendRoom = 64 * 1024;  // per monitor; a monitor this far behind gets the whole screen next
constexpr size_t kReceiveRoom = 64;
// Keys typed ahead of the door. The kernel takes every waiting key at each
// pass, so only a door that runs no pass for a while (a shell, a full key
// queue the program does not read) fills this; a key beyond it is refused
// and the monitor that typed it is told how many were.
constexpr size_t kMaxKeys = 1024;
// A connection that has not attached by then is closed: idle connections
// must never fill the table and lock the sysop out. (A listing monitor
// takes its hello and leaves well within it.)
constexpr int64_t kAttachWaitMs = 3000;

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// True when something answers on the socket at path (a live door).
bool someone_listening(const std::string& path) {
    int fd = connect_socket(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The listening socket at path, mode 0600; -1 when it cannot be made.
int listen_at(const std::string& path, ino_t& inode) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        // Only a socket nobody answers on is ours to replace.
        if (!S_ISSOCK(st.st_mode) || someone_listening(path)) return -1;
        unlink(path.c_str());
    }
    sockaddr_un addr;
    int dir_fd;
    if (!socket_address(path, addr, dir_fd)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (dir_fd >= 0) close(dir_fd);
        return -1;
    }
    const mode_t old_mask = umask(0177);  // born 0600: never a moment open to others
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old_mask);
    if (dir_fd >= 0) close(dir_fd);
    if (bound != 0 || listen(fd, 4) != 0 || lstat(path.c_str(), &st) != 0) {
        if (bound == 0) unlink(path.c_str());
        close(fd);
        return -1;
    }
    chmod(path.c_str(), 0600);
    inode = st.st_ino;
    return fd;
}

struct Monitor {
    int fd = -1;
    bool attached = false;
    int64_t accepted_ms = 0;  // when it connected, for the attach wait
    bool resync = true;       // next frame is the whole screen
    uint64_t order = 0;       // attach order; the oldest attached monitor types
    bool typist = false;
    uint8_t in[kReceiveRoom];
    size_t in_len = 0;
    uint32_t refused = 0;  // keys refused since the monitor was last told
    std::unique_ptr<uint8_t[]> out;
    size_t out_len = 0;
    txt::Cell shown[txt::kRows][txt::kCols];
    int shown_x = 0, shown_y = 0;
};

class MonitoredConsole final : public SysopConsole {
public:
    MonitoredConsole(std::unique_ptr<SysopConsole> inner, int listen_fd, int epoll_fd, std::string path, ino_t inode,
                     std::function<std::string()> describe, std::function<bool(uint16_t)> allow_key)
        : inner_(std::move(inner)),
          listen_fd_(listen_fd),
          epoll_fd_(epoll_fd),
          path_(std::move(path)),
          inode_(inode),
          describe_(std::move(describe)),
          allow_key_(std::move(allow_key)) {
        watch(listen_fd_, EPOLLIN);
        inner_fd_ = inner_->wait_fd();
        if (inner_fd_ >= 0) watch(inner_fd_, EPOLLIN);
        monitors_.reserve(kMaxMonitors);
    }
    ~MonitoredConsole() override { shutdown(); }

    bool key_waiting() override {
        service();
        if (inner_->key_waiting()) {
            from_inner_ = true;
            return true;
        }
        from_inner_ = false;
        return key_count_ > 0;
    }

    uint16_t read_key() override {
        if (from_inner_) return inner_->read_key();
        if (key_count_ == 0) return 0;
        const uint16_t key = keys_[key_head_];
        key_head_ = (key_head_ + 1) % kMaxKeys;
        --key_count_;
        return key;
    }

    void present(const txt::Screen& screen) override {
        inner_->present(screen);
        if (attached_count_ == 0) return;
        for (auto& m : monitors_)
            if (m.attached) send_frame(m, screen);
        flush_all_monitors();
    }

    int wait_fd() const override { return epoll_fd_; }
    // A connection that has not attached is closed at the end of its
    // attach wait even on a door that sleeps until its next minute.
    int due_in_ms() const override {
        int due = inner_->due_in_ms();
        const int64_t now = monotonic_ms();
        for (const auto& m : monitors_) {
            if (m.fd < 0 || m.attached) continue;
            const int64_t left = m.accepted_ms + kAttachWaitMs + 1 - now;
            const int ms = left > 0 ? static_cast<int>(left) : 0;
            if (due < 0 || ms < due) due = ms;
        }
        return due;
    }
    void suspend() override { inner_->suspend(); }
    void resume() override {
        inner_->resume();
        // The inner console's descriptor can change across a shell.
        refresh_inner_fd();
    }
    void bell() override {
        inner_->bell();
        for (auto& m : monitors_)
            if (m.attached) queue(m, kBell, nullptr, 0);
        flush_all_monitors();
    }
    bool lost() const override { return inner_->lost(); }
    bool headless() const override { return inner_->headless(); }
    int columns() const override { return inner_->columns(); }
    int rows() const override { return inner_->rows(); }
    void set_footer(const char* text) override { inner_->set_footer(text); }

    void shutdown() override {
        if (listen_fd_ < 0) return;
        for (auto& m : monitors_) close(m.fd);
        monitors_.clear();
        close(listen_fd_);
        listen_fd_ = -1;
        close(epoll_fd_);
        // Remove the socket file only if it is still the one we made.
        struct stat st {};
        if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
        inner_->shutdown();
    }

private:
    void watch(int fd, uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = fd;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    }

    void refresh_inner_fd() {
        int fd = inner_->lost() ? -1 : inner_->wait_fd();
        if (fd == inner_fd_) return;
        if (inner_fd_ >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, inner_fd_, nullptr);
        inner_fd_ = fd;
        if (fd >= 0) watch(fd, EPOLLIN);
    }

    // Everything the monitors have done since the last look: new
    // connections, keys, departures, send buffers that can move on.
    void service() {
        if (listen_fd_ < 0) return;
        epoll_event events[kMaxMonitors + 2];
        int n = epoll_wait(epoll_fd_, events, kMaxMonitors + 2, 0);
        bool any_monitor = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listen_fd_) {
                accept_monitors();
            } else if (fd != inner_fd_) {
                any_monitor = true;
            }
        }
        if (any_monitor) {
            for (auto& m : monitors_) read_monitor(m);
            flush_all_monitors();
            drop_closed();
        }
        close_unattached(monotonic_ms() - kAttachWaitMs);
        // A terminal that is gone would keep the epoll readable for ever.
        if (inner_fd_ >= 0 && inner_->lost()) refresh_inner_fd();
    }

    // Closes the connections that have not attached since `before` (all
    // unattached ones for a time in the future).
    void close_unattached(int64_t before) {
        bool any = false;
        for (auto& m : monitors_) {
            if (m.fd < 0 || m.attached || m.accepted_ms > before) continue;
            hang_up(m);
            any = true;
        }
        if (any) drop_closed();
    }

    // A full table makes room by closing the connection that has waited
    // longest without attaching (after taking what every one has sent).
    bool make_room() {
        if (monitors_.size() < kMaxMonitors) return true;
        for (auto& m : monitors_) read_monitor(m);
        drop_closed();
        Monitor* oldest = nullptr;
        for (auto& m : monitors_)
            if (m.fd >= 0 && !m.attached && (!oldest || m.accepted_ms < oldest->accepted_ms)) oldest = &m;
        if (oldest) {
            hang_up(*oldest);
            drop_closed();
        }
        return monitors_.size() < kMaxMonitors;
    }

    void accept_monitors() {
        for (;;) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            // Only the door's own user, or root, may watch or type.
            if (!peer_allowed(fd) || !make_room()) {
                close(fd);
                continue;
            }
            monitors_.emplace_back();
            Monitor& m = monitors_.back();
            m.fd = fd;
            m.accepted_ms = monotonic_ms();
            m.out = std::make_unique<uint8_t[]>(kSendRoom);
            watch(fd, EPOLLIN);
            std::string hello = describe_ ? describe_() : std::string();
            queue(m, kHello, hello.data(), hello.size());
            flush(m);
        }
    }

    // Take the messages a monitor has sent.
    void read_monitor(Monitor& m) {
        if (m.fd < 0) return;
        for (;;) {
            ssize_t n = recv(m.fd, m.in + m.in_len, sizeof m.in - m.in_len, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                hang_up(m);
                return;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;  // all taken
            m.in_len += static_cast<size_t>(n);
            Message msg;
            size_t used;
            size_t offset = 0;
            while ((used = next_message(m.in + offset, m.in_len - offset, msg)) > 0) {
                offset += used;
                handle(m, msg);
                if (m.fd < 0) return;
            }
            std::memmove(m.in, m.in + offset, m.in_len - offset);
            m.in_len -= offset;
            // A message that can never fit is no monitor speaking.
            if (m.in_len == sizeof m.in) {
                hang_up(m);
                return;
            }
        }
        tell_refused(m);
    }

    void handle(Monitor& m, const Message& msg) {
        switch (msg.type) {
        case kAttach:
            if (m.attached) return;
            m.attached = true;
            m.order = ++attach_serial_;
            m.resync = true;
            ++attached_count_;
            send_frame(m, txt::screen());
            choose_typist();
            return;
        case kKey: {
            if (msg.length != 2 || !m.typist) return;
            const auto key = static_cast<uint16_t>(msg.payload[0] | msg.payload[1] << 8);
            if (allow_key_ && !allow_key_(key)) return;
            if (key_count_ == kMaxKeys) {
                ++m.refused;
                return;
            }
            keys_[(key_head_ + key_count_) % kMaxKeys] = key;
            ++key_count_;
            return;
        }
        default: hang_up(m); return;
        }
    }

    // Keys that did not fit: the monitor shows how many.
    void tell_refused(Monitor& m) {
        if (m.fd < 0 || m.refused == 0) return;
        const uint32_t n = m.refused;
        const uint8_t count[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                                  static_cast<uint8_t>(n >> 24)};
        queue(m, kRefused, count, sizeof count);
        m.refused = 0;
    }

    // The oldest attached monitor types; tell everyone who changed role.
    void choose_typist() {
        Monitor* oldest = nullptr;
        for (auto& m : monitors_)
            if (m.fd >= 0 && m.attached && (!oldest || m.order < oldest->order)) oldest = &m;
        for (auto& m : monitors_) {
            if (m.fd < 0 || !m.attached) continue;
            const bool typist = &m == oldest;
            if (typist == m.typist && m.order != attach_serial_) continue;
            m.typist = typist;
            const uint8_t role = typist ? 1 : 0;
            queue(m, kRole, &role, 1);
        }
    }

    void hang_up(Monitor& m) {
        if (m.fd < 0) return;
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, m.fd, nullptr);
        close(m.fd);
        m.fd = -1;
        if (m.attached) {
            m.attached = false;
            --attached_count_;
            if (m.typist) {
                m.typist = false;
                choose_typist();
            }
        }
    }

    void drop_closed() {
        for (size_t i = 0; i < monitors_.size();) {
            if (monitors_[i].fd < 0) {
                monitors_.erase(monitors_.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }

    // The cells this monitor has not yet been sent; the whole screen after
    // an attach or an overflow.
    void send_frame(Monitor& m, const txt::Screen& screen) {
        if (m.fd < 0) return;
        if (kSendRoom - m.out_len < kMaxFrame) {
            // Too far behind: let the backlog drain, then send the screen whole.
            m.resync = true;
            return;
        }
        size_t n = encode_frame(m.resync ? nullptr : m.shown, m.shown_x, m.shown_y, screen, m.out.get() + m.out_len,
                                kSendRoom - m.out_len);
        if (n == 0) return;
        m.out_len += n;
        std::memcpy(m.shown, screen.cells, sizeof m.shown);
        m.shown_x = screen.cur_x;
        m.shown_y = screen.cur_y;
        m.resync = false;
    }

    void queue(Monitor& m, uint8_t type, const void* payload, size_t length) {
        if (m.fd < 0) return;
        size_t n = put_message(m.out.get() + m.out_len, kSendRoom - m.out_len, type, payload, length);
        m.out_len += n;
    }

    // Send what the socket takes now; the rest waits for it to drain.
    void flush(Monitor& m) {
        if (m.fd < 0 || m.out_len == 0) return;
        size_t done = 0;
        while (done < m.out_len) {
            ssize_t n = send(m.fd, m.out.get() + done, m.out_len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            hang_up(m);
            return;
        }
        std::memmove(m.out.get(), m.out.get() + done, m.out_len - done);
        m.out_len -= done;
        // Wake the door when the socket can take the rest.
        epoll_event ev{};
        ev.events = EPOLLIN | (m.out_len ? EPOLLOUT : 0u);
        ev.data.fd = m.fd;
        epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, m.fd, &ev);
        // A monitor that fell behind gets the whole screen once it has room.
        if (m.resync && m.attached && m.out_len == 0) {
            send_frame(m, txt::screen());
            if (m.out_len) flush(m);
        }
    }

    void flush_all_monitors() {
        for (auto& m : monitors_) flush(m);
        drop_closed();
    }

    std::unique_ptr<SysopConsole> inner_;
    int listen_fd_;
    int epoll_fd_;
    std::string path_;
    ino_t inode_;
    std::function<std::string()> describe_;
    std::function<bool(uint16_t)> allow_key_;
    int inner_fd_ = -1;
    std::vector<Monitor> monitors_;
    int attached_count_ = 0;
    uint64_t attach_serial_ = 0;
    uint16_t keys_[kMaxKeys];
    size_t key_head_ = 0;
    size_t key_count_ = 0;
    bool from_inner_ = false;
};

}  // namespace

std::unique_ptr<SysopConsole> make_monitored_console(std::unique_ptr<SysopConsole> inner,
                                                     const std::string& socket_path,
                                                     std::function<std::string()> describe,
                                                     std::function<bool(uint16_t)> allow_key) {
    if (!inner || socket_path.empty()) return inner;
    ino_t inode = 0;
    int listen_fd = listen_at(socket_path, inode);
    if (listen_fd < 0) return inner;
    int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) {
        close(listen_fd);
        unlink(socket_path.c_str());
        return inner;
    }
    return std::make_unique<MonitoredConsole>(std::move(inner), listen_fd, epoll_fd, socket_path, inode,
                                              std::move(describe), std::move(allow_key));
}

}  // namespace lintel
