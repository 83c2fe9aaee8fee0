// SPDX-License-Identifier: MIT
// The league's pure half (see league.h): addresses, months, the packet
// codec, LEAGUE.CFG, LEAGUE.DAT, the merge and a month's table.
//
// Every reader works on a byte range with explicit bounds: a packet is
// outside input from another board, and nothing in it may run the parser
// past its end, make it loop or keep more than its 200 rows.
#include "league.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "gorvex.h"

namespace gorvex::league {

namespace {

// Turns league packets and the store of standings from bytes into structs and back, reads the
// configuration, and decides which standings are kept. Lines cuts a byte range into lines, and
// split_keyword, parse_integer, copy_text and parse_row check what each one holds. Packet and
// store both close with a Crc line and End, which checked_body verifies before the lines of the
// body are parsed. merge looks at neither sender, password nor month range, so accept_packet has
// to pass a packet first. A reader that returns false may leave its output partly filled.
constexpr std::string_view kPacketMagic = "GORVEX-LEAGUE";
constexpr std::string_view kStoreMagic = "GORVEX-LEAGUE-DAT";

// The attribute has the compiler check the arguments against the format string, counting from 1:
// format is parameter 2 and its arguments start at 3. A message longer than why.text is cut and
// still ends in a NUL.
void say(Problem& why, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(Problem& why, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(why.text, sizeof why.text, format, args);
    va_end(args);
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// One line of a text: its bytes without CR LF or LF, where it starts, and
// whether a line end closed it.
struct Line {
    // A view into the caller's bytes, not a copy: it is valid only as long as the range given to
    // Lines is.
    std::string_view text;
    // Offset of the line's first byte in the whole range. The parsers compare it with the start of
    // the Crc line to know where the body stops.
    std::size_t start = 0;
    bool ended = false;
};

// Walks the lines of a byte range.
class Lines {
public:
    Lines(const uint8_t* bytes, std::size_t size) : bytes_(reinterpret_cast<const char*>(bytes)), size_(size) {}
    // Traced on "AB\r\nC": the first call gives "AB" with start 0 and moves at_ to 4, the second
    // gives "C" with start 4 and ended false, the third returns false. A line end as the last byte
    // does not produce an extra empty line.
    bool next(Line& line) {
        if (at_ >= size_) return false;
        const char* begin = bytes_ + at_;
        const void* lf = std::memchr(begin, '\n', size_ - at_);
        std::size_t length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size_ - at_;
        line.start = at_;
        line.ended = lf != nullptr;
        at_ += length + (lf ? 1 : 0);
        // Only a CR directly before an LF belongs to the line end. On a last line without LF, a CR
        // stays in the text. at_ has already moved on by the full length, so shortening the text
        // here does not shift the next line.
        if (line.ended && length > 0 && begin[length - 1] == '\r') --length;
        line.text = std::string_view(begin, length);
        ++number_;
        return true;
    }
    int number() const { return number_; }
    // Start of the next line, which equals the size once the last line has been read; find_trailer
    // uses this to see that nothing follows End.
    std::size_t offset() const { return at_; }

private:
    const char* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    int number_ = 0;
};

// For keywords only. The casts matter because tolower is undefined for negative values, which
// bytes from 0x80 up would be where char is signed.
bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "Key: value": the key and the value after the colon and its blanks.
bool split_keyword(std::string_view line, std::string_view& key, std::string_view& value) {
    // The first colon splits, so "Origin: 2:280/1" gives the key Origin and the value 2:280/1.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    key = line.substr(0, colon);
    // A key holds letters, digits, '-' and '_' only, so a line with a blank before its colon is
    // not a keyword line. The value may come out empty; the callers' own checks refuse that where
    // it matters.
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return true;
}

// A decimal integer within [low, high]; the whole text.
bool parse_integer(std::string_view text, int64_t low, int64_t high, int64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    // A sign alone is not a number.
    if (i == text.size()) return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        // Checked before the multiply: twenty digits would wrap past 2^64.
        if (value > (uint64_t{1} << 62) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // The test in the loop keeps value at or below 4611686018427387909, which fits int64_t, so
    // neither the cast nor the negation can overflow. out is written only after the range test, so
    // a refused text leaves it as it was.
    const int64_t v = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    if (v < low || v > high) return false;
    out = v;
    return true;
}

// The next blank-separated word of text, which moves past it.
std::string_view next_word(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // At the end of the text the word comes out empty, which parse_integer, parse_address,
    // parse_month and copy_text each refuse. A caller therefore needs no separate test for a
    // missing field.
    std::size_t end = 0;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// Text of 1..max bytes with no control bytes, into a NUL-ended buffer.
bool copy_text(std::string_view text, char* out, std::size_t out_size, bool allow_blanks) {
    // out_size counts the NUL, so a buffer of 32 bytes takes 31 characters. The buffer is written
    // only after every byte has passed, and a refusal leaves its old contents.
    if (text.empty() || text.size() >= out_size) return false;
    for (char c : text) {
        if (is_control(static_cast<unsigned char>(c))) return false;
        // Only the space depends on allow_blanks; a tab is a control byte and is refused either
        // way. Bytes from 0x80 up pass, so CP437 letters in names are kept.
        if (!allow_blanks && c == ' ') return false;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// "P: points wins losses ties name": one blank before the name, which is
// the rest of the line as it is.
bool parse_row(std::string_view value, Row& row) {
    int64_t n[4];
    for (int i = 0; i < 4; ++i) {
        const std::string_view word = next_word(value);
        // Points get the 32-bit range and the three counts the 16-bit one, so the narrowing casts
        // below lose nothing.
        const int64_t low = i == 0 ? INT32_MIN : INT16_MIN;
        const int64_t high = i == 0 ? INT32_MAX : INT16_MAX;
        if (!parse_integer(word, low, high, n[i])) return false;
    }
    // next_word leaves the blank after the fourth number in place. From "300 3 0 0 Ann Lee" what
    // remains is " Ann Lee", and dropping exactly one blank gives the name. A second blank would
    // be part of the name, and a tab here makes the row bad.
    if (value.size() < 2 || value[0] != ' ') return false;
    if (!copy_text(value.substr(1), row.name, sizeof row.name, true)) return false;
    row.points = static_cast<int32_t>(n[0]);
    row.wins = static_cast<int16_t>(n[1]);
    row.loss = static_cast<int16_t>(n[2]);
    row.ties = static_cast<int16_t>(n[3]);
    return true;
}

// A row's line; the packet's lines end in CR LF, the store's in LF.
void append_row(std::string& out, const Row& row, const char* line_end) {
    // Holds only the numbers, at most 36 characters even with every value at its longest. The name
    // is appended on its own, so its length does not count against this buffer.
    char line[96];
    std::snprintf(line, sizeof line, "P: %" PRId32 " %d %d %d ", row.points, row.wins, row.loss, row.ties);
    out += line;
    out += row.name;
    out += line_end;
}

// Compares exactly, upper and lower case apart. The scan covers all rows for each new one, which
// stays small because callers test the kMaxRows limit before they call it.
bool has_name(const std::vector<Row>& rows, const char* name) {
    for (const Row& r : rows)
        if (std::strcmp(r.name, name) == 0) return true;
    return false;
}

// Where the Crc line starts, its value, and that End is the last line with
// nothing after it; false when the file is cut short or damaged.
bool find_trailer(const uint8_t* bytes, std::size_t size, std::size_t& crc_at, uint32_t& crc) {
    Lines lines(bytes, size);
    Line line;
    bool have_crc = false;
    while (lines.next(line)) {
        std::string_view key, value;
        if (!have_crc) {
            // The first Crc line decides. Whatever stands between it and the end has to be the
            // single line End, so a second Crc line or appended text makes the file damaged.
            if (split_keyword(line.text, key, value) && equal_nocase(key, "Crc")) {
                if (value.size() != 8) return false;
                uint32_t v = 0;
                for (char c : value) {
                    // Takes both cases of hex digit: for 'C', OR with 0x20 gives 'c', and 'c' -
                    // 'a' + 10 is 12.
                    const int d = std::isxdigit(static_cast<unsigned char>(c))
                                      ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10)
                                      : -1;
                    if (d < 0) return false;
                    v = (v << 4) | static_cast<uint32_t>(d);
                }
                crc_at = line.start;
                crc = v;
                have_crc = true;
            }
            continue;
        }
        // The line after Crc is End, and the last.
        return equal_nocase(line.text, "End") && lines.offset() == size;
    }
    return false;
}

// The bytes before the Crc line, checked against it; false when the file is
// cut short or damaged. `body` is where the Crc line starts.
bool checked_body(const uint8_t* bytes, std::size_t size, std::size_t& body) {
    uint32_t crc = 0;
    // The sum runs over raw bytes, line ends included, so a file whose CR LF was turned into LF on
    // the way no longer matches. find_trailer has to succeed first, since it sets both body and
    // crc.
    return find_trailer(bytes, size, body, crc) && crc32_of(bytes, body) == crc;
}

bool parse_version_line(std::string_view text, std::string_view magic, int64_t& version) {
    // The blank is tested because one magic is the beginning of the other: a store's first line
    // starts with "GORVEX-LEAGUE" too, but has '-' where the packet's blank belongs. The size test
    // comes first, so text[magic.size()] is within the text.
    if (text.size() <= magic.size() + 1 || text.substr(0, magic.size()) != magic || text[magic.size()] != ' ')
        return false;
    return parse_integer(text.substr(magic.size() + 1), 0, 1000000, version);
}

}  // namespace

// ---- addresses and months ----

bool parse_address(const char* text, std::size_t length, Address& out) {
    std::string_view s(text, length);
    // Filled on the side and copied to out only on success, so a failed parse leaves the caller's
    // address alone.
    Address a;
    // The domain is taken off first, and the loop below then sees numbers and separators only. An
    // '@' with nothing after it is an error, not a missing domain.
    const std::size_t at = s.find('@');
    if (at != std::string_view::npos) {
        const std::string_view domain = s.substr(at + 1);
        if (domain.empty() || domain.size() >= kDomainBytes) return false;
        for (char c : domain)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
        std::memcpy(a.domain, domain.data(), domain.size());
        a.domain[domain.size()] = '\0';
        s = s.substr(0, at);
    }
    // zone ':' net '/' node [ '.' point ]
    uint16_t* parts[4] = {&a.zone, &a.net, &a.node, &a.point};
    const char seps[3] = {':', '/', '.'};
    for (int i = 0; i < 4; ++i) {
        std::size_t end = 0;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
        int64_t v = 0;
        // An empty run of digits fails here too, so "2:/5" and ":280/1" are refused, as is a part
        // above 65535.
        if (!parse_integer(s.substr(0, end), 0, 65535, v)) return false;
        *parts[i] = static_cast<uint16_t>(v);
        s.remove_prefix(end);
        if (s.empty()) {
            // The text may end after the node or after the point, but not sooner: "2:280" stops at
            // i = 1 and is refused, while "2:280/1" stops at i = 2.
            if (i < 2) return false;
            break;
        }
        // The test for i == 3 has to come first: there is no separator after the point, and seps
        // has no fourth element.
        if (i == 3 || s[0] != seps[i]) return false;
        s.remove_prefix(1);
    }
    out = a;
    return true;
}

bool same_address(const Address& a, const Address& b) { return compare_address(a, b) == 0; }

// Orders by zone, net, node and point as numbers and leaves the domain out. Links, origins and the
// store's snapshots are matched this way, so 2:280/1@a and 2:280/1@b count as the same board.
int compare_address(const Address& a, const Address& b) {
    const uint16_t x[4] = {a.zone, a.net, a.node, a.point};
    const uint16_t y[4] = {b.zone, b.net, b.node, b.point};
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

std::string format_address(const Address& a, bool with_domain) {
    char text[96];
    // Point 0 is the board itself and is not written, so "2:280/1.0" comes back as "2:280/1".
    if (a.point) std::snprintf(text, sizeof text, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
    else std::snprintf(text, sizeof text, "%u:%u/%u", a.zone, a.net, a.node);
    std::string out = text;
    if (with_domain && a.domain[0]) {
        out += '@';
        out += a.domain;
    }
    return out;
}

bool parse_month(const char* text, std::size_t length, int& month) {
    if (length != 7 || text[4] != '-') return false;
    int64_t year = 0, mon = 0;
    if (!parse_integer(std::string_view(text, 4), 1970, 9999, year) ||
        !parse_integer(std::string_view(text + 5, 2), 1, 12, mon))
        return false;
    // parse_integer takes a sign, so "2024-+1" would pass as January without this test.
    for (int i : {0, 1, 2, 3, 5, 6})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    // Months are counted from year 0, which turns "n months ago" into a subtraction: 2024-03 is
    // 2024 * 12 + 2 = 24290. format_month reverses it, as 24290 / 12 is 2024 and 24290 % 12 + 1 is
    // 3.
    month = static_cast<int>(year * 12 + mon - 1);
    return true;
}

std::string format_month(int month) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d", month / 12, month % 12 + 1);
    return text;
}

std::string month_title(int month) {
    char text[32];
    // The remainder of a negative number is negative in C++, so adding 12 before the second
    // remainder keeps the index for month_name between 1 and 12.
    std::snprintf(text, sizeof text, "%s %d", month_name(static_cast<int16_t>((month % 12 + 12) % 12 + 1)), month / 12);
    return text;
}

uint32_t crc32_of(const uint8_t* bytes, std::size_t size) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib takes the length as uInt, which can be narrower than size_t, so a long range goes
        // through in pieces of at most 1 GiB. The running sum is the same as for one call.
        const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        crc = ::crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

// ---- packets ----

bool parse_packet(const uint8_t* bytes, std::size_t size, Packet& out, Problem& why) {
    out = Packet{};
    if (size > kMaxPacketBytes) {
        say(why, "larger than 64 KiB");
        return false;
    }
    Lines lines(bytes, size);
    Line line;
    int64_t version = 0;
    // Short-circuit order matters: version is looked at only after parse_version_line has set it.
    if (!lines.next(line) || !parse_version_line(line.text, kPacketMagic, version) || version < 1) {
        // A packet cut before its first line end is still a packet, cut.
        const bool cut = size > 0 && size <= kPacketMagic.size() && std::memcmp(bytes, kPacketMagic.data(), size) == 0;
        if (size == 0 || cut) say(why, "truncated or damaged");
        else say(why, "not a league packet");
        return false;
    }
    // Tested before the checksum, so a packet of a later format is reported by its version even if
    // its trailer differs from the one known here.
    if (version > kFormatVersion) {
        say(why, "format version %" PRId64, version);
        return false;
    }
    std::size_t crc_at = 0;
    if (!checked_body(bytes, size, crc_at)) {
        say(why, "truncated or damaged");
        return false;
    }

    enum Seen : unsigned {
        kLeague = 1,
        kOrigin = 2,
        kBoard = 4,
        kFrom = 8,
        kTo = 16,
        kPw = 32,
        kMonth = 64,
        kSeq = 128,
        kPlayers = 256
    };
    // One bit for each key that must appear exactly once. The bits catch a repeated key in the
    // loop and a missing one after it.
    unsigned seen = 0;
    int64_t players = -1;
    Snapshot& snap = out.snapshot;
    snap.rows.reserve(kMaxRows);
    // Goes on with the second line, as lines has already given the first. The Crc line starts at
    // crc_at and ends the loop, so neither it nor End is read as a body line.
    while (lines.next(line) && line.start < crc_at) {
        const int n = lines.number();
        std::string_view key, value;
        bool ok = split_keyword(line.text, key, value);
        // Applies to unknown keys as well, whose values no other check looks at. A tab gets by
        // here so that it can separate the numbers of a P line; copy_text still refuses it in
        // names and tags.
        for (char c : line.text)
            if (is_control(static_cast<unsigned char>(c)) && c != '\t') ok = false;
        auto once = [&](unsigned bit) {
            if (seen & bit) return false;
            seen |= bit;
            return true;
        };
        // Left empty on purpose: a line already found bad skips the key tests and falls through to
        // the report at the end of the loop.
        if (!ok) {
        } else if (equal_nocase(key, "League")) {
            ok = once(kLeague) && copy_text(value, out.league, sizeof out.league, false);
        } else if (equal_nocase(key, "Origin")) {
            ok = once(kOrigin) && parse_address(value.data(), value.size(), snap.origin);
        } else if (equal_nocase(key, "Board")) {
            ok = once(kBoard) && copy_text(value, snap.board, sizeof snap.board, true);
        } else if (equal_nocase(key, "From")) {
            ok = once(kFrom) && parse_address(value.data(), value.size(), out.from);
        } else if (equal_nocase(key, "To")) {
            ok = once(kTo) && parse_address(value.data(), value.size(), out.to);
        } else if (equal_nocase(key, "Pw")) {
            ok = once(kPw) && copy_text(value, out.password, sizeof out.password, false);
        } else if (equal_nocase(key, "Month")) {
            ok = once(kMonth) && parse_month(value.data(), value.size(), snap.month);
        } else if (equal_nocase(key, "Seq")) {
            int64_t seq = 0;
            ok = once(kSeq) && parse_integer(value, 1, (int64_t{1} << 53), seq);
            // On a bad Seq this stores whatever seq holds, which does no harm because ok is false
            // and the packet is refused below.
            snap.seq = static_cast<uint64_t>(seq);
        } else if (equal_nocase(key, "Players")) {
            ok = once(kPlayers) && parse_integer(value, 0, kMaxRows, players);
        } else if (equal_nocase(key, "P")) {
            Row row;
            // The limit is tested before the row is parsed, so a packet with too many P lines
            // stops at the first one over kMaxRows. A name given twice is refused too, which
            // same_rows depends on.
            ok = static_cast<int>(snap.rows.size()) < kMaxRows && parse_row(value, row) &&
                 !has_name(snap.rows, row.name);
            if (ok) snap.rows.push_back(row);
        }
        // Any other key is for a later reader: ignored.
        if (!ok) {
            say(why, "bad line %d", n);
            return false;
        }
    }
    // The first key missing in this order is the one reported.
    static constexpr struct {
        unsigned bit;
        const char* key;
    } kRequired[] = {{kLeague, "League"}, {kOrigin, "Origin"}, {kBoard, "Board"}, {kFrom, "From"},      {kTo, "To"},
                     {kPw, "Pw"},         {kMonth, "Month"},   {kSeq, "Seq"},     {kPlayers, "Players"}};
    for (const auto& r : kRequired) {
        if (!(seen & r.bit)) {
            say(why, "no %s line", r.key);
            return false;
        }
    }
    // Compared after the loop, so the Players line may stand before or after the P lines. It
    // catches a sender whose count and rows disagree even though the checksum fits.
    if (players != static_cast<int64_t>(snap.rows.size())) {
        say(why, "Players says %" PRId64 " but %zu P lines follow", players, snap.rows.size());
        return false;
    }
    return true;
}

// The text fields are written as they are, so they must already satisfy parse_packet: not empty,
// no control bytes, and no blanks in the league tag or password.
std::string encode_packet(const Packet& packet) {
    const Snapshot& s = packet.snapshot;
    std::string out;
    out.reserve(256 + s.rows.size() * 64);
    char line[160];
    std::snprintf(line, sizeof line, "%.*s %d\r\n", static_cast<int>(kPacketMagic.size()), kPacketMagic.data(),
                  kFormatVersion);
    out += line;
    out += "League: " + std::string(packet.league) + "\r\n";
    out += "Origin: " + format_address(s.origin) + "\r\n";
    out += "Board: " + std::string(s.board) + "\r\n";
    out += "From: " + format_address(packet.from) + "\r\n";
    out += "To: " + format_address(packet.to) + "\r\n";
    out += "Pw: " + std::string(packet.password) + "\r\n";
    out += "Month: " + format_month(s.month) + "\r\n";
    // parse_packet has no branch for Chrs and passes over it as an unknown key, though the
    // checksum covers it.
    std::snprintf(line, sizeof line, "Seq: %" PRIu64 "\r\nChrs: CP437 2\r\nPlayers: %zu\r\n", s.seq, s.rows.size());
    out += line;
    for (const Row& row : s.rows) append_row(out, row, "\r\n");
    // The sum is taken over out as it stands, before this line is added, which is the same range
    // checked_body measures. Anything appended between the last row and this call is covered too.
    std::snprintf(line, sizeof line, "Crc: %08" PRIX32 "\r\nEnd\r\n",
                  crc32_of(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    out += line;
    return out;
}

// ---- LEAGUE.CFG ----

const Link* Config::link(const Address& a) const {
    // The pointer leads into links, so it lasts only until that list changes. Null means no link
    // has this address.
    for (const Link& l : links)
        if (same_address(l.address, a)) return &l;
    return nullptr;
}

bool parse_config(const char* text, std::size_t size, Config& out, int& line_number, std::string& problem) {
    out = Config{};
    line_number = 0;
    if (size > kMaxPacketBytes) {
        problem = "larger than 64 KiB";
        return false;
    }
    bool have_league = false, have_address = false, have_board = false, have_inbound = false, have_keep = false;
    Lines lines(reinterpret_cast<const uint8_t*>(text), size);
    Line line;
    while (lines.next(line)) {
        line_number = lines.number();
        std::string_view s = line.text;
        // A comment runs from a # at the start or after a blank.
        for (std::size_t i = 0; i < s.size(); ++i) {
            // A # inside a word stays, so in "Link = 2:280/1 ab#1 /out # note" the password is
            // ab#1 and only "# note" is cut.
            if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
                s = s.substr(0, i);
                break;
            }
        }
        s = trim(s);
        if (s.empty()) continue;
        for (char c : s) {
            if (is_control(static_cast<unsigned char>(c)) && c != '\t') {
                problem = "a control byte in the line";
                return false;
            }
        }
        // The first '=' splits the line, so a value may contain more of them.
        const std::size_t eq = s.find('=');
        if (eq == std::string_view::npos) {
            problem = "not Key = value";
            return false;
        }
        const std::string_view key = trim(s.substr(0, eq));
        const std::string_view value = trim(s.substr(eq + 1));
        // Tests and marks in one step, and reports true for an error. It must therefore run
        // exactly once for each line with that key.
        auto twice = [&](bool& have) {
            if (have) {
                problem = std::string(key) + " given twice";
                return true;
            }
            have = true;
            return false;
        };
        if (value.empty()) {
            problem = std::string(key) + " has no value";
            return false;
        }
        // The keys given once: a text of at most size - 1 bytes, an address.
        auto once_text = [&](bool& have, std::string& to, std::size_t size, bool blanks, const char* wants) {
            if (twice(have)) return false;
            // Sized for the larger of the two limits, since size is kTagBytes for the tag and
            // kBoardBytes for the board name.
            char buffer[kTagBytes > kBoardBytes ? kTagBytes : kBoardBytes];
            if (!copy_text(value, buffer, size, blanks)) {
                problem = wants;
                return false;
            }
            to = buffer;
            return true;
        };
        auto once_address = [&](bool& have, Address& to, const char* name) {
            if (twice(have)) return false;
            if (parse_address(value.data(), value.size(), to)) return true;
            problem = std::string(name) + " is not zone:net/node[.point][@domain]";
            return false;
        };
        bool ok = true;
        if (equal_nocase(key, "League")) {
            ok = once_text(have_league, out.league, kTagBytes, false,
                           "League wants a tag of 1-31 characters without blanks");
        } else if (equal_nocase(key, "Address")) {
            ok = once_address(have_address, out.address, "Address");
        } else if (equal_nocase(key, "BoardName")) {
            ok = once_text(have_board, out.board, kBoardBytes, true, "BoardName wants 1-30 characters");
        } else if (equal_nocase(key, "Coordinator")) {
            // has_coordinator doubles as the "already given" mark, so the Coordinator needs no
            // flag of its own and may be left out.
            ok = once_address(out.has_coordinator, out.coordinator, "Coordinator");
        } else if (equal_nocase(key, "Inbound")) {
            ok = !twice(have_inbound);
            if (ok) out.inbound = std::string(value);
        } else if (equal_nocase(key, "KeepMonths")) {
            if (twice(have_keep)) return false;
            int64_t keep = 0;
            if (!parse_integer(value, 1, 120, keep)) {
                problem = "KeepMonths wants a number from 1 to 120";
                return false;
            }
            out.keep_months = static_cast<int>(keep);
        } else if (equal_nocase(key, "Link")) {
            std::string_view rest = value;
            const std::string_view address = next_word(rest);
            const std::string_view password = next_word(rest);
            // The out box is all that remains after the password, so its path may contain blanks.
            const std::string_view box = trim(rest);
            Link link;
            char pw[64];
            if (!parse_address(address.data(), address.size(), link.address)) {
                problem = "Link: the address is not zone:net/node[.point][@domain]";
                return false;
            }
            if (!copy_text(password, pw, sizeof pw, false) || box.empty()) {
                problem = "Link wants an address, a password and an out box";
                return false;
            }
            link.password = pw;
            link.outbox = std::string(box);
            // Addresses match without their domain, so two links that differ only there count as
            // one given twice.
            if (out.link(link.address)) {
                problem = "Link " + format_address(link.address) + " given twice";
                return false;
            }
            out.links.push_back(link);
        } else {
            problem = "unknown key " + std::string(key);
            return false;
        }
        if (!ok) return false;
    }
    line_number = 0;
    if (!have_league) problem = "no League line";
    else if (!have_address) problem = "no Address line";
    else if (!have_board) problem = "no BoardName line";
    else if (!have_inbound) problem = "no Inbound line";
    else if (out.links.empty()) problem = "no Link line";
    else if (out.link(out.address)) problem = "a Link to this board's own Address";
    else if (out.has_coordinator && !out.coordinating() && !out.link(out.coordinator))
        problem = "the Coordinator is not one of the Links";
    else return true;
    return false;
}

// The pointers lead into config.links, so config must outlive the result and its links must not
// change meanwhile. A board under a coordinator sends to that one link; otherwise every link is
// listed.
std::vector<const Link*> export_links(const Config& config) {
    std::vector<const Link*> out;
    if (config.has_coordinator && !config.coordinating()) {
        if (const Link* l = config.link(config.coordinator)) out.push_back(l);
        return out;
    }
    for (const Link& l : config.links) out.push_back(&l);
    return out;
}

bool accept_packet(const Config& config, const Packet& packet, int now_month, Problem& why) {
    const Snapshot& s = packet.snapshot;
    // Looked up first but used only after the null test in the chain below, so the password test
    // must stay behind the "not a link" one.
    const Link* from = config.link(packet.from);
    if (packet.league != config.league) {
        say(why, "league %s, not %s", packet.league, config.league.c_str());
    } else if (!same_address(packet.to, config.address)) {
        say(why, "to %s, not this board", format_address(packet.to, false).c_str());
    } else if (!from) {
        say(why, "from %s, not a link", format_address(packet.from, false).c_str());
    } else if (from->password != packet.password) {
        say(why, "wrong packet password from %s", format_address(packet.from, false).c_str());
    } else if (same_address(s.origin, config.address)) {
        // A board's standings can travel back to it through the coordinator; they are refused, so
        // they never replace its own snapshots by this way.
        say(why, "this board's own standings, from %s", format_address(packet.from, false).c_str());
    } else if (!same_address(s.origin, packet.from) &&
               !(config.has_coordinator && same_address(packet.from, config.coordinator))) {
        say(why, "standings of %s passed on by %s, not the coordinator", format_address(s.origin, false).c_str(),
            format_address(packet.from, false).c_str());
    } else if (s.month < now_month - config.keep_months || s.month > now_month + 1) {
        say(why, "month %s, outside the kept months", format_month(s.month).c_str());
    } else {
        return true;
    }
    return false;
}

// ---- the store ----

Merge merge(Store& store, const Snapshot& snapshot) {
    for (Snapshot& kept : store.kept) {
        if (kept.month != snapshot.month || !same_address(kept.origin, snapshot.origin)) continue;
        if (snapshot.seq > kept.seq) {
            kept = snapshot;
            return Merge::accepted;
        }
        if (snapshot.seq < kept.seq) return Merge::old;
        return same_rows(kept.rows, snapshot.rows) ? Merge::duplicate : Merge::conflicting;
    }
    store.kept.push_back(snapshot);
    return Merge::accepted;
}

void drop_old_months(Store& store, int now_month, int keep_months) {
    std::erase_if(store.kept, [&](const Snapshot& s) { return s.month < now_month - keep_months; });
}

const Snapshot* find_snapshot(const Store& store, int month, const Address& origin) {
    for (const Snapshot& s : store.kept)
        if (s.month == month && same_address(s.origin, origin)) return &s;
    return nullptr;
}

// Null when the store holds nothing from this address.
const Snapshot* latest_own(const Store& store, const Address& self) {
    const Snapshot* best = nullptr;
    for (const Snapshot& s : store.kept)
        if (same_address(s.origin, self) && (!best || s.month > best->month)) best = &s;
    return best;
}

// The larger of now and last_seq + 1, so numbers keep rising even if the clock is set back: after
// 100, a time of 50 gives 101 and a time of 5000 gives 5000. The store is const here, so the
// caller has to record the number in last_seq.
uint64_t next_seq(const Store& store, int64_t now) {
    const uint64_t after = store.last_seq + 1;
    // now is tested for being positive before the cast, as a negative time would turn into a huge
    // unsigned number.
    return now > 0 && static_cast<uint64_t>(now) > after ? static_cast<uint64_t>(now) : after;
}

std::string encode_store(const Store& store) {
    std::string out;
    char line[160];
    std::snprintf(line, sizeof line, "%.*s 1\nSeq: %" PRIu64 "\nSent: %" PRId64 "\n",
                  static_cast<int>(kStoreMagic.size()), kStoreMagic.data(), store.last_seq, store.last_sent);
    out += line;
    for (const Snapshot& s : store.kept) {
        std::snprintf(line, sizeof line, "Snapshot: %s %s %" PRIu64 "\n", format_month(s.month).c_str(),
                      format_address(s.origin).c_str(), s.seq);
        out += line;
        // Every snapshot needs a board name that is not empty, or parse_store will refuse the
        // whole file.
        out += "Board: " + std::string(s.board) + "\n";
        for (const Row& row : s.rows) append_row(out, row, "\n");
    }
    std::snprintf(line, sizeof line, "Crc: %08" PRIX32 "\nEnd\n",
                  crc32_of(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    out += line;
    return out;
}

bool parse_store(const uint8_t* bytes, std::size_t size, Store& out, Problem& why) {
    out = Store{};
    Lines lines(bytes, size);
    Line line;
    int64_t version = 0;
    if (!lines.next(line) || !parse_version_line(line.text, kStoreMagic, version) || version != 1) {
        say(why, "line 1 is not %.*s 1", static_cast<int>(kStoreMagic.size()), kStoreMagic.data());
        return false;
    }
    std::size_t crc_at = 0;
    if (!checked_body(bytes, size, crc_at)) {
        say(why, "truncated or damaged");
        return false;
    }
    // The snapshot that Board and P lines belong to; null until the first Snapshot line, so either
    // of them before it is a bad line.
    Snapshot* current = nullptr;
    int current_line = 0;
    // Each snapshot has its Board line, as encode_store writes it.
    auto board_missing = [&] { return current && !current->board[0]; };
    while (lines.next(line) && line.start < crc_at) {
        std::string_view key, value;
        bool ok = split_keyword(line.text, key, value);
        int64_t n = 0;
        // Keys are compared exactly here, unlike in packets, and an unknown key is an error: the
        // file is only expected to hold what encode_store writes.
        if (!ok) {
        } else if (key == "Seq") {
            ok = parse_integer(value, 0, (int64_t{1} << 53), n);
            out.last_seq = static_cast<uint64_t>(n);
        } else if (key == "Sent") {
            ok = parse_integer(value, 0, (int64_t{1} << 53), n);
            out.last_sent = n;
        } else if (key == "Snapshot") {
            Snapshot s;
            std::string_view rest = value;
            const std::string_view month = next_word(rest);
            const std::string_view origin = next_word(rest);
            const std::string_view seq = next_word(rest);
            // Checks the snapshot before this one, which ends here. current_line then names the
            // line where that one began, not the present one.
            if (board_missing()) {
                say(why, "bad line %d", current_line);
                return false;
            }
            // A second snapshot for the same month and origin is refused, which keeps the rule
            // that merge and find_snapshot rely on.
            ok = parse_month(month.data(), month.size(), s.month) &&
                 parse_address(origin.data(), origin.size(), s.origin) && parse_integer(seq, 1, int64_t{1} << 53, n) &&
                 trim(rest).empty() && !find_snapshot(out, s.month, s.origin);
            s.seq = static_cast<uint64_t>(n);
            if (ok) {
                out.kept.push_back(std::move(s));
                // Taken anew after each push_back, since adding a snapshot may move the earlier
                // ones.
                current = &out.kept.back();
                current_line = lines.number();
            }
        } else if (key == "Board") {
            ok = current && copy_text(value, current->board, sizeof current->board, true);
        } else if (key == "P") {
            Row row;
            ok = current && static_cast<int>(current->rows.size()) < kMaxRows && parse_row(value, row) &&
                 !has_name(current->rows, row.name);
            if (ok) current->rows.push_back(row);
        } else {
            ok = false;
        }
        if (!ok) {
            say(why, "bad line %d", lines.number());
            return false;
        }
    }
    // The last snapshot has no Snapshot line after it to trigger the check in the loop, so it is
    // checked here.
    if (board_missing()) {
        say(why, "bad line %d", current_line);
        return false;
    }
    return true;
}

// The entries point into the store and copy nothing, so the store must not be changed while the
// table is in use.
std::vector<Standing> month_table(const Store& store, int month) {
    std::vector<Standing> out;
    for (const Snapshot& s : store.kept) {
        if (s.month != month) continue;
        for (const Row& row : s.rows) out.push_back(Standing{&s, &row});
    }
    // More points first, then more wins, then name, then address. With names unique in a snapshot
    // and one snapshot for each origin, no two rows tie completely, so the table does not depend
    // on the order in which packets came in.
    std::sort(out.begin(), out.end(), [](const Standing& a, const Standing& b) {
        if (a.row->points != b.row->points) return a.row->points > b.row->points;
        if (a.row->wins != b.row->wins) return a.row->wins > b.row->wins;
        if (const int c = std::strcmp(a.row->name, b.row->name)) return c < 0;
        return compare_address(a.snapshot->origin, b.snapshot->origin) < 0;
    });
    return out;
}

// Sorts pointers by name and compares pair by pair, so the order of the rows does not matter and
// neither list is changed. It relies on names being unique within a list, because equal names
// could be paired either way.
bool same_rows(const std::vector<Row>& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    auto by_name = [](const Row* x, const Row* y) { return std::strcmp(x->name, y->name) < 0; };
    std::vector<const Row*> x, y;
    x.reserve(a.size());
    y.reserve(b.size());
    for (const Row& r : a) x.push_back(&r);
    for (const Row& r : b) y.push_back(&r);
    std::sort(x.begin(), x.end(), by_name);
    std::sort(y.begin(), y.end(), by_name);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::strcmp(x[i]->name, y[i]->name) != 0 || x[i]->points != y[i]->points || x[i]->wins != y[i]->wins ||
            x[i]->loss != y[i]->loss || x[i]->ties != y[i]->ties)
            return false;
    }
    return true;
}

}  // namespace gorvex::league
