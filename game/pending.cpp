// SPDX-License-Identifier: MIT
// Results kept for later and their apply, exactly once (see pending.h).
#include "pending.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bulletin.h"
#include "dirfiles.h"
#include "gamefiles.h"
#include "gorvex.h"
#include "lintel.h"
#include "store.h"

namespace gorvex {

namespace {

constexpr const char* kAsideDir = "PENDING/ASIDE";
// Applied results are moved here at once and deleted once the lock is let
// go: a rename is cheap, deleting a file can cost a disk's discard.
constexpr const char* kDoneDir = "PENDING/DONE";
constexpr const char* kJournal = "PENDING/JOURNAL.DAT";
constexpr char kResultMagic[8] = {'G', 'X', 'R', 'E', 'S', '0', '1', '\0'};
constexpr char kJournalMagic[8] = {'G', 'X', 'J', 'R', 'N', '0', '1', '\0'};
constexpr std::size_t kIdBytes = sizeof PendingResult{}.id;
// A result older than this belongs to a month long closed.
constexpr int64_t kTooOldNs = 40LL * 24 * 3600 * 1000000000LL;
constexpr int64_t kFutureNs = 24LL * 3600 * 1000000000LL;
// A temporary file no writer has finished in an hour was left by a killed one.
constexpr int64_t kStaleTempS = 3600;
// The game's files an apply may write; a journal naming any other is junk.
constexpr const char* kGameFiles[] = {"GORVEX2.DAT", "GORUSERS.DAT", "GORDATE2.DAT", "TOPUSER.DAT", "HALLFAME.DAT"};
constexpr std::size_t kMaxFileBytes = 4 << 20;

ApplyOutcome totals;
int kill_at = 0;
int steps = 0;
unsigned sequence = 0;
bool folder_reported = false;
bool purge_due = false;

uint64_t checksum(const uint8_t* bytes, std::size_t size) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
    return h;
}

void put_le(uint8_t* at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t get_le(const uint8_t* at, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return v;
}
void append_le(std::string& out, uint64_t value, int width) {
    uint8_t bytes[8];
    put_le(bytes, value, width);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(width));
}

int64_t wall_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

const char* error_text(int error) { return error ? std::strerror(error) : "no error code"; }

// Before each lasting step of an apply: the tests' kill point.
void step() {
    ++steps;
    if (kill_at > 0 && steps == kill_at) ::raise(SIGKILL);
}

// ---- the game's files as whole images ----

struct Image {
    explicit Image(const char* game_name) : base(game_name) {}
    const char* base;  // the game's name for it
    dirfiles::Name name{};
    bool loaded = false;
    bool present = false;
    bool dirty = false;
    std::string bytes;
    dirfiles::Like like;  // given to the file if it is made anew
};

ScoreTable& scratch_table() {
    static ScoreTable table;  // 9 KB: not on the stack
    return table;
}

struct Images {
    Image table{"GORVEX2.DAT"}, users{"GORUSERS.DAT"}, date{"GORDATE2.DAT"}, top{"TOPUSER.DAT"}, fame{"HALLFAME.DAT"};
    bool failed = false;
    // The table decoded once and encoded once at the end, the daily counts
    // read once: a thousand results cost one pass over each file.
    bool table_decoded = false;
    bool counts_read = false;
    std::map<std::string, int16_t> counts;
};

void load(Images& all, Image& image) {
    if (image.loaded) return;
    image.loaded = true;
    image.name = game_file(image.base);
    image.like = dirfiles::like_of(image.name.c_str());
    if (!image.like.known) image.like = removed_like(image.name.c_str());
    dirfiles::Failure why;
    std::FILE* in = dirfiles::open_for_reading(image.name.c_str(), why);
    if (!in) {
        if (why.error != ENOENT) {
            ln_report("%s %s (%s): the results kept for later are not applied now", image.name.c_str(), why.what,
                      error_text(why.error));
            all.failed = true;
        }
        return;
    }
    const bool error = !read_rest(in, kMaxFileBytes, image.bytes);
    std::fclose(in);
    if (error || image.bytes.size() > kMaxFileBytes) {
        ln_report("%s could not be read whole: the results kept for later are not applied now", image.name.c_str());
        all.failed = true;
    }
    image.present = true;
}

void set_absent(Image& image) {
    if (image.present) {
        // The file made anew under the name later keeps the old one's owner.
        image.like = dirfiles::like_of(image.name.c_str());
        if (!image.like.known) image.like = removed_like(image.name.c_str());
    }
    image.present = false;
    image.bytes.clear();
    image.dirty = true;
}

void clear_users(Images& all) {
    set_absent(all.users);
    all.counts.clear();
    all.counts_read = true;
}

void clear_table(Images& all) {
    set_absent(all.table);
    scratch_table() = ScoreTable{};
    all.table_decoded = true;
}

void set_bytes(Image& image, std::string bytes) {
    image.present = true;
    image.bytes = std::move(bytes);
    image.dirty = true;
}

int16_t get16(const std::string& bytes) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8)));
}

std::string day_bytes(int16_t day) {
    std::string out;
    append_le(out, static_cast<uint16_t>(day), 2);
    return out;
}

// The lines of a text image in turn, as the game reads its files.
template <typename Each>
void each_line(const std::string& bytes, Each each) {
    if (bytes.empty()) return;
    std::FILE* in = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!in) return;
    char line[80];
    while (read_text_line(in, line))
        if (!each(line, in)) break;
    std::fclose(in);
}

// The last count of each caller in GORUSERS.DAT, as the daily limit reads it.
void read_counts(Images& all) {
    if (all.counts_read) return;
    all.counts_read = true;
    all.counts.clear();
    each_line(all.users.bytes, [&](const char* line, std::FILE* in) {
        char number[80];
        if (!read_text_line(in, number)) number[0] = '\0';
        all.counts[std::string(line)] = parse_number(number);
        return true;
    });
}

// ---- results on disk ----

struct Waiting {
    std::string file;  // PENDING/<id>.RES
    PendingResult result;
};

// The owners whose results are applied: this door's user, root, and the
// owners of the game directory and of the folder (read once an apply).
struct Owners {
    uid_t self = 0, game = 0, folder = 0;
    bool sticky = false;  // only a file's owner may remove it from the folder
};
Owners owners;

void read_owners() {
    owners = Owners{};
    owners.self = ::geteuid();
    owners.game = owners.folder = owners.self;
    struct stat st {};
    if (::stat(".", &st) == 0) owners.game = st.st_uid;
    if (::stat(kPendingDir, &st) == 0) {
        owners.folder = st.st_uid;
        owners.sticky = (st.st_mode & S_ISVTX) != 0;
    }
}

bool trusted_owner(uid_t uid) { return uid == 0 || uid == owners.self || uid == owners.game || uid == owners.folder; }

// A result this door could not remove after applying it is left for one
// that can (a sticky folder lets only the owner remove a file).
bool removable(uid_t uid) {
    return !owners.sticky || owners.self == 0 || uid == owners.self || owners.folder == owners.self;
}

void set_aside(const std::string& file, const char* why) {
    dirfiles::Failure failure;
    const std::string to = std::string(kAsideDir) + file.substr(file.rfind('/'));
    if (!dirfiles::make_directory(kAsideDir, failure) || ::rename(file.c_str(), to.c_str()) != 0) {
        const int error = failure.error ? failure.error : errno;
        ln_report("%s: %s: not applied, and it could not be set aside in %s (%s)", file.c_str(), why, kAsideDir,
                  error_text(error));
        return;
    }
    dirfiles::sync_directory_of(to.c_str());
    ++totals.set_aside;
    ln_report("%s: %s: set aside in %s, not applied", file.c_str(), why, kAsideDir);
}

bool ends_with(const char* name, const char* tail) {
    const std::size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= t && ::strcasecmp(name + n - t, tail) == 0;
}

// A result file read and checked; false (set aside, reported) otherwise.
bool read_result(const std::string& file, const char* entry, Waiting& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;  // applied by another door a moment ago
        set_aside(file, errno == ELOOP ? "a symlink" : "cannot be read");
        return false;
    }
    struct stat st {};
    uint8_t bytes[kPendingBytes + 1];
    ssize_t got = -1;
    const char* bad = nullptr;
    char owner[64];
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bad = "not a regular file";
    } else if (!trusted_owner(st.st_uid)) {
        std::snprintf(owner, sizeof owner, "owned by user %u, not by a door of this game",
                      static_cast<unsigned>(st.st_uid));
        bad = owner;
    } else if (!removable(st.st_uid)) {
        ::close(fd);
        return false;
    } else {
        got = ::read(fd, bytes, sizeof bytes);
    }
    ::close(fd);
    if (!bad) {
        const int64_t now = wall_ns();
        char id[kIdBytes];
        // A name longer than any id is none: cut to the field, it could
        // match a result the apply then never moves (applied every time).
        const std::size_t stem = std::strlen(entry) - 4;
        std::snprintf(id, sizeof id, "%.*s", static_cast<int>(stem), entry);
        if (stem >= kIdBytes || got != static_cast<ssize_t>(kPendingBytes) ||
            !decode_pending(bytes, static_cast<std::size_t>(got), out.result) || std::strcmp(id, out.result.id) != 0)
            bad = "not a result of this game";
        else if (out.result.made_ns < now - kTooOldNs) bad = "too old (kept more than 40 days ago)";
        else if (out.result.made_ns > now + kFutureNs) bad = "made in the future";
    }
    if (bad) {
        set_aside(file, bad);
        return false;
    }
    out.file = file;
    return true;
}

// Every result waiting, oldest first; other files in the folder are set
// aside, a temporary file a killed writer left is removed.
std::vector<Waiting> waiting_results(DIR* dir) {
    std::vector<Waiting> found;
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::strcasecmp(name, "ASIDE") == 0 || ::strcasecmp(name, "JOURNAL.DAT") == 0) continue;
        if (::strcasecmp(name, "DONE") == 0) {
            purge_due = true;
            continue;
        }
        const std::string file = std::string(kPendingDir) + "/" + name;
        if (ends_with(name, ".TMP")) {
            // The journal is only written under the lock, which is ours: one
            // of its temporaries is a killed door's. A result's is written
            // without the lock and may be a writer's at work.
            struct stat st {};
            if (::strncasecmp(name, "JOURNAL.", 8) == 0 ||
                (::lstat(file.c_str(), &st) == 0 && now - static_cast<int64_t>(st.st_mtime) > kStaleTempS))
                ::unlink(file.c_str());
            continue;
        }
        if (!ends_with(name, ".RES")) {
            set_aside(file, "not a result of this game");
            continue;
        }
        Waiting w;
        if (read_result(file, name, w)) found.push_back(std::move(w));
    }
    std::sort(found.begin(), found.end(),
              [](const Waiting& a, const Waiting& b) { return std::strcmp(a.result.id, b.result.id) < 0; });
    return found;
}

// ---- the journal ----

struct JournalFile {
    std::string name;
    bool present = false;
    dirfiles::Like like;
    std::string bytes;
};
struct Journal {
    std::vector<std::string> ids;
    std::vector<JournalFile> files;
};

std::string encode_journal(const Journal& j) {
    std::string out(kJournalMagic, sizeof kJournalMagic);
    append_le(out, j.ids.size(), 4);
    for (const std::string& id : j.ids) {
        std::string field = id;
        field.resize(kIdBytes, '\0');
        out += field;
    }
    append_le(out, j.files.size(), 4);
    for (const JournalFile& f : j.files) {
        std::string field = f.name;
        field.resize(16, '\0');
        out += field;
        out += static_cast<char>(f.present ? 1 : 0);
        out += static_cast<char>(f.like.known ? 1 : 0);
        append_le(out, f.like.uid, 4);
        append_le(out, f.like.gid, 4);
        append_le(out, f.like.mode, 4);
        append_le(out, f.bytes.size(), 4);
        out += f.bytes;
    }
    append_le(out, checksum(reinterpret_cast<const uint8_t*>(out.data()), out.size()), 8);
    return out;
}

bool known_game_file(const std::string& name) {
    for (const char* f : kGameFiles)
        if (::strcasecmp(f, name.c_str()) == 0) return true;
    return false;
}

bool decode_journal(const std::string& bytes, Journal& j) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < sizeof kJournalMagic + 16 || std::memcmp(p, kJournalMagic, sizeof kJournalMagic) != 0) return false;
    if (get_le(p + size - 8, 8) != checksum(p, size - 8)) return false;
    std::size_t at = sizeof kJournalMagic;
    const std::size_t end = size - 8;
    auto take = [&](std::size_t n) { return at + n <= end ? (at += n, true) : false; };
    if (!take(4)) return false;
    const uint64_t ids = get_le(p + at - 4, 4);
    if (ids > end / kIdBytes) return false;
    for (uint64_t i = 0; i < ids; ++i) {
        if (!take(kIdBytes)) return false;
        const char* id = reinterpret_cast<const char*>(p + at - kIdBytes);
        j.ids.emplace_back(id, strnlen(id, kIdBytes - 1));
        if (j.ids.back().empty() || j.ids.back().find('/') != std::string::npos) return false;
    }
    if (!take(4)) return false;
    const uint64_t files = get_le(p + at - 4, 4);
    if (files > 16) return false;
    for (uint64_t i = 0; i < files; ++i) {
        if (!take(16 + 2 + 16)) return false;
        const uint8_t* f = p + at - 34;
        JournalFile file;
        file.name.assign(reinterpret_cast<const char*>(f), strnlen(reinterpret_cast<const char*>(f), 15));
        file.present = f[16] != 0;
        file.like.known = f[17] != 0;
        file.like.uid = static_cast<uid_t>(get_le(f + 18, 4));
        file.like.gid = static_cast<gid_t>(get_le(f + 22, 4));
        file.like.mode = static_cast<mode_t>(get_le(f + 26, 4) & 0777);
        const uint64_t length = get_le(f + 30, 4);
        if (!known_game_file(file.name) || !take(length)) return false;
        file.bytes.assign(reinterpret_cast<const char*>(p + at - length), length);
        j.files.push_back(std::move(file));
    }
    return at == end;
}

// Puts in place what a whole journal says, from the start: every step may
// be made again. False when a file could not be written (the journal stays,
// for the next holder of the lock).
bool finish_journal(const Journal& j) {
    dirfiles::Failure failure;
    const bool done_dir = dirfiles::make_directory(kDoneDir, failure);
    for (const std::string& id : j.ids) {
        step();
        const std::string file = std::string(kPendingDir) + "/" + id + ".RES";
        const std::string done = std::string(kDoneDir) + "/" + id + ".RES";
        if (done_dir) {
            if (::rename(file.c_str(), done.c_str()) == 0) {
                purge_due = true;
                continue;
            }
            if (errno == ENOENT) continue;  // moved by the door that was killed
        }
        // A result still there after its journal is gone would be applied twice.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            ln_report("%s could not be removed (%s): the results kept for later are finished when the next door can",
                      file.c_str(), error_text(errno));
            return false;
        }
    }
    dirfiles::sync_directory_of(kJournal);
    bool ok = true;
    for (const JournalFile& f : j.files) {
        step();
        dirfiles::Failure why;
        if (f.present) {
            if (dirfiles::replace(f.name.c_str(), f.bytes.data(), f.bytes.size(), false, why, &f.like)) continue;
            // A symlink or another kind of file planted under the name stays
            // in the way for good: that file's part is given up, not the rest.
            if (why.error == 0) {
                ln_report("%s %s: the results kept for later are applied without it", f.name.c_str(), why.what);
                continue;
            }
            ln_report("%s %s (%s): the results kept for later are applied when the next door can", f.name.c_str(),
                      why.what, error_text(why.error));
            ok = false;
        } else if (::unlink(f.name.c_str()) != 0 && errno != ENOENT) {
            ln_report("%s could not be deleted (%s): the results kept for later are applied when the next door can",
                      f.name.c_str(), error_text(errno));
            ok = false;
        }
    }
    if (!ok) return false;
    step();
    ::unlink(kJournal);
    dirfiles::sync_directory_of(kJournal);
    return true;
}

// A journal a killed door left: finished now. False when it cannot be.
bool recover_journal() {
    dirfiles::Failure why;
    std::FILE* in = dirfiles::open_for_reading(kJournal, why);
    if (!in) {
        if (why.error == ENOENT) return true;
        if (why.error == ELOOP || why.error == 0) {
            set_aside(kJournal, why.what);
            return true;
        }
        ln_report("%s %s (%s): the shared files are not written until it can be read", kJournal, why.what,
                  error_text(why.error));
        return false;
    }
    struct stat st {};
    const bool owner_ok = ::fstat(fileno(in), &st) == 0 && trusted_owner(st.st_uid);
    std::string bytes;
    read_rest(in, 8 * kMaxFileBytes, bytes);  // a journal cut short fails its checksum
    std::fclose(in);
    Journal j;
    if (!owner_ok || !decode_journal(bytes, j)) {
        set_aside(kJournal, owner_ok ? "not a journal of this game" : "owned by another user");
        return true;
    }
    return finish_journal(j);
}

// ---- one result applied to the images ----

constexpr const char* kClosedMonth = "of a month that was closed before it could be applied";

// Applies r; false with a reason when it cannot be applied at all.
bool apply_one(Images& all, const PendingResult& r, const char** why) {
    load(all, all.date);
    int16_t stored = all.date.present && all.date.bytes.size() >= 2 ? get16(all.date.bytes) : 0;
    const bool have_day = all.date.present && all.date.bytes.size() >= 2;
    // The session's own day test, made now, if nothing has moved the day on
    // since the session found it.
    if (!r.day_tested && (!have_day || stored == r.base_day)) {
        if (have_day && stored < r.day) {
            load(all, all.users);
            clear_users(all);
        } else if (have_day && stored > r.day) {
            // A new month: the ended month's leader to the hall of fame first.
            load(all, all.table);
            load(all, all.users);
            load(all, all.top);
            load(all, all.fame);
            if (all.failed) return *why = "", false;
            if (all.top.present) {
                each_line(all.top.bytes, [&](const char* line, std::FILE*) {
                    std::string fame = all.fame.bytes;
                    fame += line;
                    fame += '\n';
                    set_bytes(all.fame, std::move(fame));
                    return false;
                });
            }
            clear_table(all);
            clear_users(all);
        }
        if (!have_day || stored != r.day) set_bytes(all.date, day_bytes(r.day));
        stored = r.day;
    } else if (!have_day) {
        set_bytes(all.date, day_bytes(r.day));
        stored = r.day;
    }
    if (stored < r.day) return *why = kClosedMonth, false;

    load(all, all.table);
    load(all, all.users);
    if (r.ranked) load(all, all.top);
    if (all.failed) return *why = "", false;
    ScoreTable& table = scratch_table();
    if (r.slot || r.score || r.wins || r.loss || r.ties) {
        if (!all.table_decoded) {
            table = ScoreTable{};
            if (all.table.present)
                decode_table(reinterpret_cast<const uint8_t*>(all.table.bytes.data()), all.table.bytes.size(), table);
            all.table_decoded = true;
        }
        int16_t slot = -1;
        for (int16_t i = 0; i < table.num_users && slot < 0; ++i)
            if (std::strncmp(table.user[i], r.name, kNameBytes) == 0) slot = i;
        if (slot < 0) {
            if (table.num_users >= kMaxPlayers) return *why = "the table already holds 200 players", false;
            slot = table.num_users++;
            std::memset(table.user[slot], 0, kNameBytes);
            std::memcpy(table.user[slot], r.name, strnlen(r.name, kNameBytes - 1));
        }
        table.new_score[slot] = add_points(table.new_score[slot], r.score);
        table.num_wins[slot] = static_cast<int16_t>(table.num_wins[slot] + r.wins);
        table.num_loss[slot] = static_cast<int16_t>(table.num_loss[slot] + r.loss);
        table.num_ties[slot] = static_cast<int16_t>(table.num_ties[slot] + r.ties);
        if (r.ranked) rank_table(table);
        all.table.present = all.table.dirty = true;  // encoded once, before the journal
        if (r.ranked) {
            char line[160];
            const int length = std::snprintf(line, sizeof line, "      %-10s        %-36s %-6" PRId32 "\n",
                                             month_name(r.month), table.user[0], table.new_score[0]);
            if (length > 0) set_bytes(all.top, std::string(line, static_cast<std::size_t>(length)));
        }
    }
    // The day's count only on its own day: a later day has cleared them.
    if (r.count && stored == r.day) {
        read_counts(all);
        const std::string name(r.name, strnlen(r.name, kNameBytes - 1));
        const int16_t n = static_cast<int16_t>(all.counts[name] + 1);
        all.counts[name] = n;
        char pair[128];
        const int length = std::snprintf(pair, sizeof pair, "%.35s\n%d\n", r.name, n);
        if (length > 0) {
            all.users.bytes.append(pair, static_cast<std::size_t>(length));
            all.users.present = all.users.dirty = true;
        }
    }
    return true;
}

void add_file(Journal& j, const Image& image) {
    if (!image.dirty) return;
    JournalFile f;
    f.name = image.name.c_str();
    f.present = image.present;
    f.like = image.like;
    f.bytes = image.bytes;
    j.files.push_back(std::move(f));
}

}  // namespace

void encode_pending(const PendingResult& r, uint8_t (&out)[kPendingBytes]) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, kResultMagic, sizeof kResultMagic);
    std::memcpy(out + 8, r.id, strnlen(r.id, kIdBytes - 1));
    put_le(out + 48, static_cast<uint64_t>(r.made_ns), 8);
    put_le(out + 56, static_cast<uint16_t>(r.month), 2);
    put_le(out + 58, static_cast<uint16_t>(r.day), 2);
    put_le(out + 60, static_cast<uint16_t>(r.base_day), 2);
    out[62] = static_cast<uint8_t>((r.day_tested ? 1 : 0) | (r.count ? 2 : 0) | (r.slot ? 4 : 0) | (r.ranked ? 8 : 0));
    std::memcpy(out + 64, r.name, strnlen(r.name, kNameBytes - 1));
    put_le(out + 100, static_cast<uint32_t>(r.score), 4);
    put_le(out + 104, static_cast<uint16_t>(r.wins), 2);
    put_le(out + 106, static_cast<uint16_t>(r.loss), 2);
    put_le(out + 108, static_cast<uint16_t>(r.ties), 2);
    put_le(out + 120, checksum(out, 120), 8);
}

bool decode_pending(const uint8_t* bytes, std::size_t size, PendingResult& r) {
    if (size != kPendingBytes || std::memcmp(bytes, kResultMagic, sizeof kResultMagic) != 0) return false;
    if (get_le(bytes + 120, 8) != checksum(bytes, 120)) return false;
    PendingResult out;
    std::memcpy(out.id, bytes + 8, kIdBytes);
    out.id[kIdBytes - 1] = '\0';
    out.made_ns = static_cast<int64_t>(get_le(bytes + 48, 8));
    out.month = static_cast<int16_t>(get_le(bytes + 56, 2));
    out.day = static_cast<int16_t>(get_le(bytes + 58, 2));
    out.base_day = static_cast<int16_t>(get_le(bytes + 60, 2));
    const uint8_t flags = bytes[62];
    out.day_tested = flags & 1;
    out.count = flags & 2;
    out.slot = flags & 4;
    out.ranked = flags & 8;
    std::memcpy(out.name, bytes + 64, kNameBytes);
    out.name[kNameBytes - 1] = '\0';
    out.score = static_cast<int32_t>(get_le(bytes + 100, 4));
    out.wins = static_cast<int16_t>(get_le(bytes + 104, 2));
    out.loss = static_cast<int16_t>(get_le(bytes + 106, 2));
    out.ties = static_cast<int16_t>(get_le(bytes + 108, 2));
    // Days and months the day test could have given, and a name.
    if (!out.id[0] || std::strchr(out.id, '/') || out.month < 1 || out.month > 12 || out.day < 1 || out.day > 31 ||
        out.base_day < 0 || out.base_day > 31 || !out.name[0] || (flags & ~15) != 0)
        return false;
    r = out;
    return true;
}

bool keep_for_later(PendingResult& r, const char* what) {
    r.made_ns = wall_ns();
    std::snprintf(r.id, sizeof r.id, "%016" PRIx64 "-%08x-%04x", static_cast<uint64_t>(r.made_ns),
                  static_cast<unsigned>(::getpid()), sequence++ & 0xFFFF);
    char temp[80];
    char file[80];
    std::snprintf(temp, sizeof temp, "%s/%s.TMP", kPendingDir, r.id);
    std::snprintf(file, sizeof file, "%s/%s.RES", kPendingDir, r.id);
    uint8_t bytes[kPendingBytes];
    encode_pending(r, bytes);
    dirfiles::Failure why;
    int fd = -1;
    if (!dirfiles::make_directory(kPendingDir, why)) {
        ln_report("%s: held off by a lock, and %s %s (%s): it is lost", what, kPendingDir, why.what,
                  error_text(why.error));
        return false;
    }
    fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        dirfiles::give_new_file(fd, temp, nullptr);
        ::fchmod(fd, 0644);  // the door of another user applies it
        const ssize_t n = ::write(fd, bytes, sizeof bytes);
        if (n != static_cast<ssize_t>(sizeof bytes)) error = n < 0 ? errno : ENOSPC;
        else if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
        if (::close(fd) != 0 && !error) error = errno;
        if (!error && ::rename(temp, file) != 0) error = errno;
        if (error) ::unlink(temp);
    }
    if (error) {
        ln_report("%s: held off by a lock, and %s could not be written (%s): it is lost", what, file,
                  error_text(error));
        return false;
    }
    dirfiles::sync_directory_of(file);
    ln_report("%s: held off by a lock: kept for later as %s", what, file);
    return true;
}

ApplyOutcome apply_pending() {
    ApplyOutcome out;
    steps = 0;
    DIR* dir = ::opendir(kPendingDir);
    if (!dir) {
        // Nothing kept, the usual case: one failed open.
        if (errno != ENOENT && errno != ENOTDIR && !folder_reported) {
            ln_report("%s cannot be read (%s): results kept for later are not applied", kPendingDir, error_text(errno));
            folder_reported = true;
        }
        return out;
    }
    struct stat st {};
    if (::lstat(kPendingDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::closedir(dir);
        if (!folder_reported) ln_report("%s: a symlink stands under the name: not followed", kPendingDir);
        folder_reported = true;
        return out;
    }
    read_owners();
    if (!recover_journal()) {
        ::closedir(dir);
        out.ok = false;
        return out;
    }
    std::vector<Waiting> waiting = waiting_results(dir);
    ::closedir(dir);
    if (waiting.empty()) return out;

    static Images all;
    all = Images{};
    Journal j;
    for (const Waiting& w : waiting) {
        const char* why = "";
        if (apply_one(all, w.result, &why)) {
            j.ids.emplace_back(w.result.id);
            continue;
        }
        if (all.failed) break;  // reported: nothing is applied now
        set_aside(w.file, why);
    }
    if (all.failed) {
        out.ok = false;
        return out;
    }
    if (j.ids.empty()) return out;
    if (all.table_decoded && all.table.present && all.table.dirty) {
        all.table.bytes.assign(kTableBytes, '\0');
        encode_table(scratch_table(), reinterpret_cast<uint8_t*>(all.table.bytes.data()));
    }
    for (const Image* image : {&all.table, &all.users, &all.date, &all.top, &all.fame}) add_file(j, *image);

    const std::string bytes = encode_journal(j);
    step();
    dirfiles::Failure why;
    if (!dirfiles::replace(kJournal, bytes.data(), bytes.size(), false, why)) {
        ln_report("%s %s (%s): the results kept for later are applied when the next door can", kJournal, why.what,
                  error_text(why.error));
        out.ok = false;
        return out;
    }
    // From here the results are applied, whatever happens to this door.
    out.ok = finish_journal(j);
    out.applied = static_cast<int>(j.ids.size());
    totals.applied += out.applied;
    if (all.table.dirty || all.fame.dirty) refresh_bulletins();
    return out;
}

const ApplyOutcome& apply_totals() { return totals; }

void kill_apply_at_for_testing(int s) { kill_at = s; }
int apply_steps_for_testing() { return steps; }

void on_lock_released() {
    if (!purge_due) return;
    purge_due = false;
    DIR* dir = ::opendir(kDoneDir);
    if (!dir) return;
    struct stat st {};
    if (::lstat(kDoneDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::closedir(dir);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

bool on_lock_taken() {
    if (!apply_pending().ok) return false;
    run_due_day_test();
    return true;
}

int maintain_main(int argc, char** argv) {
    if (argc > 0 && ::chdir(argv[0]) != 0) {
        std::fprintf(stderr, "gorvex --maintain: cannot enter the game directory %s: %s\n", argv[0],
                     std::strerror(errno));
        return 1;
    }
    const ApplyOutcome before = totals;
    DirLock lock;
    if (!lock.held()) {
        std::fprintf(stderr, "gorvex --maintain: the game directory could not be locked: nothing applied\n");
        return 1;
    }
    const int applied = totals.applied - before.applied;
    const int aside = totals.set_aside - before.set_aside;
    if (applied || aside)
        std::printf("gorvex: %d result%s kept for later applied, %d file%s set aside in %s\n", applied,
                    applied == 1 ? "" : "s", aside, aside == 1 ? "" : "s", kAsideDir);
    return 0;
}

}  // namespace gorvex
