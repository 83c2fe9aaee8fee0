// SPDX-License-Identifier: MIT
// The InterBBS league, its pure half: FTN addresses, the league packets
// (`*.gxl`, keyword lines as in TIC files, CRC-32 checked), LEAGUE.CFG, the
// stored league LEAGUE.DAT, the merge of snapshots and a month's table.
// Nothing here touches a file or the clock: the callers pass bytes and the
// current month, so every rule can be checked on its own.
//
// A snapshot is one board's (the origin's) whole table of one month. The
// league keeps, for each (month, origin), the snapshot with the highest
// Seq; a month's table is the rows of its kept snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gorvex::league {

constexpr std::size_t kMaxPacketBytes = 64 * 1024;
constexpr int kMaxRows = 200;
constexpr std::size_t kPlayerBytes = 36;  // 35 bytes and the NUL
constexpr std::size_t kBoardBytes = 31;   // 30 bytes and the NUL
constexpr std::size_t kTagBytes = 32;
constexpr std::size_t kDomainBytes = 32;
constexpr int kFormatVersion = 1;

// zone:net/node.point@domain; the domain and a point of 0 do not take part
// in comparisons.
struct Address {
    uint16_t zone = 0, net = 0, node = 0, point = 0;
    char domain[kDomainBytes] = "";
};
bool parse_address(const char* text, std::size_t length, Address& out);
bool same_address(const Address& a, const Address& b);
// Orders addresses by their numbers (for the table's last key).
int compare_address(const Address& a, const Address& b);
// "21:1/101@gxnet", ".p" only when the point is not 0; the reasons for a
// refusal leave the domain out.
std::string format_address(const Address& a, bool with_domain = true);

// Months as year * 12 + month - 1; "YYYY-MM" and back.
bool parse_month(const char* text, std::size_t length, int& month);
std::string format_month(int month);
// "March 2026".
std::string month_title(int month);

struct Row {
    char name[kPlayerBytes] = "";
    int32_t points = 0;
    int16_t wins = 0, loss = 0, ties = 0;
};

struct Snapshot {
    int month = 0;
    Address origin;
    uint64_t seq = 0;
    char board[kBoardBytes] = "";
    std::vector<Row> rows;
};

// A packet: a snapshot and the hop it travels.
struct Packet {
    char league[kTagBytes] = "";
    Address from, to;
    char password[64] = "";
    Snapshot snapshot;
};

// Why a packet or a file was not taken, in plain words for the sysop.
struct Problem {
    char text[120] = "";
};

// Reads a packet from its bytes (CR LF or LF). False with the reason: too
// large, not a league packet, a later format version, truncated or damaged
// (no Crc or End line, or a CRC that does not match), a line that does not
// parse ("bad line 14"), a required line missing.
bool parse_packet(const uint8_t* bytes, std::size_t size, Packet& out, Problem& why);
// The packet's bytes, CR LF, Crc over everything before its line.
std::string encode_packet(const Packet& packet);

// CRC-32 (zlib's) as 8 upper-case hex digits.
uint32_t crc32_of(const uint8_t* bytes, std::size_t size);

// ---- LEAGUE.CFG ----
struct Link {
    Address address;
    std::string password;
    std::string outbox;
};
struct Config {
    std::string league;
    Address address;
    std::string board;
    bool has_coordinator = false;
    Address coordinator;
    std::string inbound;
    std::vector<Link> links;
    int keep_months = 12;
    // This board passes member packets on (it is the league's coordinator).
    bool coordinating() const { return has_coordinator && same_address(coordinator, address); }
    const Link* link(const Address& a) const;
};
// Key = value lines, # comments, keys in any case. False with the line
// (0: the file as a whole) and the problem.
bool parse_config(const char* text, std::size_t size, Config& out, int& line, std::string& problem);

// The links this board's own snapshot goes to: the coordinator's box for a
// member, every link's otherwise.
std::vector<const Link*> export_links(const Config& config);

// The checks a parsed packet meets before it is merged: our league, to us,
// from a link with its password, not our own standings, passed on only by
// the coordinator, a month within the kept ones or the next.
bool accept_packet(const Config& config, const Packet& packet, int now_month, Problem& why);

// ---- LEAGUE.DAT and the merge ----
struct Store {
    uint64_t last_seq = 0;  // this board's last Seq
    int64_t last_sent = 0;  // when this board's snapshot last went out (Unix seconds)
    std::vector<Snapshot> kept;
};

enum class Merge { accepted, duplicate, old, conflicting };
// Keeps the snapshot when its Seq is the highest of its (month, origin).
Merge merge(Store& store, const Snapshot& snapshot);
// Drops months older than now_month - keep_months.
void drop_old_months(Store& store, int now_month, int keep_months);
// The kept snapshot of (month, origin), or nullptr.
const Snapshot* find_snapshot(const Store& store, int month, const Address& origin);
// This board's latest own snapshot, or nullptr.
const Snapshot* latest_own(const Store& store, const Address& self);

std::string encode_store(const Store& store);
// False with the line that does not parse or is damaged.
bool parse_store(const uint8_t* bytes, std::size_t size, Store& out, Problem& why);

// Seq for a new snapshot of this board: max(now, last + 1).
uint64_t next_seq(const Store& store, int64_t now);

// One row of a month's table.
struct Standing {
    const Snapshot* snapshot;
    const Row* row;
};
// Every row of the month's kept snapshots, points desc, wins desc, name,
// origin: the same whatever order the snapshots came in.
std::vector<Standing> month_table(const Store& store, int month);

// Two row lists hold the same players with the same figures, in any order.
bool same_rows(const std::vector<Row>& a, const std::vector<Row>& b);

}  // namespace gorvex::league
