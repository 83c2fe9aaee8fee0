// SPDX-License-Identifier: MIT
// The small text files around the score table: the settings GORVEX.CFG,
// the daily plays GORUSERS.DAT with its refusal screen, the month's leader
// TOPUSER.DAT and the hall of fame HALLFAME.DAT.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamefiles.h"
#include "gorvex.h"
#include "lintel.h"
#include "pending.h"
#include "view.h"
#include "store.h"

namespace gorvex {

int16_t p = 2;

namespace {

constexpr const char* kUsersFile = "GORUSERS.DAT";

// The hall of fame as a plain table: the month, the leader, the points.
constexpr view::Column kFameColumns[] = {{"Month", 10, false}, {"Player", 36, false}, {"Score", 6, true}};

// Columns from..to (1-based) of a hall-of-fame line, without the blanks
// around them.
void fame_field(const char* line, std::size_t from, std::size_t to, char (&out)[40]) {
    const std::size_t length = std::strlen(line);
    std::size_t begin = from - 1;
    std::size_t end = to < length ? to : length;
    while (begin < end && line[begin] == ' ') ++begin;
    while (end > begin && line[end - 1] == ' ') --end;
    std::size_t n = end > begin ? end - begin : 0;
    if (n >= sizeof out) n = sizeof out - 1;
    if (n > 0) std::memcpy(out, line + begin, n);
    out[n] = '\0';
}

// One line of HALLFAME.DAT as TOPUSER.DAT writes it (the month in columns
// 7-16, the name in 25-60, the points from 62) as a row of the table; the
// caller's own months marked.
void plain_fame_row(const char* line) {
    char month_name[40];
    char name[40];
    char points[40];
    fame_field(line, 7, 16, month_name);
    fame_field(line, 25, 60, name);
    fame_field(line, 62, 78, points);
    if (!month_name[0] && !name[0]) return;
    const char* const cells[] = {month_name, name, points};
    view::table_row(kFameColumns, cells, std::strncmp(name, ln_control.user_name, kNameBytes) == 0);
}

// The caller has had today's sessions: offer the scores, then end with 12.
void refuse_caller() {
    view::colour(15);
    view::clear();
    view::at(9, 19);
    view::text("You Have Played The Maximum Turns Allowed Today");
    view::colour(11);
    view::at(11, 25);
    view::text("Would you Like to View The Scores [Y/n]");
    if (ask_yes_no(true)) {
        view::clear();
        // The month's name is otherwise only set after this check.
        do_month();
        read_dat_file();
        show_topscore();
        sort_top();
    }
    view::colour(0);
    view::clear();
    view::at(13, 29);
    view::printf("@\x0E Thanks For Using Gorvex!");
    view::delay(2500);
    ln_exit(12, 0);
}

// Blanks, an optional sign, digits and blanks again: all a settings line
// should hold.
bool plain_number(const char* text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (blank(*text)) ++text;
    if (*text == '+' || *text == '-') ++text;
    if (*text < '0' || *text > '9') return false;
    while (*text >= '0' && *text <= '9') ++text;
    while (blank(*text)) ++text;
    return *text == '\0';
}

// The settings file as the sysop finds it: the game directory's full path.
std::string settings_path() {
    const dirfiles::Name name = game_file("GORVEX.CFG");
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return name.c_str();
    return std::string(cwd) + "/" + name.c_str();
}

// A settings line that is no number, or one that leaves the door without
// games or sessions, is read as it always was (like atol) but the sysop is
// told: otherwise a damaged file silently makes a door nobody can play.
void check_setting(int line_number, const char* line, int16_t value) {
    if (plain_number(line) && value > 0) return;
    char shown[80];
    std::snprintf(shown, sizeof shown, "%s", line);
    show_as_text(shown);
    const bool games = line_number == 1;
    char effect[80];
    if (value > 0) std::snprintf(effect, sizeof effect, games ? "%d games a session" : "%d sessions a day", value);
    else
        std::snprintf(
            effect, sizeof effect, "%s",
            games ? "no game is played in a session" : "a caller is turned away after the first session of the day");
    const char* problem = !plain_number(line) ? "is not a number" : value == 0 ? "is 0" : "is below 0";
    ln_report("%s line %d \"%s\" %s (%s): read as %d, %s; set it again with gxsetup", settings_path().c_str(),
              line_number, shown, problem, games ? "games per session" : "sessions per day", value, effect);
}

}  // namespace

void check_status() {
    std::FILE* in = open_game_file("GORVEX.CFG");
    if (in) {
        char line[80];
        if (read_text_line(in, line)) {
            t = parse_number(line);
            check_setting(1, line, t);
        } else {
            ln_report(
                "%s is empty: the defaults are used (%d games per session, %d sessions per day); set them "
                "with gxsetup",
                settings_path().c_str(), t, p);
        }
        // A file of one line leaves the daily limit at its default.
        if (read_text_line(in, line)) {
            p = parse_number(line);
            check_setting(2, line, p);
        }
        std::fclose(in);
        return;
    }
    view::colour(12);
    view::clear();
    view::at(11, 12);
    view::printf("@\x0C Warning! GORVEX.CFG file is missing, using default settings!");
    view::at(13, 23);
    view::printf("@\x0F Use GXSETUP.EXE to configure GORVEX.");
    view::delay(3500);
}

bool read_users() {
    // The count is read and the session recorded under one lock, so the
    // same caller starting on two nodes at once cannot slip past the limit.
    DirLock lock;
    int16_t n = 0;
    if (std::FILE* in = open_game_file(kUsersFile)) {
        // Pairs of lines: a name, then that caller's count so far today.
        char name[80];
        char number[80];
        while (read_text_line(in, name)) {
            if (!read_text_line(in, number)) number[0] = '\0';
            if (std::strncmp(name, ln_control.user_name, kNameBytes) != 0) continue;
            n = parse_number(number);
            if (n >= p) {
                std::fclose(in);
                lock.release();
                refuse_caller();
                return false;
            }
        }
        std::fclose(in);
    }
    if (lock.held_off()) {
        // Counted when the result is applied, against the file as it is then.
        PendingResult r = session_result();
        r.count = true;
        keep_for_later(r, "This session's daily count");
        return true;
    }
    char pair[128];
    const int length = std::snprintf(pair, sizeof pair, "%.35s\n%d\n", ln_control.user_name, n + 1);
    if (length > 0)
        append_to_file(kUsersFile, pair, static_cast<std::size_t>(length),
                       "this session is not counted against the daily limit");
    return true;
}

void update_hof() {
    char line[160];
    const int length = std::snprintf(line, sizeof line, "      %-10s        %-36s %-6" PRId32 "\n", month_year,
                                     file.user[0], file.new_score[0]);
    if (length <= 0) return;
    DirLock lock;
    if (lock.held_off()) return;  // the result kept for later rewrites it
    write_whole_file("TOPUSER.DAT", line, static_cast<std::size_t>(length), false, "the month's leader is not updated");
}

void hall_of_fame() {
    DirLock lock;
    std::FILE* in = open_game_file("TOPUSER.DAT");
    if (!in) return;
    char line[80];
    const bool got = read_text_line(in, line);
    std::fclose(in);
    if (!got) return;
    const std::size_t length = std::strlen(line);
    line[length] = '\n';
    append_to_file("HALLFAME.DAT", line, length + 1, "the ended month's leader is not in the hall of fame");
}

void show_hall_fame() {
    view::colour(11);
    view::clear();
    view::at(11, 16);
    view::printf("@\x0B Would You Like To See The Hall Of Fame? (Y/n)");
    if (!ask_yes_no(true)) return;

    std::FILE* in = open_game_file("HALLFAME.DAT");
    if (!in) {
        view::printf("@\x0F\n\r\n\r                No Hall Of Fame Players Yet!\n\r\n\r\n\r");
    } else {
        view::clear();
        view::at(2, 18);
        view::printf("@\x0B Hall Of Fame Players Of Gorvex");
        if (view::plain()) {
            view::table_heading(kFameColumns);
        } else {
            ln_set_cursor(4, 4);
            ln_printf("@\x0E    Month               Player                            Score");
            char rule[80] = "@\x03 ";
            std::memset(rule + 3, '\xCD', 70);
            rule[73] = '\0';
            ln_set_cursor(6, 4);
            ln_printf("%s", rule);
            ln_set_cursor(8, 1);
        }
        char line[80];
        while (read_text_line(in, line)) {
            // Each line holds a caller's name: plain text, no colour
            // escapes, no control bytes.
            show_as_text(line);
            if (view::plain()) {
                plain_fame_row(line);
                continue;
            }
            ln_set_attrib(15);
            ln_disp_str(line);
            ln_disp_str("\n\r");
        }
        std::fclose(in);
    }
    view::printf("@\x0B\n\r                Any Key To Continue");
    view::key();
}

}  // namespace gorvex
