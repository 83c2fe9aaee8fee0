// SPDX-License-Identifier: MIT
// The session: one caller's run of the door from the command line to the
// error level handed back to the BBS, in its fixed order of steps. The
// before-exit hook installed half-way makes every later exit, the kit's own
// included, save the score table and the date.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bulletin.h"
#include "gorvex.h"
#include "league_run.h"
#include "lintel.h"
#include "pending.h"
#include "view.h"

namespace gorvex {

namespace {

void print_usage() {
    std::printf(
        "Usage: gorvex [-n N] [--line LINE] [DIRECTORY | DROPFILE]\n"
        "       gorvex --maintain [GAMEDIR]\n"
        "       gorvex --bulletin [--league] ans|asc|html [OUTPUT]\n"
        "       gorvex --league-sync [GAMEDIR]\n"
        "       gorvex --league-table [--month YYYY-MM] [GAMEDIR]\n"
        "\n"
        "GORVEX, a noughts and crosses door for BBSes. The BBS starts it with the\n"
        "directory that holds the caller's drop file (DOOR.SYS, DOOR32.SYS,\n"
        "DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS or EXITINFO.BBS).\n"
        "\n"
        "Exit codes (the error level the BBS sees):\n"
        "   0  failed start (the reason also goes to standard error and syslog)\n"
        "   1  carrier lost, or a hang-up signal (SIGHUP, SIGTERM)\n"
        "   2  the sysop hung up or locked the caller out\n"
        "   3  the caller's time used up\n"
        "   4  inactivity\n"
        "   5  the sysop dropped the caller back to the BBS\n"
        "  10  normal end\n"
        "  12  caller turned away (daily limit reached, or the table is full)\n"
        "\n"
        "The caller's line (for a remote call), the first of these that applies:\n"
        "  1. --line LINE, else LINTEL_LINE=LINE, whatever DOOR32.SYS says:\n"
        "     stdio (standard input/output), door32 (the handle DOOR32.SYS\n"
        "     names), fd:N (a descriptor the BBS passes: a socket, a terminal\n"
        "     or a two-way pipe), fd:R,W (a pair of pipes), connect:PORT\n"
        "     (connect to the BBS waiting on 127.0.0.1:PORT, with telnet), or a\n"
        "     tty device such as /dev/ttyS%%d (the drop file's port fills %%d)\n"
        "  2. the socket DOOR32.SYS names (comm type 2), with telnet, unless\n"
        "     standard input is a pty the BBS opened for the door: then that\n"
        "     pty is the line, even when DOOR32.SYS names a socket left open\n"
        "  3. the terminal DOOR32.SYS names (comm type 1)\n"
        "  4. standard input/output\n"
        "  LINTEL_TELNET=1    speak telnet on an fd: line; =0 never, not even on\n"
        "                     connect:PORT (a BBS relaying raw bytes)\n"
        "  LINTEL_UTF8=1      UTF-8 to and from the caller in place of CP437\n"
        "  LINTEL_KEEP_SPEED=1  leave a tty device's speed as it is\n"
        "  LINTEL_IGNORE_DCD=1  a tty device without a carrier-detect wire\n"
        "A local call (baud 0 in the drop file) plays on this terminal.\n"
        "\n"
        "Other settings:\n"
        "  LINTEL_MONITOR     where the door's sysop-monitor socket goes (a\n"
        "                     directory or a path; default lintel.sock in the\n"
        "                     drop-file directory), or off; see lintel-monitor\n"
        "  GORVEX_DIE=N,...   fixed die numbers (0-32767) for tests and demos,\n"
        "                     taken in turn, the last one repeating for ever\n"
        "  GORVEX_BULLETINS=DIR  every session that saves the table (and a new\n"
        "                     month) rewrites GORVEX.ANS, GORVEX.ASC and\n"
        "                     gorvex.html in DIR; in a league GXLEAGUE.ANS,\n"
        "                     GXLEAGUE.ASC and gxleague.html too, also after\n"
        "                     each --league-sync that changes the standings\n"
        "\n"
        "Files kept in the current directory (the game directory), found whatever\n"
        "the case of their names:\n"
        "  GORVEX.CFG    settings written by gxsetup: games per session, sessions\n"
        "                per day\n"
        "  GORVEX2.DAT   this month's score table\n"
        "  GORDATE2.DAT  the day of the last session\n"
        "  GORUSERS.DAT  today's sessions per caller\n"
        "  TOPUSER.DAT   the month's current leader\n"
        "  HALLFAME.DAT  the leaders of past months\n"
        "  LEAGUE.CFG    the InterBBS league this board plays in (optional)\n"
        "  LEAGUE.DAT    the league's standings, from the other boards\n"
        "  LEAGUE.OWN    this board's own snapshots sent to the league\n"
        "  LEAGUE.BAD/   league packets refused by --league-sync, kept as they came\n"
        "  *.TMP         files being replaced (the directory itself is locked for\n"
        "                a moment by each update, so that several nodes can share it)\n"
        "  PENDING/      results of sessions another process kept out of the lock\n"
        "                for 20 s, applied by the next door (or --maintain) that\n"
        "                holds it; PENDING/ASIDE/ holds files found there that were\n"
        "                not applied (reported)\n"
        "What could not be stored is reported to syslog (ident gorvex) and on the\n"
        "sysop's screen.\n"
        "\n"
        "DIRECTORY is the node directory the BBS wrote the drop file in; DROPFILE\n"
        "names the drop file itself (/bbs/node1/DOOR.SYS, any case), which is then\n"
        "the one read and written back. Without either, the current directory.\n"
        "\n"
        "  -n, --node N   the node the door runs on (1-127): it reads DORINFON.DEF\n"
        "                 (node 10: DORINFO0.DEF, 11: DORINFOA.DEF, and so on) and\n"
        "                 shows N on the status line and to lintel-monitor. Without\n"
        "                 it the node is the drop file's (DORINFOn.DEF, DOOR.SYS,\n"
        "                 DOOR32.SYS), else the number ending the directory's name\n"
        "                 (node2), else the directory it is in when that is a\n"
        "                 number (e/2/temp), else 1, and the only DORINFO?.DEF\n"
        "                 there is read\n"
        "  --line LINE    the caller's line (see above)\n"
        "  --bulletin FORMAT [OUTPUT]  write this month's top ten and the last\n"
        "                 hall-of-fame lines for the BBS, without a caller: ans\n"
        "                 (CP437 ANSI, 24 rows), asc (7-bit text) or html (a\n"
        "                 page); OUTPUT defaults to GORVEX.ANS, GORVEX.ASC or\n"
        "                 gorvex.html here, - is standard output\n"
        "  --maintain [GAMEDIR]  apply the results kept for later in PENDING (the\n"
        "                 game directory, default the current one), for cron;\n"
        "                 exit 0 when done, 1 when the lock could not be had\n"
        "  --bulletin --league FORMAT [OUTPUT]  the league's table of this month\n"
        "                 in the same formats (GXLEAGUE.ANS, GXLEAGUE.ASC or\n"
        "                 gxleague.html)\n"
        "  --league-sync [GAMEDIR]  merge the league packets binkd brought into\n"
        "                 LEAGUE.CFG's Inbound (from cron); exit 0 fine, 1 a file\n"
        "                 refused (held in LEAGUE.BAD/) or not read, 2 bad or\n"
        "                 missing LEAGUE.CFG, 3 LEAGUE.DAT not written (the\n"
        "                 inbound files are kept)\n"
        "  --league-table [--month YYYY-MM] [GAMEDIR]  the league's table of a\n"
        "                 month (default this one), one tab-separated line a row:\n"
        "                 RANK ADDRESS BOARD PLAYER POINTS WINS LOSSES TIES\n"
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

// A call opens a few files at a time beside its lines, sockets, the log
// and the monitor's connections; one that runs short mid-call loses the
// table's change and even the report of it. Checked before anything is
// read or written, after the soft limit is raised where the hard one lets.
constexpr int kNeededDescriptors = 32;
constexpr rlim_t kWantedLimit = 256;

bool enough_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
    if (limit.rlim_cur < kWantedLimit && limit.rlim_max > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max < kWantedLimit ? limit.rlim_max : kWantedLimit;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    int free = 0;
    for (rlim_t fd = 0; fd < limit.rlim_cur && free < kNeededDescriptors; ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) == -1 && errno == EBADF) ++free;
    if (free >= kNeededDescriptors) return true;
    std::fprintf(stderr,
                 "gorvex: too few file descriptors for a call: %d free, %d needed (RLIMIT_NOFILE %llu, hard "
                 "limit %llu); the call is refused, nothing read or written\n",
                 free, kNeededDescriptors, static_cast<unsigned long long>(limit.rlim_cur),
                 static_cast<unsigned long long>(limit.rlim_max));
    return false;
}

void set_hangups_blocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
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
    reset_play_report();
    view::reset();
}

}  // namespace gorvex

using namespace gorvex;

int gorvex_main(int argc, char** argv) {
    // First of all: a hang-up in the first moments ends the door with its
    // level, not by the signal.
    ln_catch_signals();
    // Options first; the first other argument is the node directory or the
    // drop file, and any after it are ignored.
    if (argc > 1 && std::strcmp(argv[1], "--bulletin") == 0) return bulletin_main(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--maintain") == 0) return maintain_main(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--league-sync") == 0) return league_sync_main(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--league-table") == 0) return league_table_main(argc - 2, argv + 2);
    const char* path = nullptr;
    int node = 0;
    for (int i = 1; i < argc && !path; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            print_usage();
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("gorvex %s\n", GORVEX_VERSION);
            return 0;
        }
        const char* value = nullptr;
        if (std::strcmp(arg, "-n") == 0 || std::strcmp(arg, "--node") == 0) {
            value = i + 1 < argc ? argv[++i] : "";
        } else if (std::strncmp(arg, "--node=", 7) == 0) {
            value = arg + 7;
        } else if (std::strcmp(arg, "--line") == 0 && i + 1 < argc) {
            setenv("LINTEL_LINE", argv[++i], 1);  // names the line as LINTEL_LINE does, and wins over it
        } else if (std::strncmp(arg, "--line=", 7) == 0) {
            setenv("LINTEL_LINE", arg + 7, 1);
        } else if (std::strcmp(arg, "--") == 0) {
            if (i + 1 < argc) path = argv[i + 1];
            break;
        } else if (arg[0] == '-' && arg[1]) {
            std::fprintf(stderr, "gorvex: unknown option %s (see gorvex --help)\n", arg);
            return 0;
        } else {
            path = arg;
        }
        if (value) {
            char* end = nullptr;
            const long n = std::strtol(value, &end, 10);
            if (!*value || *end || n < 1 || n > 127) {
                std::fprintf(stderr, "gorvex: --node wants a node number from 1 to 127, not \"%s\"\n", value);
                return 0;
            }
            node = static_cast<int>(n);
        }
    }
    reset_game_state();
    if (!enough_descriptors()) return 0;
    // Hung up already: the caller has gone before anything was read.
    if (ln_hangup_signalled()) return 1;
    // From the day test until the drop file has been read a hang-up waits:
    // the call then ends having written all of what it writes, or nothing.
    set_hangups_blocked(true);

    // 1-3: the drop file's directory (in full too: the record holds 59
    // characters), the node, no kit banner, the day test.
    if (path) {
        std::strncpy(ln_control.info_path, path, sizeof ln_control.info_path - 1);
        ln_control.info_path[sizeof ln_control.info_path - 1] = '\0';
        ln_set_info_path(path);
    }
    if (node) ln_control.ln_rbbs_node = static_cast<int8_t>(node);
    ln_control.ln_nocopyright = 1;
    do_date();
    if (day_test_skipped()) return 1;

    // 4-7: the kit, the settings, the daily limit, the month's name.
    ln_init();
    set_hangups_blocked(false);
    // The drop file is read: a hang-up that waited writes it back now.
    if (ln_hangup_signalled()) {
        ln_exit(1, 0);
        return 1;
    }
    check_status();
    if (!read_users()) return 12;
    do_month();

    // 8-9: from here on every exit saves the table and the date.
    ln_control.ln_before_exit = save_file;
    read_dat_file();

    // 10-13: title, instructions, the board, the games.
    view::colour(15);
    view::clear();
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
    // In a league: the league's standings, this call's games in them.
    if (league_configured()) show_league();

    // 16-18: the hall of fame, the farewell, the exit.
    view::clear();
    show_hall_fame();
    view::clear();
    farewell();
    view::flush();
    ln_exit(10, 0);
    return 10;
}
