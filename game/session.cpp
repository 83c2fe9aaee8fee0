// The session: one caller's run of the door from the command line to the
// error level handed back to the BBS, in its fixed order of steps. The
// before-exit hook installed half-way makes every later exit, the kit's own
// included, save the score table and the date.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gorvex.h"
#include "lintel.h"

namespace gorvex {

namespace {

void print_usage() {
    std::printf(
        "Usage: gorvex [DIRECTORY]\n"
        "\n"
        "GORVEX, a noughts and crosses door for BBSes. The BBS starts it with the\n"
        "directory that holds the caller's drop file (DOOR.SYS, DOOR32.SYS,\n"
        "DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS or EXITINFO.BBS); the\n"
        "error level tells the BBS how the call ended (10 normal end, 12 caller\n"
        "turned away, 1-5 carrier lost, hang-up, time up, inactivity, sysop).\n"
        "\n"
        "The caller's line (for a remote call) is chosen by the environment:\n"
        "  LINTEL_LINE        unset or stdio: standard input/output (a pty, socket\n"
        "                     or pipe from the BBS); fd:N for a descriptor the BBS\n"
        "                     passes (fd:R,W for a pair of pipes); otherwise a tty\n"
        "                     device such as /dev/ttyS%%d (the drop file's port\n"
        "                     fills %%d)\n"
        "  LINTEL_TELNET=1    speak telnet on a socket line\n"
        "  LINTEL_UTF8=1      UTF-8 to and from the caller in place of CP437\n"
        "  LINTEL_KEEP_SPEED=1  leave a tty device's speed as it is\n"
        "  LINTEL_IGNORE_DCD=1  a tty device without a carrier-detect wire\n"
        "A DOOR32.SYS naming an open socket (comm type 2) makes that socket the\n"
        "line, with telnet. A local call (baud 0 in the drop file) plays on this\n"
        "terminal.\n"
        "\n"
        "Other settings:\n"
        "  LINTEL_MONITOR     where the door's sysop-monitor socket goes (a\n"
        "                     directory or a path; default lintel.sock in the\n"
        "                     drop-file directory), or off; see lintel-monitor\n"
        "  GORVEX_DIE=N,...   fixed die numbers (0-32767) for tests and demos\n"
        "\n"
        "Files kept in the current directory (the game directory):\n"
        "  GORVEX.CFG    settings written by gxsetup: games per session, sessions\n"
        "                per day\n"
        "  GORVEX2.DAT   this month's score table\n"
        "  GORDATE2.DAT  the day of the last session\n"
        "  GORUSERS.DAT  today's sessions per caller\n"
        "  TOPUSER.DAT   the month's current leader\n"
        "  HALLFAME.DAT  the leaders of past months\n"
        "  GORVEX.LCK    held for a moment by each update, so that several nodes\n"
        "                can share the directory (*.TMP: files being replaced)\n"
        "\n"
        "  -h, --help     show this help\n"
        "      --version  show the version\n");
}

// GORVEX_DIE, for tests and benchmarks: the die's numbers (0-32767) as a
// comma-separated list, the last repeating, in place of the generator.
void script_die_from_environment() {
    static int numbers[64];
    static int length = 0;
    static int next = 0;
    const char* text = std::getenv("GORVEX_DIE");
    if (!text || !*text) return;
    length = next = 0;
    while (*text && length < 64) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (end == text) break;
        numbers[length++] = static_cast<int>(value < 0 ? 0 : value > 32767 ? 32767 : value);
        text = *end == ',' ? end + 1 : end;
    }
    if (length == 0) return;
    random_source = [] {
        const int r = numbers[next];
        if (next + 1 < length) ++next;
        return r;
    };
}

}  // namespace

void reset_game_state() {
    std::memset(board, 0, sizeof board);
    side = 0;
    move = 0;
    guard_down = 0;
    count = 0;
    t = 5;
    p = 2;
    wins = loss = ties = 0;
    score = 0;
    game = 1;
    seed_random(1);
    std::memset(&file, 0, sizeof file);
    usernum = 0;
    date = month = 0;
    datem = DateRecord{};
    month_year[0] = '\0';
    reset_score_state();
}

}  // namespace gorvex

using namespace gorvex;

int gorvex_main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("gorvex %s\n", GORVEX_VERSION);
        return 0;
    }
    reset_game_state();

    // 1-3: the drop file's directory, no kit banner, the day test.
    if (argc > 1) {
        std::strncpy(ln_control.info_path, argv[1], sizeof ln_control.info_path - 1);
        ln_control.info_path[sizeof ln_control.info_path - 1] = '\0';
    }
    ln_control.ln_nocopyright = 1;
    do_date();

    // 4-7: the kit, the settings, the daily limit, the month's name.
    ln_init();
    check_status();
    if (!read_users()) return 12;
    do_month();

    // 8-9: from here on every exit saves the table and the date.
    ln_control.ln_before_exit = save_file;
    read_dat_file();

    // 10-13: title, instructions, the board, the games.
    ln_set_attrib(15);
    ln_clr_scr();
    tintro();
    give_inst();
    seed_random(static_cast<uint16_t>(ln_unix_time() & 0xFFFF));
    script_die_from_environment();
    help();
    ln_clear_keybuffer();
    side = 1;
    play_game();

    // 14-15: the session's tallies, the top ten, the table and its leader.
    add_session();
    show_topscore();
    sort_top();
    write_dat_file();
    update_hof();

    // 16-18: the hall of fame, the farewell, the exit.
    ln_clr_scr();
    show_hall_fame();
    ln_clr_scr();
    farewell();
    ln_exit(10, 0);
    return 10;
}
