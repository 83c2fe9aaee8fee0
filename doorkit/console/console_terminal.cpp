// SPDX-License-Identifier: MIT
// The sysop console on a terminal: ncursesw draws the local text screen
// (CP437 glyphs as Unicode, PC colours as terminal colours) and the keys are
// read straight from the terminal and decoded into BIOS codes by
// terminal_codec, so end of file and EIO are seen and Esc is timed here.
//
// Owns the terminal while it runs: its modes, the signal handlers that give
// it back on a fatal signal, the resize flag, and the shadow of what is on
// the terminal so that only changed cells are drawn.
// The kit's headers come first: curses.h defines macros (getch, erase, ...)
// that would otherwise rewrite their declarations.
#include "console.h"
#include "terminal_codec.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lintel {
namespace {

// How long an ESC waits for the rest of a key before it counts as Esc.
constexpr int kEscDelayMs = 25;

// Signals whose default action ends the program: the terminal is given back
// first, then the signal is raised again.
constexpr int kFatalSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGILL,  SIGABRT, SIGFPE,  SIGSEGV,   SIGBUS, SIGTERM,
                                 SIGSYS, SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// What a signal handler needs to give the terminal back, prepared ahead so
// the handler only calls tcsetattr and write.
volatile sig_atomic_t terminal_taken = 0;
int restore_in = -1;
int restore_out = -1;
termios saved_modes{};
char reset_sequence[256];
size_t reset_length = 0;
volatile sig_atomic_t resized = 0;
bool handlers_installed = false;
bool signal_ours[kSignalCount];
struct sigaction old_winch {};

class TerminalConsole;
TerminalConsole* current = nullptr;

// Put the terminal back as it was found; async-signal-safe.
void give_back_terminal() {
    if (!terminal_taken) return;
    terminal_taken = 0;
    tcsetattr(restore_in, TCSANOW, &saved_modes);
    size_t done = 0;
    while (done < reset_length) {
        ssize_t n = ::write(restore_out, reset_sequence + done, reset_length - done);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) done += static_cast<size_t>(n);
    }
}

void on_fatal_signal(int sig) {
    int saved_errno = errno;
    give_back_terminal();
    // SA_RESETHAND made the action the default again: raising it ends us.
    raise(sig);
    errno = saved_errno;
}

void on_resize(int) { resized = 1; }

// Take the signals that would otherwise leave the terminal raw. Only those
// still at their default are taken, so the door's own SIGHUP/SIGTERM flag
// (or a sanitizer's handlers) win; ncurses sees them taken and keeps off.
void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction old {};
        sigaction(kFatalSignals[i], nullptr, &old);
        signal_ours[i] = old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO);
        if (!signal_ours[i]) continue;
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(kFatalSignals[i], &sa, nullptr);
    }
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &old_winch);
}

// Hand back the signals taken above, where nobody has replaced them since.
void remove_handlers() {
    if (!handlers_installed) return;
    handlers_installed = false;
    for (int i = 0; i < kSignalCount; ++i) {
        if (!signal_ours[i]) continue;
        struct sigaction now {};
        sigaction(kFatalSignals[i], nullptr, &now);
        if (now.sa_handler == on_fatal_signal) signal(kFatalSignals[i], SIG_DFL);
    }
    sigaction(SIGWINCH, &old_winch, nullptr);
}

// Append a terminfo string without its padding marks ("$<5>").
void add_reset(const char* capability) {
    char* s = tigetstr(const_cast<char*>(capability));
    if (!s || s == reinterpret_cast<char*>(-1)) return;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        if (reset_length < sizeof reset_sequence) reset_sequence[reset_length++] = *p;
    }
}

// Make sure wide characters can be written: the sysop's locale if it is
// UTF-8, else C.UTF-8 (every terminal a sysop uses today speaks UTF-8).
void use_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

void ring_current_bell();

class TerminalConsole final : public SysopConsole {
public:
    TerminalConsole(int in_fd, int out_fd, SCREEN* screen, FILE* out, FILE* in)
        : in_(in_fd), out_(out_fd), screen_(screen), out_file_(out), in_file_(in) {
        setup_colours();
        take_input_modes();
        def_prog_mode();
        leaveok(stdscr, FALSE);
        read_size();
        erase();
        wnoutrefresh(stdscr);
        doupdate();
    }
    ~TerminalConsole() override { shutdown(); }

    bool key_waiting() override {
        if (!active_ || suspended_) return false;
        check_resize();
        if (key_count_ == 0) read_keys();
        return key_count_ > 0;
    }

    uint16_t read_key() override {
        if (key_count_ == 0) return 0;
        uint16_t key = keys_[key_head_];
        key_head_ = (key_head_ + 1) % kKeyRing;
        --key_count_;
        return key;
    }

    void present(const txt::Screen& screen) override {
        std::memcpy(want_, screen.cells, sizeof want_);
        want_x_ = screen.cur_x;
        want_y_ = screen.cur_y;
        have_screen_ = true;
        if (!active_ || suspended_) return;
        check_resize();
        draw();
    }

    int wait_fd() const override { return active_ && !suspended_ && !lost_ ? in_ : -1; }

    void suspend() override {
        if (!active_ || suspended_) return;
        suspended_ = true;
        endwin();
        tcsetattr(in_, TCSANOW, &saved_modes);
        terminal_taken = 0;
    }

    void resume() override {
        if (!active_ || !suspended_) return;
        suspended_ = false;
        reset_prog_mode();
        take_input_modes();
        terminal_taken = 1;
        read_size();
        stale_ = true;
        draw();
    }

    void bell() override {
        if (active_ && !suspended_) beep();
    }

    bool lost() const override { return lost_; }

    void shutdown() override {
        if (!active_) return;
        active_ = false;
        // A terminal that has gone needs no restoring, and endwin's drain
        // could wait on it for as long as its other side stays half-closed.
        const bool gone = lost_ || hung_up();
        if (!suspended_ && !gone) endwin();
        suspended_ = false;
        if (!gone) tcsetattr(in_, TCSANOW, &saved_modes);
        terminal_taken = 0;
        delscreen(screen_);
        screen_ = nullptr;
        std::fclose(out_file_);
        std::fclose(in_file_);
        remove_handlers();
        txt::set_bell_sink(nullptr);
        if (current == this) current = nullptr;
    }

    int columns() const override { return cols_; }
    int rows() const override { return rows_; }

    void set_footer(const char* text) override {
        std::snprintf(footer_, sizeof footer_, "%s", text ? text : "");
        footer_changed_ = true;
        if (active_ && !suspended_) draw();
    }

private:
    static constexpr int kKeyRing = 64;

    // The colour mode the terminal allows, and its pairs.
    void setup_colours() {
        if (!has_colors() || start_color() == ERR) return;
        if (COLORS >= 16 && COLOR_PAIRS >= 128) {
            mode_ = ColourMode::sixteen;
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            mode_ = ColourMode::eight;
        } else {
            return;
        }
        pairs_ = COLOR_PAIRS;
        const int width = mode_ == ColourMode::sixteen ? 16 : 8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < width; ++fg) {
                int pair = colour_pair(fg, bg, mode_, pairs_);
                if (pair > 0)
                    init_pair(static_cast<short>(pair), static_cast<short>(curses_colour(fg)),
                              static_cast<short>(curses_colour(bg)));
            }
        // Where pair 0 must stand for light grey on black, say so.
        if (colour_pair(7, 0, mode_, pairs_) == 0) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }

    // Raw 8-bit input: every key byte as it comes, nothing turned into signals.
    void take_input_modes() {
        termios t{};
        if (tcgetattr(in_, &t) != 0) return;
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        t.c_cflag |= CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(in_, TCSANOW, &t);
    }

    // The terminal's size from the kernel, and curses told of it.
    void read_size() {
        winsize ws{};
        if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
        rows_ = LINES;
        cols_ = COLS;
    }

    void check_resize() {
        if (!resized) return;
        resized = 0;
        read_size();
        stale_ = true;
        if (have_screen_) draw();
    }

    // Bring the terminal up to date with want_, cell by cell.
    void draw() {
        if (stale_) {
            erase();
            clearok(curscr, TRUE);
        }
        const int rows = rows_ < txt::kRows ? rows_ : txt::kRows;
        const int cols = cols_ < txt::kCols ? cols_ : txt::kCols;
        if (have_screen_)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) {
                    const txt::Cell& c = want_[y][x];
                    if (!stale_ && c == shown_[y][x]) continue;
                    draw_cell(y, x, c);
                    shown_[y][x] = c;
                }
        if ((stale_ || footer_changed_) && rows_ > txt::kRows) draw_footer();
        footer_changed_ = false;
        stale_ = false;
        place_cursor();
        wnoutrefresh(stdscr);
        doupdate();
    }

    void draw_cell(int y, int x, const txt::Cell& c) {
        CellStyle style = style_for(c.attr, mode_, pairs_);
        attr_t a = A_NORMAL;
        if (style.flags & kStyleBold) a |= A_BOLD;
        if (style.flags & kStyleBlink) a |= A_BLINK;
        if (style.flags & kStyleReverse) a |= A_REVERSE;
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(c.ch)), L'\0'};
        cchar_t cc;
        setcchar(&cc, text, a, static_cast<short>(style.pair), nullptr);
        mvwadd_wch(stdscr, y, x, &cc);
    }

    // The footer in reverse video across row 26, blank when there is none.
    void draw_footer() {
        const int cols = cols_ < txt::kCols ? cols_ : txt::kCols;
        const attr_t a = footer_[0] ? A_REVERSE : A_NORMAL;
        const size_t len = std::strlen(footer_);
        for (int x = 0; x < cols; ++x) {
            wchar_t text[2] = {
                static_cast<wchar_t>(static_cast<size_t>(x) < len ? static_cast<unsigned char>(footer_[x]) : ' '),
                L'\0'};
            cchar_t cc;
            setcchar(&cc, text, a, 0, nullptr);
            mvwadd_wch(stdscr, txt::kRows, x, &cc);
        }
    }

    // The cursor where the screen has it, hidden when that is off the terminal.
    void place_cursor() {
        const int x = want_x_ - 1;
        const int y = want_y_ - 1;
        const bool visible = have_screen_ && x >= 0 && y >= 0 && x < cols_ && y < rows_;
        if (visible) wmove(stdscr, y, x);
        if (visible != cursor_visible_) {
            curs_set(visible ? 1 : 0);
            cursor_visible_ = visible;
        }
    }

    bool hung_up() const {
        pollfd p{in_, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
    }

    // Move whatever the terminal has sent into bytes_, without blocking.
    // Returns false when nothing came.
    bool read_bytes(int timeout_ms) {
        if (lost_ || bytes_len_ == sizeof bytes_) return false;
        pollfd p{in_, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r <= 0) return false;
        ssize_t n = ::read(in_, bytes_ + bytes_len_, sizeof bytes_ - bytes_len_);
        if (n > 0) {
            bytes_len_ += static_cast<size_t>(n);
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) lost_ = true;  // EOF or EIO: the terminal is gone
        return false;
    }

    // Decode what has arrived into the key ring; an unfinished escape gets
    // the Esc delay to complete.
    void read_keys() {
        read_bytes(0);
        while (bytes_len_ > 0 && key_count_ < kKeyRing) {
            DecodedKey d = decode_key(bytes_, bytes_len_, true);
            if (d.used == 0 && !read_bytes(kEscDelayMs)) d = decode_key(bytes_, bytes_len_, false);
            if (d.used == 0) continue;
            std::memmove(bytes_, bytes_ + d.used, bytes_len_ - d.used);
            bytes_len_ -= d.used;
            if (d.key) {
                keys_[(key_head_ + key_count_) % kKeyRing] = d.key;
                ++key_count_;
            }
            if (bytes_len_ == 0) read_bytes(0);
        }
    }

    int in_, out_;
    SCREEN* screen_;
    FILE* out_file_;
    FILE* in_file_;
    ColourMode mode_ = ColourMode::mono;
    int pairs_ = 0;
    bool active_ = true;
    bool suspended_ = false;
    bool lost_ = false;
    bool stale_ = true;
    bool have_screen_ = false;
    bool cursor_visible_ = true;
    char footer_[txt::kCols + 1] = "";
    bool footer_changed_ = false;
    int rows_ = 0, cols_ = 0;
    txt::Cell want_[txt::kRows][txt::kCols];
    int want_x_ = 1, want_y_ = 1;
    txt::Cell shown_[txt::kRows][txt::kCols];
    uint8_t bytes_[256];
    size_t bytes_len_ = 0;
    uint16_t keys_[kKeyRing];
    int key_head_ = 0;
    int key_count_ = 0;
};

void ring_current_bell() {
    if (current) current->bell();
}

// Exit paths that skip shutdown (std::exit from anywhere) still restore.
void restore_at_exit() {
    if (current) current->shutdown();
}

}  // namespace

std::unique_ptr<SysopConsole> make_terminal_console_on(int in_fd, int out_fd) {
    if (current || !isatty(in_fd) || !isatty(out_fd)) return nullptr;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return nullptr;
    termios modes{};
    if (tcgetattr(in_fd, &modes) != 0) return nullptr;

    use_utf8_ctype();
    int out_copy = dup(out_fd);
    int in_copy = dup(in_fd);
    FILE* out = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
    FILE* in = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
    if (!out || !in) {
        if (out) std::fclose(out);
        else if (out_copy >= 0) close(out_copy);
        if (in) std::fclose(in);
        else if (in_copy >= 0) close(in_copy);
        return nullptr;
    }

    saved_modes = modes;
    restore_in = in_fd;
    restore_out = out_fd;
    install_handlers();  // before newterm, so ncurses leaves the signals to us
    SCREEN* screen = newterm(term, out, in);
    if (!screen) {
        remove_handlers();
        std::fclose(out);
        std::fclose(in);
        return nullptr;
    }
    set_term(screen);
    // A terminal that cannot move its cursor cannot show a screen.
    char* cup = tigetstr(const_cast<char*>("cup"));
    if (!cup || cup == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen);
        tcsetattr(in_fd, TCSANOW, &modes);
        remove_handlers();
        std::fclose(out);
        std::fclose(in);
        return nullptr;
    }
    raw();
    noecho();
    nonl();
    reset_length = 0;
    add_reset("sgr0");
    add_reset("cnorm");
    add_reset("rmcup");
    terminal_taken = 1;

    auto console = std::make_unique<TerminalConsole>(in_fd, out_fd, screen, out, in);
    current = console.get();
    txt::set_bell_sink(ring_current_bell);
    static bool exit_hook = false;
    if (!exit_hook) {
        exit_hook = true;
        std::atexit(restore_at_exit);
    }
    return console;
}

std::unique_ptr<SysopConsole> make_terminal_console() { return make_terminal_console_on(STDIN_FILENO, STDOUT_FILENO); }

uint16_t wait_key(SysopConsole& console) {
    for (;;) {
        console.present(txt::screen());
        if (console.key_waiting()) return console.read_key();
        int fd = console.wait_fd();
        if (fd < 0) return 0;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, -1);  // a resize interrupts it and is drawn above
    }
}

}  // namespace lintel
