// SPDX-License-Identifier: MIT
// The league in the game directory (see league_run.h): its files, the
// sending of this board's snapshot, --league-sync and --league-table.
//
// --league-sync keeps one order that a kill at any moment cannot spoil:
// merge in memory, pass the newly accepted packets on, write LEAGUE.DAT
// whole (temporary file, fsync, rename), and only then delete the merged
// files and move the refused ones. A run killed before the rename leaves
// every inbound file in place, so the next run merges them again (what it
// passes on twice arrives as a duplicate and is dropped).
#include "league_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "bulletin.h"
#include "dirfiles.h"
#include "gamefiles.h"
#include "lintel.h"
#include "store.h"

namespace gorvex {

namespace {

using league::Config;
using league::Link;
using league::Packet;
using league::Problem;
using league::Snapshot;
using league::Store;

constexpr const char* kConfigFile = "LEAGUE.CFG";
constexpr const char* kStoreFile = "LEAGUE.DAT";
constexpr const char* kOwnFile = "LEAGUE.OWN";
constexpr const char* kBadDir = "LEAGUE.BAD";
constexpr std::size_t kMaxStoreBytes = 64u << 20;
constexpr int64_t kResendAfterS = 24 * 60 * 60;

// The commands also tell standard error; inside a call the sysop's screen
// and syslog are the places (standard error may be the caller's line).
bool to_stderr = false;

void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tell(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ln_report("%s", text);
    if (to_stderr) std::fprintf(stderr, "%s\n", text);
}

const char* error_text(int error) { return error ? std::strerror(error) : "no error code"; }

enum class CfgState { missing, bad, ok };

CfgState load_config(Config& config, std::string& message) {
    std::FILE* in = open_game_file(kConfigFile);
    if (!in) {
        message = "LEAGUE.CFG: not found in the game directory";
        return CfgState::missing;
    }
    static char text[league::kMaxPacketBytes + 1];
    const std::size_t n = std::fread(text, 1, sizeof text, in);
    std::fclose(in);
    int line = 0;
    std::string problem;
    if (league::parse_config(text, n, config, line, problem)) return CfgState::ok;
    message = line ? "LEAGUE.CFG line " + std::to_string(line) + ": " + problem : "LEAGUE.CFG: " + problem;
    return CfgState::bad;
}

// One store file; a missing one is empty. False when it is damaged or
// unreadable (why names the file and says so), and then it must not be
// replaced.
bool read_store_file(const char* name, Store& store, Problem& why) {
    store = Store{};
    if (!file_exists(name)) return true;
    std::FILE* in = open_game_file(name);
    if (!in) {
        std::snprintf(why.text, sizeof why.text, "%s cannot be read", name);
        return false;
    }
    std::string bytes;
    const bool failed = !read_rest(in, kMaxStoreBytes, bytes);
    std::fclose(in);
    if (failed || bytes.size() > kMaxStoreBytes) {
        std::snprintf(why.text, sizeof why.text, "%s %s", name, failed ? "cannot be read" : "is larger than 64 MiB");
        return false;
    }
    if (league::parse_store(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), store, why)) return true;
    const std::string named = std::string(name) + " " + why.text;
    std::snprintf(why.text, sizeof why.text, "%s", named.c_str());
    return false;
}

// This board's own snapshots and Seq live in LEAGUE.OWN, the other boards'
// in LEAGUE.DAT: the end of a call reads and rewrites only its own few, so
// it stays quick however many boards and months the league keeps.
bool load_own(Store& own, Problem& why) { return read_store_file(kOwnFile, own, why); }

// Both files as one store.
bool load_store(Store& store, Problem& why) {
    static Store own;
    if (!read_store_file(kStoreFile, store, why) || !load_own(own, why)) return false;
    for (const Snapshot& s : own.kept) league::merge(store, s);
    store.last_seq = std::max(store.last_seq, own.last_seq);
    store.last_sent = std::max(store.last_sent, own.last_sent);
    return true;
}

// The part of a store of one file: this board's (own) or the others'.
bool save_part(const Config& config, const Store& store, bool own) {
    static Store part;
    part.kept.clear();
    part.last_seq = own ? store.last_seq : 0;
    part.last_sent = own ? store.last_sent : 0;
    for (const Snapshot& s : store.kept)
        if (league::same_address(s.origin, config.address) == own) part.kept.push_back(s);
    const std::string bytes = league::encode_store(part);
    return write_whole_file(
        own ? kOwnFile : kStoreFile, bytes.data(), bytes.size(), false,
        own ? "this board's new snapshot is not stored" : "the league's new standings are not stored");
}

// This board's rows of a stored score table, as a snapshot: names shown as
// text (a control byte as '?'), each once, empty slots left out.
Snapshot own_snapshot(const Config& config, const ScoreTable& table, int month) {
    Snapshot s;
    s.month = month;
    s.origin = config.address;
    std::snprintf(s.board, sizeof s.board, "%s", config.board.c_str());
    const int users = std::clamp<int>(table.num_users, 0, kMaxPlayers);
    s.rows.reserve(static_cast<std::size_t>(users));
    for (int i = 0; i < users; ++i) {
        league::Row row;
        std::snprintf(row.name, sizeof row.name, "%.35s", table.user[i]);
        show_as_text(row.name);
        if (!row.name[0]) continue;
        bool seen = false;
        for (const league::Row& r : s.rows) seen = seen || std::strcmp(r.name, row.name) == 0;
        if (seen) continue;
        row.points = table.new_score[i];
        row.wins = table.num_wins[i];
        row.loss = table.num_loss[i];
        row.ties = table.num_ties[i];
        s.rows.push_back(row);
    }
    return s;
}

// Renames without replacing; false with EEXIST when the name is taken.
bool rename_new(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without it: a hard link cannot replace either.
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

// Writes a packet into an out box as .NAME.tmp, then renames it NAME.gxl:
// binkd skips dot files, so it never sends half a packet. Readable and
// writable by the box's group (binkd's user), whatever the umask, and made
// by root, the box owner's.
bool write_to_box(const std::string& box, const std::string& bytes, std::string& written, int& error) {
    uint32_t name = league::crc32_of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (int attempt = 0; attempt < 100; ++attempt, ++name) {
        char base[16];
        std::snprintf(base, sizeof base, "%08" PRIx32, name);
        const std::string temp = box + "/." + base + ".tmp";
        const std::string final = box + "/" + base + ".gxl";
        struct stat st {};
        if (::lstat(final.c_str(), &st) == 0) continue;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errno;
            return false;
        }
        dirfiles::give_new_file(fd, temp.c_str(), nullptr);
        bool ok = ::fchmod(fd, 0660) == 0 && dirfiles::write_all(fd, bytes.data(), bytes.size());
        if (ok && ::fsync(fd) != 0) ok = errno == EINVAL || errno == EROFS;
        error = errno;
        ok = ::close(fd) == 0 && ok;
        if (ok && rename_new(temp.c_str(), final.c_str())) {
            dirfiles::sync_directory_of(final.c_str());
            written = final;
            return true;
        }
        const int saved = errno;
        ::unlink(temp.c_str());
        if (ok && saved == EEXIST) continue;
        error = ok ? saved : error;
        return false;
    }
    error = EEXIST;
    return false;
}

// The packet of a snapshot for one link's hop.
std::string packet_for(const Config& config, const Link& link, const Snapshot& snapshot) {
    static Packet packet;
    std::snprintf(packet.league, sizeof packet.league, "%s", config.league.c_str());
    packet.from = config.address;
    packet.to = link.address;
    std::snprintf(packet.password, sizeof packet.password, "%s", link.password.c_str());
    packet.snapshot = snapshot;
    return league::encode_packet(packet);
}

bool send_to(const Config& config, const Link& link, const Snapshot& snapshot) {
    std::string written;
    int error = 0;
    if (write_to_box(link.outbox, packet_for(config, link, snapshot), written, error)) return true;
    tell("league: the standings of %s for %s not written to %s's out box %s (%s): sent again later",
         league::format_address(snapshot.origin).c_str(), league::format_month(snapshot.month).c_str(),
         league::format_address(link.address).c_str(), link.outbox.c_str(), error_text(error));
    return false;
}

// A new snapshot of this board: into every box it goes to and into the store.
void publish(const Config& config, Store& store, Snapshot snapshot, int64_t now) {
    snapshot.seq = league::next_seq(store, now);
    for (const Link* link : league::export_links(config)) send_to(config, *link, snapshot);
    league::merge(store, snapshot);
    store.last_seq = snapshot.seq;
    store.last_sent = now;
}

bool load_for_call(Config& config, Store& store) {
    std::string message;
    const CfgState state = load_config(config, message);
    if (state == CfgState::missing) return false;
    if (state == CfgState::bad) {
        tell("league: %s: the league is left out", message.c_str());
        return false;
    }
    Problem why;
    if (!load_own(store, why)) {
        tell("league: %s: this board's standings are not sent", why.text);
        return false;
    }
    return true;
}

// ---- --league-sync ----

struct Inbound {
    std::string name;
    enum { merged, refused, skipped } outcome = skipped;
    std::string reason;
};

// Reads up to kMaxPacketBytes + 1 bytes of a regular file, never through a
// symlink; false with the reason when it is no such file.
bool read_inbound(const std::string& path, uint8_t* buf, std::size_t& size, std::string& reason) {
    dirfiles::Failure why;
    std::FILE* in = dirfiles::open_for_reading(path.c_str(), why);
    if (!in) {
        reason = why.error == ELOOP ? "a symlink, not followed"
                 : why.error        ? std::string("cannot be read: ") + error_text(why.error)
                                    : "not a regular file";
        return false;
    }
    size = std::fread(buf, 1, league::kMaxPacketBytes + 1, in);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (failed) reason = std::string("cannot be read: ") + error_text(error);
    return !failed;
}

bool copy_file(const std::string& from, const std::string& to, int& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = errno;
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (out < 0) {
        error = errno;
        ::close(in);
        return false;
    }
    // The folder's owner and group; a packet holds a link's password, so
    // never readable by others, whatever the umask.
    dirfiles::give_new_file(out, to.c_str(), nullptr);
    ::fchmod(out, 0660);
    static char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && !dirfiles::write_all(out, chunk, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
        if (n == 0) break;
    }
    error = errno;
    if (ok && ::fsync(out) != 0 && errno != EINVAL) ok = false;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// Moves a refused file byte for byte into LEAGUE.BAD/ (NAME, NAME.1, ...).
bool hold_refused(const std::string& path, const std::string& name, std::string& held, int& error) {
    dirfiles::Failure why;
    if (!dirfiles::make_directory(kBadDir, why)) {
        error = why.error ? why.error : ENOTDIR;
        return false;
    }
    struct stat st {};
    for (int k = 0; k < 10000; ++k) {
        held = std::string(kBadDir) + "/" + name + (k ? "." + std::to_string(k) : "");
        if (::lstat(held.c_str(), &st) == 0) continue;
        if (rename_new(path.c_str(), held.c_str())) return true;
        if (errno == EEXIST) continue;
        if (errno != EXDEV) {
            error = errno;
            return false;
        }
        // Inbound on another file system: a copy, flushed, then the original goes.
        if (!copy_file(path, held, error)) {
            if (error == EEXIST) continue;
            return false;
        }
        dirfiles::sync_directory_of(held.c_str());
        ::unlink(path.c_str());
        return true;
    }
    error = EEXIST;
    return false;
}

bool has_gxl_suffix(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 4 && name[0] != '.' && strcasecmp(name + n - 4, ".gxl") == 0;
}

bool enter_game_dir(int argc, char** argv, int first, const char* usage) {
    if (argc - first > 1) {
        std::fprintf(stderr, "%s\n", usage);
        return false;
    }
    if (argc - first == 1 && ::chdir(argv[first]) != 0) {
        std::fprintf(stderr, "gorvex: cannot enter %s: %s\n", argv[first], std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int local_month(int64_t unix_time) {
    const std::time_t t = static_cast<std::time_t>(unix_time);
    std::tm local{};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 12 + local.tm_mon;
}

bool league_configured() { return file_exists(kConfigFile); }

void league_end_of_call() {
    Config config;
    Store store;
    DirLock lock;
    if (!lock.held() || !load_for_call(config, store)) return;
    const int64_t now = ln_unix_time();
    const int month = local_month(now);
    Snapshot snapshot = own_snapshot(config, file, month);
    const Snapshot* last = league::find_snapshot(store, month, config.address);
    if (last ? league::same_rows(last->rows, snapshot.rows) && std::strcmp(last->board, snapshot.board) == 0
             : snapshot.rows.empty())
        return;
    publish(config, store, std::move(snapshot), now);
    league::drop_old_months(store, month, config.keep_months);
    save_part(config, store, true);
}

void league_month_end() {
    Config config;
    Store store;
    DirLock lock;
    if (!lock.held() || !load_for_call(config, store)) return;
    static ScoreTable table;
    if (!load_stored(table)) return;
    const int64_t now = ln_unix_time();
    const int month = local_month(now);
    // The ended month is the one this board last sent, or else the last.
    const Snapshot* own = league::latest_own(store, config.address);
    const int ended = own && own->month < month ? own->month : month - 1;
    Snapshot snapshot = own_snapshot(config, table, ended);
    if (snapshot.rows.empty() && !league::find_snapshot(store, ended, config.address)) return;
    publish(config, store, std::move(snapshot), now);
    league::drop_old_months(store, month, config.keep_months);
    save_part(config, store, true);
}

bool gather_league_view(LeagueView& view, const ScoreTable* live) {
    view.count = 0;
    Config config;
    std::string message;
    if (load_config(config, message) != CfgState::ok) return false;
    static Store store;
    Problem why;
    if (!load_store(store, why)) {
        tell("league: %s: shown without the other boards", why.text);
        store = Store{};
    }
    view.tag = config.league;
    view.month = local_month(ln_unix_time());
    if (live) {
        std::erase_if(store.kept, [&](const Snapshot& s) {
            return s.month == view.month && league::same_address(s.origin, config.address);
        });
        store.kept.push_back(own_snapshot(config, *live, view.month));
    }
    const std::vector<league::Standing> table = league::month_table(store, view.month);
    for (const league::Standing& s : table) {
        if (view.count == LeagueView::kMaxEntries) break;
        LeagueView::Entry& e = view.entries[view.count++];
        e.row = *s.row;
        std::snprintf(e.board, sizeof e.board, "%s", s.snapshot->board);
        e.ours = league::same_address(s.snapshot->origin, config.address);
    }
    return true;
}

int league_sync_main(int argc, char** argv) {
    to_stderr = true;
    if (!enter_game_dir(argc, argv, 0, "Usage: gorvex --league-sync [GAMEDIR]")) return 2;
    Config config;
    std::string message;
    if (load_config(config, message) != CfgState::ok) {
        std::fprintf(stderr, "gorvex: %s\n", message.c_str());
        return 2;
    }
    DirLock lock;
    if (!lock.held()) {
        std::fprintf(stderr, "gorvex: league: the game directory could not be locked: nothing merged\n");
        return 3;
    }
    static Store store;
    Problem why;
    if (!load_store(store, why)) {
        tell("league: %s: not rewritten, the inbound files are kept", why.text);
        return 3;
    }

    const int64_t now = ln_unix_time();
    const int month = local_month(now);
    bool changed = false;
    bool trouble = false;
    std::vector<Inbound> done;
    if (DIR* dir = ::opendir(config.inbound.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (has_gxl_suffix(entry->d_name)) done.push_back(Inbound{entry->d_name, Inbound::skipped, {}});
        ::closedir(dir);
    } else {
        tell("league: Inbound %s cannot be read (%s): nothing merged", config.inbound.c_str(), error_text(errno));
        trouble = true;
    }
    std::sort(done.begin(), done.end(), [](const Inbound& a, const Inbound& b) { return a.name < b.name; });

    static uint8_t buf[league::kMaxPacketBytes + 1];
    static Packet packet;
    for (Inbound& in : done) {
        const std::string path = config.inbound + "/" + in.name;
        std::size_t size = 0;
        if (!read_inbound(path, buf, size, in.reason)) {
            tell("league: %s left in Inbound: %s", in.name.c_str(), in.reason.c_str());
            trouble = true;
            continue;
        }
        if (!league::parse_packet(buf, size, packet, why) || !league::accept_packet(config, packet, month, why)) {
            in.outcome = Inbound::refused;
            in.reason = why.text;
            continue;
        }
        const league::Merge outcome = league::merge(store, packet.snapshot);
        if (outcome == league::Merge::conflicting) {
            in.outcome = Inbound::refused;
            in.reason = "conflicting packet";
            continue;
        }
        in.outcome = Inbound::merged;
        if (outcome != league::Merge::accepted) continue;
        changed = true;
        // A member's new standings go on to every other member, before the
        // store is written: after a kill they go again, as a duplicate.
        if (config.coordinating() && league::same_address(packet.snapshot.origin, packet.from)) {
            for (const Link& link : config.links)
                if (!league::same_address(link.address, packet.from)) send_to(config, link, packet.snapshot);
        }
    }

    // This board's last snapshot again, once a day, for boards that lost or
    // never had it.
    const Snapshot* own = league::latest_own(store, config.address);
    if (own && now - store.last_sent > kResendAfterS) {
        publish(config, store, *own, now);
        changed = true;
    }
    const std::size_t before = store.kept.size();
    league::drop_old_months(store, month, config.keep_months);
    changed = changed || store.kept.size() != before;

    if ((changed || !file_exists(kStoreFile)) && !(save_part(config, store, false) && save_part(config, store, true))) {
        tell("league: LEAGUE.DAT not written: the inbound files are kept");
        return 3;
    }
    for (const Inbound& in : done) {
        const std::string path = config.inbound + "/" + in.name;
        if (in.outcome == Inbound::merged) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                tell("league: %s merged but not deleted (%s): merged again next time", in.name.c_str(),
                     error_text(errno));
        } else if (in.outcome == Inbound::refused) {
            trouble = true;
            std::string held;
            int error = 0;
            if (hold_refused(path, in.name, held, error))
                tell("league: refused %s: %s (held in %s)", in.name.c_str(), in.reason.c_str(), held.c_str());
            else
                tell("league: refused %s: %s (left in Inbound: LEAGUE.BAD/ cannot take it: %s)", in.name.c_str(),
                     in.reason.c_str(), error_text(error));
        }
    }
    if (changed) refresh_bulletins();
    return trouble ? 1 : 0;
}

int league_table_main(int argc, char** argv) {
    to_stderr = true;
    int first = 0;
    int month = local_month(ln_unix_time());
    const char* usage = "Usage: gorvex --league-table [--month YYYY-MM] [GAMEDIR]";
    if (first < argc && (std::strcmp(argv[first], "--month") == 0 || std::strncmp(argv[first], "--month=", 8) == 0)) {
        const char* value = argv[first][7] == '=' ? argv[first] + 8 : first + 1 < argc ? argv[++first] : "";
        ++first;
        if (!league::parse_month(value, std::strlen(value), month)) {
            std::fprintf(stderr, "gorvex: --month wants YYYY-MM, not \"%s\"\n", value);
            return 4;
        }
    }
    if (!enter_game_dir(argc, argv, first, usage)) return 4;
    Config config;
    std::string message;
    if (load_config(config, message) != CfgState::ok) {
        std::fprintf(stderr, "gorvex: %s\n", message.c_str());
        return 2;
    }
    static Store store;
    Problem why;
    if (!load_store(store, why)) {
        std::fprintf(stderr, "gorvex: %s\n", why.text);
        return 3;
    }
    int rank = 0;
    for (const league::Standing& s : league::month_table(store, month)) {
        std::printf("%d\t%s\t%s\t%s\t%" PRId32 "\t%d\t%d\t%d\n", ++rank,
                    league::format_address(s.snapshot->origin).c_str(), s.snapshot->board, s.row->name, s.row->points,
                    s.row->wins, s.row->loss, s.row->ties);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace gorvex
