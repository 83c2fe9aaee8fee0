// SPDX-License-Identifier: MIT
// Drop files: finding the one the BBS left in the node directory, reading it
// line by line as its format says, and writing the caller's details back in
// the same format at exit.
//
// Owns storestr, is_sysop, is_cosys, the names the files were found under
// (the BBS's own spelling, whatever its case), the line-end style of the
// text file, the caller's line handed over in DOOR32.SYS, and the table of
// drop-file kinds. Each format is a table of rows, one per line, read and
// written by one interpreter. The file is held whole as read: at exit a
// line goes back byte for byte unless the call changed the value read from
// it, and the lines after the last one the format reads go back as they
// were, so the BBS gets its own file with only the call's changes.
// EXITINFO.BBS, the binary format, lives in exitinfo.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <iterator>
#include <cstring>
#include <type_traits>

#include "dropfile.h"
#include "dropformats.h"
#include "exitinfo.h"
#include "lintel.h"
#include "nodedir.h"
#include "report.h"

namespace lintel {

char storestr[15][81];
char dropfile_path[80];
int door32_fd = -1;
bool door32_telnet = false;

namespace {

int16_t is_sysop;
int16_t is_cosys;
char line_end[3] = "\r\n";  // the text file's style, from its first line end

// ---- the text reader: DOS text mode over the whole file ----

// A format reads at most 32 lines of at most 254 bytes each, and real drop
// files are a few hundred bytes; a larger file is no drop file (a stray
// binary, a runaway log) and is refused unread. Held whole, so it can be
// written back whole.
constexpr size_t kMaxDropFile = 16384;
static_assert(kMaxDropFile > 32 * 255);
uint8_t text_bytes[kMaxDropFile];
size_t file_size = 0;  // bytes of the file
size_t text_size = 0;  // where reading ends: the file's end, or its ^Z
size_t text_pos = 0;
char line[256];  // the line being parsed
// Other lines are read with this size: at most 254 bytes, the line end
// included; the rest of a longer line is read as the next line.
constexpr int kLineRead = 255;
bool doorsys_colon = true;  // long-form DOOR.SYS: "COM1:" rather than "COM1"

// What loading a file whole gave.
enum class FileLoad : uint8_t { Ok, Missing, TooLarge };

// The text file as it was read, to tell whether the BBS changed it since.
FileStamp text_stamp;

// Loads a regular file whole.
FileLoad load_text(const char* path) {
    file_size = text_size = text_pos = 0;
    // Non-blocking, so a FIFO put in the file's place cannot hang the door.
    int fd = open_in_node_dir(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileLoad::Missing;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileLoad::Missing;
    }
    text_stamp = stamp_of(fd);
    bool too_large = st.st_size > static_cast<off_t>(kMaxDropFile);
    while (!too_large && file_size < kMaxDropFile) {
        ssize_t n = ::read(fd, text_bytes + file_size, kMaxDropFile - file_size);
        if (n <= 0) break;
        file_size += static_cast<size_t>(n);
    }
    uint8_t more = 0;
    if (!too_large && file_size == kMaxDropFile && ::read(fd, &more, 1) > 0) too_large = true;  // it grew
    ::close(fd);
    if (too_large) {
        file_size = 0;
        return FileLoad::TooLarge;
    }
    text_size = file_size;
    // The first line end sets the style the file is written back in.
    std::strcpy(line_end, "\r\n");
    for (size_t i = 0; i < text_size && text_bytes[i] != 0x1A; ++i) {
        if (text_bytes[i] == '\n') {
            if (i == 0 || text_bytes[i - 1] != '\r') std::strcpy(line_end, "\n");
            break;
        }
    }
    return FileLoad::Ok;
}

// One standard line read as DOS text mode does it: CR LF becomes a line
// feed, ^Z ends the file; at most size - 1 bytes, the line end included.
// False when the file has nothing left.
bool read_line(char* out, int size) {
    int n = 0;
    while (n < size - 1 && text_pos < text_size) {
        uint8_t c = text_bytes[text_pos];
        if (c == 0x1A) {
            text_size = text_pos;
            break;
        }
        ++text_pos;
        if (c == '\r' && text_pos < text_size && text_bytes[text_pos] == '\n') {
            ++text_pos;
            c = '\n';
        }
        out[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (size > 0) out[n] = '\0';
    return n > 0;
}

// ---- fields of the record, as the format tables name them ----

enum class FieldType : uint8_t { I8, U8, I16, U16, I32, U32, Text };

struct Field {
    void* ptr = nullptr;
    FieldType type = FieldType::I8;
    uint16_t size = 0;  // bytes of the field
};

template <typename T>
constexpr FieldType type_of() {
    if constexpr (std::is_same_v<T, int8_t>) return FieldType::I8;
    else if constexpr (std::is_same_v<T, uint8_t>) return FieldType::U8;
    else if constexpr (std::is_same_v<T, int16_t>) return FieldType::I16;
    else if constexpr (std::is_same_v<T, uint16_t>) return FieldType::U16;
    else if constexpr (std::is_same_v<T, int32_t>) return FieldType::I32;
    else {
        static_assert(std::is_same_v<T, uint32_t>);
        return FieldType::U32;
    }
}

template <typename T>
constexpr Field field(T& x) {
    return {&x, type_of<T>(), sizeof(T)};
}
template <size_t N>
constexpr Field field(char (&x)[N]) {
    return {x, FieldType::Text, N};
}

void store_number(const Field& f, int64_t v) {
    switch (f.type) {
    case FieldType::I8: *static_cast<int8_t*>(f.ptr) = static_cast<int8_t>(v); break;
    case FieldType::U8: *static_cast<uint8_t*>(f.ptr) = static_cast<uint8_t>(v); break;
    case FieldType::I16: *static_cast<int16_t*>(f.ptr) = static_cast<int16_t>(v); break;
    case FieldType::U16: *static_cast<uint16_t*>(f.ptr) = static_cast<uint16_t>(v); break;
    case FieldType::I32: *static_cast<int32_t*>(f.ptr) = static_cast<int32_t>(v); break;
    case FieldType::U32: *static_cast<uint32_t*>(f.ptr) = static_cast<uint32_t>(v); break;
    case FieldType::Text: break;
    }
}

int64_t load_number(const Field& f) {
    switch (f.type) {
    case FieldType::I8: return *static_cast<const int8_t*>(f.ptr);
    case FieldType::U8: return *static_cast<const uint8_t*>(f.ptr);
    case FieldType::I16: return *static_cast<const int16_t*>(f.ptr);
    case FieldType::U16: return *static_cast<const uint16_t*>(f.ptr);
    case FieldType::I32: return *static_cast<const int32_t*>(f.ptr);
    case FieldType::U32: return *static_cast<const uint32_t*>(f.ptr);
    case FieldType::Text: break;
    }
    return 0;
}

// The decimal number at the start of a line: blanks skipped, an optional
// sign, digits up to the first other character. False when there is none.
bool parse_number(const char* s, int64_t& out) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 100000000000000LL) v = v * 10 + (*s - '0');  // saturates, never overflows
    out = negative ? -v : v;
    return true;
}

// Where the number parse_number finds ends: the index after its digits.
size_t number_end(const char* s) {
    size_t i = 0;
    while (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f') ++i;
    if (s[i] == '+' || s[i] == '-') ++i;
    while (s[i] >= '0' && s[i] <= '9') ++i;
    return i;
}

// Minutes held in 16 bits: a large count stays large instead of wrapping
// into a small or negative one that would end the call at once.
int16_t clamp_minutes(int64_t minutes) {
    return static_cast<int16_t>(std::clamp<int64_t>(minutes, INT16_MIN, INT16_MAX));
}

// Copies a text into a text field, cut to fit.
void copy_text(const Field& f, const char* text) {
    char* dest = static_cast<char*>(f.ptr);
    size_t n = std::min(std::strlen(text), static_cast<size_t>(f.size - 1));
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

// The character at index i of the line, 0 beyond its end.
char char_at(const char* text, size_t i) { return i < std::strlen(text) ? text[i] : '\0'; }

// The text without the blanks at its end.
void trim_blanks(char* text) {
    size_t n = std::strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = '\0';
}

// The line without its line end.
void strip_line_end(char* text) {
    size_t n = std::strlen(text);
    if (n && text[n - 1] == '\n') text[n - 1] = '\0';
}

// ---- the format tables ----

// What one line of a format holds, read and written back alike.
enum class Op : uint8_t {
    Skip,         // read, not used, not written back
    Kept,         // next storestr entry, written back as read
    KeptSeconds,  // a Kept line of seconds left: minutes x 60 once the time changed
    Number,       // number into the field (kept when none); "%d"
    NumberOr0,    // number, 0 when none
    Minutes,      // number of minutes, held to 16 bits; "%d"
    MinutesOr0,
    Unsigned,         // unsigned number (the speed); "%u"
    SpeedOrLocal,     // 0 when port is -1, else a number; "%u"
    Cut,              // cut to n characters, capitalised; "%s"
    Into,             // read into the field with size n, capitalised; "%s"
    FirstName,        // cut to n, capitalised
    LastName,         // cut to n, capitalised, appended after one blank
    Flag,             // 0 for "FALSE", else 1; "TRUE" / "FALSE"
    GraphicsG,        // 1 when the line starts with "G"; "G" / "M"
    AnsiUnlessM,      // 0 when the line starts with "M", else 1
    AnsiUnless0,      // 0 when the line starts with "0", else 1
    PortAt,           // digit at index n, minus 1 (kept when not a digit)
    PortNumber,       // number minus 1; written as port + 1
    ShortPort,        // short DOOR.SYS: digit minus 1, "-1" local; written likewise
    ChainSex,         // first character; "%c"
    ChainDate,        // a date, first 8 characters; "%s"
    Date,             // a date, cut to 8, capitalised; "%s"
    ComLine,          // long DOOR.SYS line 1: port digit at index 3; "COMn:"
    ChainRemote,      // not read; written as 0 for a local call, 1 otherwise
    ChainSeconds,     // seconds into minutes; written as seconds, in the field read
    ChainSpeed,       // "KB" for a local call, else the speed
    Door32Type,       // DOOR32.SYS comm type
    Door32Handle,     // DOOR32.SYS comm or socket handle
    Door32Emulation,  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 and 4 read as ANSI
};

}  // namespace

// One line of a text drop file: what it holds and where it goes (named in
// dropformats.h, where each kind's row points at its table of these).
struct DropRow {
    Op op;
    Field f{};
    int n = 0;
};

namespace {

int64_t door32_type = 0;
int64_t door32_handle = -1;

// CHAIN.TXT's seconds line as read: the width of its number (blanks and
// digits; -1 when it held none) and the seconds beyond the whole minutes
// the record holds. A changed time goes back right-aligned in the same
// field, its seconds whole, so a BBS reading fixed columns still finds it.
int chain_seconds_width = -1;
int chain_seconds_over = 0;

constexpr ln_control_t& c = ln_control;

// DORINFOn.DEF: 12 lines, not written back.
constexpr DropRow kDorinfo[] = {
    {Op::Cut, field(c.system_name), 39},     {Op::FirstName, field(c.sysop_name), 19},
    {Op::LastName, field(c.sysop_name), 19}, {Op::PortAt, {}, 3},
    {Op::Unsigned, field(c.baud)},           {Op::Skip},
    {Op::FirstName, field(c.user_name), 17}, {Op::LastName, field(c.user_name), 17},
    {Op::Cut, field(c.user_location), 25},   {Op::AnsiUnless0, field(c.user_ansi)},
    {Op::NumberOr0, field(c.user_security)}, {Op::MinutesOr0, field(c.user_timelimit)},
};

// CHAIN.TXT: 30 lines, written back.
constexpr DropRow kChain[] = {
    {Op::Number, field(c.user_num)},
    {Op::Into, field(c.user_handle), 35},
    {Op::Into, field(c.user_name), 35},
    {Op::Into, field(c.user_callsign), 12},
    {Op::Kept},
    {Op::ChainSex},
    {Op::Kept},
    {Op::ChainDate, field(c.user_lastdate)},
    {Op::Number, field(c.user_screenwidth)},
    {Op::Number, field(c.user_screen_length)},
    {Op::Number, field(c.user_security)},
    {Op::Number, field(is_sysop)},
    {Op::Number, field(is_cosys)},
    {Op::Number, field(c.user_ansi)},
    {Op::ChainRemote},
    {Op::ChainSeconds},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::ChainSpeed},
    {Op::PortNumber},
    {Op::Kept},
    {Op::Into, field(c.user_password), 15},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
};

// SFDOORS.DAT: 32 lines, written back.
constexpr DropRow kSfdoors[] = {
    {Op::Number, field(c.user_num)},
    {Op::Cut, field(c.user_name), 35},
    {Op::Cut, field(c.user_password), 15},
    {Op::Kept},
    {Op::Unsigned, field(c.baud)},
    {Op::PortNumber},
    {Op::Minutes, field(c.user_timelimit)},
    {Op::Kept},
    {Op::Kept},
    {Op::Flag, field(c.user_ansi)},
    {Op::Number, field(c.user_security)},
    {Op::Number, field(c.user_uploads)},
    {Op::Number, field(c.user_downloads)},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Flag, field(c.sysop_next)},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Flag, field(c.user_error_free)},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Number, field(c.user_todayk)},
    {Op::Number, field(c.user_upk)},
    {Op::Number, field(c.user_downk)},
    {Op::Cut, field(c.user_homephone), 12},
    {Op::Cut, field(c.user_location), 25},
};

// DOOR.SYS, long form: 29 lines at least, 30 read (and as many more as
// the BBS writes). Line 27 is the caller's transfer protocol, a letter such
// as "Z", as every BBS writes it; the uploads, downloads and today's
// kilobytes follow it. A file of 29 lines has no today's kilobytes: 0, and
// line 30 is added at exit only when the call changed it. Line 18 is the
// seconds left, kept unless the minutes on line 19 change.
constexpr size_t kDoorsysLongRequired = 29;
constexpr DropRow kDoorsysLong[] = {
    {Op::ComLine},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::SpeedOrLocal, field(c.baud)},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Cut, field(c.user_name), 35},
    {Op::Cut, field(c.user_location), 25},
    {Op::Cut, field(c.user_homephone), 12},
    {Op::Cut, field(c.user_dataphone), 12},
    {Op::Cut, field(c.user_password), 15},
    {Op::Number, field(c.user_security)},
    {Op::Number, field(c.user_numcalls)},
    {Op::Date, field(c.user_lastdate), 8},
    {Op::KeptSeconds},
    {Op::Minutes, field(c.user_timelimit)},
    {Op::GraphicsG, field(c.user_ansi)},
    {Op::Number, field(c.user_screen_length)},
    {Op::Kept},
    {Op::Kept},
    {Op::Kept},
    {Op::Date, field(c.user_subdate), 8},
    {Op::Number, field(c.user_num)},
    {Op::Kept},
    {Op::Number, field(c.user_uploads)},
    {Op::Number, field(c.user_downloads)},
    {Op::Number, field(c.user_todayk)},
};

// DOOR.SYS, short form: 5 lines.
constexpr DropRow kDoorsysShort[] = {
    {Op::Cut, field(c.user_name), 35},   {Op::ShortPort},
    {Op::SpeedOrLocal, field(c.baud)},   {Op::Minutes, field(c.user_timelimit)},
    {Op::GraphicsG, field(c.user_ansi)},
};

// CALLINFO.BBS: 31 lines, not written back.
constexpr DropRow kCallinfo[] = {
    {Op::Cut, field(c.user_name), 35},
    {Op::Skip},
    {Op::Cut, field(c.user_location), 25},
    {Op::Number, field(c.user_security)},
    {Op::Minutes, field(c.user_timelimit)},
    {Op::AnsiUnlessM, field(c.user_ansi)},
    {Op::Cut, field(c.user_password), 15},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Cut, field(c.user_homephone), 12},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Number, field(c.user_screen_length)},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::Skip},
    {Op::PortAt, {}, 3},
    {Op::Skip},
    {Op::Unsigned, field(c.baud)},
};

// DOOR32.SYS: the first ten of its eleven lines (the node number is not
// used), not written back.
constexpr DropRow kDoor32[] = {
    {Op::Door32Type},
    {Op::Door32Handle},
    {Op::Unsigned, field(c.baud)},
    {Op::Skip},
    {Op::Number, field(c.user_num)},
    {Op::Cut, field(c.user_name), 35},
    {Op::Cut, field(c.user_handle), 35},
    {Op::Number, field(c.user_security)},
    {Op::Minutes, field(c.user_timelimit)},
    {Op::Door32Emulation},
};

// Rows whose line is held in the next storestr entry.
constexpr bool is_kept(Op op) { return op == Op::Kept || op == Op::KeptSeconds; }

template <size_t N>
constexpr int kept_rows(const DropRow (&rows)[N]) {
    int k = 0;
    for (const DropRow& r : rows) k += is_kept(r.op);
    return k;
}
static_assert(kept_rows(kChain) <= 15 && kept_rows(kSfdoors) <= 15 && kept_rows(kDoorsysLong) <= 15);
static_assert(std::size(kDorinfo) == 12 && std::size(kChain) == 30 && std::size(kSfdoors) == 32);
static_assert(std::size(kDoorsysLong) == 30 && std::size(kDoorsysShort) == 5 && std::size(kCallinfo) == 31);

// Stores a port digit's value minus 1 (digit 0: -1, a local call).
void store_port_digit(char digit) {
    if (digit >= '0' && digit <= '9') c.port = static_cast<int8_t>(digit - '1');
}

// A date written MM-DD-YYYY (or with slashes) as the record's MM-DD-YY: the
// year's last two digits, so 1971 does not become 2019.
void shorten_year(char* text) {
    auto digit = [&](int i) { return text[i] >= '0' && text[i] <= '9'; };
    auto separator = [&](int i) { return text[i] == '-' || text[i] == '/'; };
    if (strnlen(text, 11) < 10 || !digit(0) || !digit(1) || !separator(2) || !digit(3) || !digit(4) || !separator(5) ||
        !digit(6) || !digit(7) || !digit(8) || !digit(9))
        return;
    if (text[10] != '\0' && text[10] != ' ') return;
    text[6] = text[8];
    text[7] = text[9];
    text[8] = '\0';
}

// Set by apply when a time limit did not fit the record and was held: the
// line then counts as changed, and is written back as held.
bool held = false;

// Applies one row to the line just read.
void apply(const DropRow& r, char* text) {
    int64_t v = 0;
    switch (r.op) {
    case Op::Skip:
    case Op::Kept:
    case Op::KeptSeconds:
    case Op::ChainRemote: break;
    case Op::Number:
        if (parse_number(text, v)) store_number(r.f, v);
        break;
    case Op::NumberOr0: store_number(r.f, parse_number(text, v) ? v : 0); break;
    case Op::Minutes:
        if (parse_number(text, v)) {
            store_number(r.f, clamp_minutes(v));
            held = v != clamp_minutes(v);
        }
        break;
    case Op::MinutesOr0: store_number(r.f, parse_number(text, v) ? clamp_minutes(v) : 0); break;
    case Op::Unsigned:
        if (parse_number(text, v)) store_number(r.f, v);
        break;
    case Op::SpeedOrLocal:
        if (c.port == -1) store_number(r.f, 0);
        else if (parse_number(text, v)) store_number(r.f, v);
        break;
    case Op::Cut:
    case Op::FirstName:
    case Op::LastName:
        if (std::strlen(text) > static_cast<size_t>(r.n)) text[r.n] = '\0';
        toname(text);
        if (r.op == Op::Cut) {
            copy_text(r.f, text);
        } else if (r.op == Op::FirstName) {
            trim_blanks(text);
            copy_text(r.f, text);
        } else {
            // A BBS with aliases leaves the last name empty: then the first
            // name alone, or one caller would be two players.
            char* dest = static_cast<char*>(r.f.ptr);
            trim_blanks(text);
            if (*text && *dest) std::strncat(dest, " ", r.f.size - 1 - std::strlen(dest));
            std::strncat(dest, text, r.f.size - 1 - std::strlen(dest));
        }
        break;
    case Op::Into: toname(text); break;
    case Op::Flag:
        strip_line_end(text);
        store_number(r.f, std::strcmp(text, "FALSE") == 0 ? 0 : 1);
        break;
    case Op::GraphicsG: store_number(r.f, text[0] == 'G' ? 1 : 0); break;
    case Op::AnsiUnlessM: store_number(r.f, text[0] == 'M' ? 0 : 1); break;
    case Op::AnsiUnless0: store_number(r.f, text[0] == '0' ? 0 : 1); break;
    case Op::PortAt: store_port_digit(char_at(text, static_cast<size_t>(r.n))); break;
    case Op::PortNumber:
        if (parse_number(text, v)) c.port = static_cast<int8_t>(v - 1);
        break;
    case Op::ShortPort:
        // "-1" is how the short form is written back for a local call.
        if (text[0] == '-' && text[1] == '1') c.port = -1;
        else store_port_digit(text[0]);
        break;
    case Op::ChainSex:
        // An empty line leaves no character (written back as an empty line).
        c.user_sex = text[0] == '\n' ? 0 : static_cast<int8_t>(text[0]);
        break;
    case Op::ChainDate:
    case Op::Date:
        strip_line_end(text);
        shorten_year(text);
        if (std::strlen(text) > 8) text[8] = '\0';
        if (r.op == Op::Date) toname(text);
        copy_text(r.f, text);
        break;
    case Op::ComLine:
        store_port_digit(char_at(text, 3));
        doorsys_colon = char_at(text, 4) == ':';
        break;
    case Op::ChainSeconds:
        if (parse_number(text, v)) {
            c.user_timelimit = clamp_minutes(v / 60);
            held = v / 60 != c.user_timelimit;
            chain_seconds_over = v > 0 && !held ? static_cast<int>(v % 60) : 0;
            chain_seconds_width = static_cast<int>(number_end(text));
        }
        break;
    case Op::ChainSpeed:
        strip_line_end(text);
        if (std::strcmp(text, "KB") == 0) c.baud = 0;
        else if (parse_number(text, v)) c.baud = static_cast<uint32_t>(v);
        break;
    case Op::Door32Type: door32_type = parse_number(text, v) ? v : 0; break;
    case Op::Door32Handle: door32_handle = parse_number(text, v) ? v : -1; break;
    case Op::Door32Emulation:
        if (!parse_number(text, v)) v = 0;
        c.user_ansi = (v == 1 || v == 3 || v == 4) ? 1 : 0;
        c.user_avatar = v == 2 ? 1 : 0;
        break;
    }
}

// What reading left of each row: where its bytes lie in the file, whether
// its value was held, and whether the file ended before it (a row past the
// format's required ones). Only one format is read per run.
struct RowRead {
    uint32_t start, end;
    bool held;
    bool absent;
};
RowRead rows_read[32];
const DropRow* table_read = nullptr;  // the format whose rows were all read
// The caller's details as the text file gave them, before anything else
// (EXITINFO.BBS, the door) changed them.
ln_control_t as_read;
int16_t is_sysop_as_read = 0;
int16_t is_cosys_as_read = 0;

// A row the file ended before: a number reads as 0, anything else is left.
void apply_absent(const DropRow& r) {
    switch (r.op) {
    case Op::Number:
    case Op::NumberOr0:
    case Op::Minutes:
    case Op::MinutesOr0:
    case Op::Unsigned: store_number(r.f, 0); break;
    default: break;
    }
}

// Reads the rows in order from the start of the file. False when the file
// ends before the last of the first `required` rows; the rows after those
// may be missing.
bool read_rows(const DropFormat& format) {
    const DropRow* rows = format.rows;
    const size_t N = format.row_count;
    const size_t required = format.required;
    table_read = nullptr;
    text_pos = 0;
    int kept = 0;
    bool ended = false;
    for (size_t i = 0; i < N; ++i) {
        const DropRow& r = rows[i];
        rows_read[i] = {static_cast<uint32_t>(text_pos), static_cast<uint32_t>(text_pos), false, false};
        char* text = line;
        bool got = false;
        if (!ended && is_kept(r.op)) {
            text = storestr[kept];
            got = read_line(text, 80);
        } else if (!ended && r.op == Op::Into) {
            text = static_cast<char*>(r.f.ptr);
            got = read_line(text, std::min<int>(r.n, r.f.size));
        } else if (!ended) {
            got = read_line(line, kLineRead);
        }
        if (is_kept(r.op)) ++kept;
        if (!got) {
            if (i < required) return false;
            ended = true;
            if (is_kept(r.op)) storestr[kept - 1][0] = '\0';
            apply_absent(r);
            rows_read[i].absent = true;
            continue;
        }
        held = false;
        apply(r, text);
        rows_read[i].end = static_cast<uint32_t>(text_pos);
        rows_read[i].held = held;
    }
    // A name with a blank at its end would be another caller to the game.
    trim_blanks(c.user_name);
    trim_blanks(c.user_handle);
    trim_blanks(c.sysop_name);
    table_read = rows;
    as_read = ln_control;
    is_sysop_as_read = is_sysop;
    is_cosys_as_read = is_cosys;
    return true;
}

// ---- writing back ----

// The field as it was read from the text file.
Field as_read_field(const Field& f) {
    Field read = f;
    const auto at = reinterpret_cast<uintptr_t>(f.ptr);
    const auto base = reinterpret_cast<uintptr_t>(&ln_control);
    if (at >= base && at < base + sizeof ln_control) read.ptr = reinterpret_cast<uint8_t*>(&as_read) + (at - base);
    else if (f.ptr == &is_sysop) read.ptr = &is_sysop_as_read;
    else if (f.ptr == &is_cosys) read.ptr = &is_cosys_as_read;
    return read;
}

// Whether the call changed what a row's line says: its field, or the fields
// a line is derived from (port and speed for the port and speed lines).
bool row_changed(const DropRow& r) {
    const ln_control_t& was = as_read;
    switch (r.op) {
    case Op::Kept:
    case Op::KeptSeconds: return false;
    case Op::Cut:
    case Op::Into:
    case Op::ChainDate:
    case Op::Date:
        return std::strncmp(static_cast<const char*>(r.f.ptr), static_cast<const char*>(as_read_field(r.f).ptr),
                            r.f.size) != 0;
    case Op::PortNumber: return c.port != was.port;
    case Op::ShortPort:
    case Op::ComLine: return c.port != was.port || c.baud != was.baud;
    case Op::ChainSex: return c.user_sex != was.user_sex;
    case Op::ChainRemote:
    case Op::ChainSpeed: return c.baud != was.baud;
    case Op::ChainSeconds: return c.user_timelimit != was.user_timelimit;
    default: return load_number(r.f) != load_number(as_read_field(r.f));
    }
}

// A row's line as the format writes it, without its line end.
void format_row(const DropRow& r, char (&out)[160]) {
    out[0] = '\0';
    auto put = [&](const char* format, auto... args) { std::snprintf(out, sizeof out, format, args...); };
    switch (r.op) {
    case Op::Number:
    case Op::NumberOr0:
    case Op::Minutes:
    case Op::MinutesOr0: put("%lld", static_cast<long long>(load_number(r.f))); break;
    case Op::Unsigned:
    case Op::SpeedOrLocal: put("%u", static_cast<unsigned>(load_number(r.f))); break;
    case Op::Cut:
    case Op::Into:
    case Op::ChainDate:
    case Op::Date: put("%.*s", r.f.size - 1, static_cast<const char*>(r.f.ptr)); break;
    case Op::Flag: put("%s", load_number(r.f) ? "TRUE" : "FALSE"); break;
    case Op::GraphicsG: put("%s", load_number(r.f) ? "G" : "M"); break;
    case Op::PortNumber: put("%d", c.port + 1); break;
    case Op::ShortPort:
        if (c.baud == 0) put("%s", "-1");
        else put("%d", c.port + 1);
        break;
    // "COM0:" for a local call, so the line reads back as it was.
    case Op::ComLine: put("COM%d%s", c.baud == 0 ? 0 : c.port + 1, doorsys_colon ? ":" : ""); break;
    case Op::ChainSex:
        if (c.user_sex) put("%c", static_cast<char>(c.user_sex));
        break;
    case Op::ChainRemote: put("%d", c.baud == 0 ? 0 : 1); break;
    case Op::ChainSeconds: {
        const long long minutes = c.user_timelimit;
        const long long seconds = minutes * 60 + (minutes > 0 ? chain_seconds_over : 0);
        if (chain_seconds_width < 0) put("    %lld.00", seconds);
        else put("%*lld.00", std::clamp(chain_seconds_width, 0, 40), seconds);
        break;
    }
    case Op::ChainSpeed:
        if (c.baud == 0) put("%s", "KB");
        else put("%u", static_cast<unsigned>(c.baud));
        break;
    default: break;  // formats with these rows are not written back
    }
}

// The line end a row's line had in the file: its own; none for the first
// part of a long line read as two rows, so the file keeps its lines where
// the BBS put them; the file's style for a last line left unterminated.
const char* row_line_end(const RowRead& read) {
    if (read.end > read.start && text_bytes[read.end - 1] == '\n')
        return read.end - read.start >= 2 && text_bytes[read.end - 2] == '\r' ? "\r\n" : "\n";
    return read.end < text_size ? "" : line_end;
}

// A line of seconds left, rewritten once the call changed the minutes:
// the seconds the minutes now give, when the line held a number at all.
bool seconds_line(const char* kept, char (&out)[160]) {
    int64_t v = 0;
    if (c.user_timelimit == as_read.user_timelimit || !parse_number(kept, v)) return false;
    std::snprintf(out, sizeof out, "%ld", static_cast<long>(static_cast<int32_t>(c.user_timelimit) * 60));
    return true;
}

// Writes the rows in order: a line the call left alone exactly as read, a
// changed one as the format writes it; a row the file did not have only
// when the call gave it a value; then the rest of the file as read.
void write_rows(std::FILE* file, const DropFormat& format) {
    const DropRow* rows = format.rows;
    const size_t N = format.row_count;
    const bool was_read = table_read == rows;
    int kept = 0;
    bool line_open = false;  // the last bytes written end within a line
    auto put = [&](const char* text, size_t n) {
        if (n == 0) return;
        std::fwrite(text, 1, n, file);
        line_open = text[n - 1] != '\n';
    };
    auto put_line = [&](const char* text, const char* end) {
        put(text, std::strlen(text));
        put(end, std::strlen(end));
    };
    for (size_t i = 0; i < N; ++i) {
        const DropRow& r = rows[i];
        const RowRead& read = rows_read[i];
        char text[160];
        if (was_read && read.absent) {
            if (row_changed(r)) {
                // Added after the file's last line, which gets its line end.
                if (line_open) put(line_end, std::strlen(line_end));
                format_row(r, text);
                put_line(text, line_end);
            }
        } else if (was_read && r.op == Op::KeptSeconds && seconds_line(storestr[kept], text)) {
            put_line(text, row_line_end(read));
        } else if (was_read && !read.held && !row_changed(r)) {
            put(reinterpret_cast<const char*>(text_bytes) + read.start, read.end - read.start);
        } else if (is_kept(r.op)) {
            // Not read from this file (nothing to keep): the entry as it stands.
            for (const char* p = storestr[kept]; *p; ++p) {
                if (*p == '\n') put(line_end, std::strlen(line_end));
                else put(p, 1);
            }
        } else {
            format_row(r, text);
            put_line(text, was_read ? row_line_end(read) : line_end);
        }
        if (is_kept(r.op)) ++kept;
    }
    if (was_read) {
        size_t rest = 0;
        for (size_t i = 0; i < N; ++i)
            if (!rows_read[i].absent) rest = rows_read[i].end;
        if (file_size > rest) put(reinterpret_cast<const char*>(text_bytes) + rest, file_size - rest);
    }
}

// ---- the candidates ----

// The name of a kind's file, DORINFOn.DEF with the node's digit.
const char* file_name(const DropFormat& format) {
    return format.kind == LN_DORINFO ? dorinfo_file_name(ln_control.ln_rbbs_node) : format.name;
}

// "COM", the port digit and ":" (or, as some BBSes write it, the digit
// followed by a blank or the end of the line) make the long form.
bool is_long_doorsys(const char* first) {
    if (std::strncmp(first, "COM", 3) != 0) return false;
    const char fifth = char_at(first, 4);
    if (fifth == ':') return true;
    const char digit = char_at(first, 3);
    return digit >= '0' && digit <= '9' && (fifth == ' ' || fifth == '\n' || fifth == '\0');
}

// Reads the loaded text file as the format of its kind; false if invalid.
bool read_format(int8_t kind) {
    const DropFormat* format = drop_format(kind);
    if (!format || !format->rows) return false;
    if (kind == LN_DOORSYS) {
        // The first line decides the form, and is then read as its line 1.
        text_pos = 0;
        if (!read_line(line, kLineRead)) return false;
        if (!is_long_doorsys(line)) format = drop_format(LN_DOORSYS_SHORT);
        c.ln_info_type = format->kind;
    }
    return read_rows(*format);
}

// Notes the line DOOR32.SYS names, when its handle is open: a socket for
// comm type 2 (raw telnet), a terminal for type 1; line_choice decides
// whether it is the caller's. A handle of 0 or -1, or type 0, names none.
void adopt_door32_line(uint32_t file_baud) {
    door32_fd = -1;
    if (door32_handle <= 0 || door32_handle > INT_MAX) return;
    const int fd = static_cast<int>(door32_handle);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    if (door32_type == 2 && S_ISSOCK(st.st_mode)) {
        door32_telnet = true;
    } else if (door32_type == 1 && ::isatty(fd)) {
        door32_telnet = false;
    } else {
        return;
    }
    door32_fd = fd;
    // A caller on a socket is never a local call, whatever speed was given.
    if (c.baud == 0) c.baud = file_baud ? file_baud : 38400;
}

// The first lines of a DOOR32.SYS that did not describe the caller: only
// its line is taken, by adopt_door32_line once the caller's file is read.
// Returns the speed it gives.
uint32_t probe_door32(const char* path) {
    door32_type = 0;
    door32_handle = -1;
    if (load_text(path) != FileLoad::Ok) return 0;
    int64_t v = 0;
    uint32_t file_baud = 0;
    if (!read_line(line, kLineRead)) return 0;
    door32_type = parse_number(line, v) ? v : 0;
    if (!read_line(line, kLineRead)) return 0;
    door32_handle = parse_number(line, v) ? v : -1;
    if (read_line(line, kLineRead) && parse_number(line, v)) file_baud = static_cast<uint32_t>(v);
    return file_baud;
}

// Whether a name holds nothing but blanks (a NUL ends it).
bool blank_name(const char* name, size_t size) {
    for (size_t i = 0; i < size && name[i]; ++i)
        if (name[i] != ' ' && name[i] != '\t') return false;
    return true;
}

}  // namespace

void reset_dropfile_state() {
    std::memset(storestr, 0, sizeof storestr);
    is_sysop = is_cosys = 0;
    reset_exitinfo_state();
    dropfile_path[0] = '\0';
    std::strcpy(line_end, "\r\n");
    door32_fd = -1;
    door32_telnet = false;
    door32_type = 0;
    door32_handle = -1;
    doorsys_colon = true;
    chain_seconds_width = -1;
    chain_seconds_over = 0;
    file_size = text_size = text_pos = 0;
    table_read = nullptr;
    text_stamp = FileStamp{};
}

void toname(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
    size_t n = std::strlen(text);
    if (n && text[n - 1] == '\n') text[n - 1] = '\0';
    for (char* p = text; *p; ++p)
        if (*p == ' ' && p[1] >= 'a' && p[1] <= 'z') p[1] = static_cast<char>(p[1] - 32);
}

Load read_dropfile() {
    int chosen = -1;
    int64_t chosen_stamp = 0;
    char door32_path[80] = "";
    for (int i = 0; i < kDropFormatCount; ++i) {
        const DropFormat& format = kDropFormats[i];
        if (format.file != DropKind::Text) continue;
        char path[80];
        int64_t stamp = 0;
        if (!find_dropfile(file_name(format), path, &stamp)) continue;
        if (format.kind == LN_DOOR32) std::strcpy(door32_path, path);
        // Only a strictly newer file replaces the choice: ties keep the earlier.
        if (chosen < 0 || stamp > chosen_stamp) {
            chosen = i;
            chosen_stamp = stamp;
            std::strcpy(dropfile_path, path);
        }
    }
    if (chosen < 0) return Load::Missing;

    const int8_t kind = kDropFormats[chosen].kind;
    // A DOOR32.SYS beside the caller's file gives only the line; looked at
    // first, because the caller's file is then held until it is written back.
    door32_type = 0;
    door32_handle = -1;
    const uint32_t door32_baud = kind != LN_DOOR32 && door32_path[0] ? probe_door32(door32_path) : 0;

    c.ln_info_type = kind;
    switch (load_text(dropfile_path)) {
    case FileLoad::Missing: return Load::Invalid;
    case FileLoad::TooLarge:
        report_problem("%s/%s: larger than %zu bytes, so not a drop file; refused, nothing written back", ipath,
                       dropfile_path, kMaxDropFile);
        return Load::Invalid;
    case FileLoad::Ok: break;
    }
    if (!read_format(kind)) return Load::Invalid;
    const uint32_t text_baud = c.baud;

    // EXITINFO.BBS, when there is one, gives the caller's details over the
    // text file's; one naming nobody is set aside, and the call goes on
    // with the text file's details.
    static ln_control_t from_text;
    from_text = c;
    read_exitinfo();
    if (c.ln_extended_info && blank_name(c.user_name, sizeof c.user_name)) {
        report_problem("%s/%s: no caller's name in it; ignored, the details of %s used, EXITINFO.BBS not written back",
                       ipath, exitinfo_name(), dropfile_path);
        c = from_text;
        c.ln_extended_info = 0;
        c.ln_ra_info = 0;
        forget_exitinfo();
    }

    // Blank, spaces or NULs where the caller's name should be: junk, not a
    // caller, and never written back.
    if (blank_name(c.user_name, sizeof c.user_name)) {
        report_problem("%s/%s: no caller's name in it; refused as a drop file, nothing written back", ipath,
                       dropfile_path);
        return Load::Invalid;
    }

    adopt_door32_line(kind == LN_DOOR32 ? text_baud : door32_baud);
    return Load::Ok;
}

Load read_text_dropfile(int8_t kind, const uint8_t* bytes, size_t size) {
    if (size > kMaxDropFile) return Load::Invalid;
    file_size = text_size = size;
    std::memcpy(text_bytes, bytes, size);
    text_pos = 0;
    c.ln_info_type = kind;
    if (!read_format(kind)) return Load::Invalid;
    return blank_name(c.user_name, sizeof c.user_name) ? Load::Invalid : Load::Ok;
}

void write_dropfile() {
    // A drop file the BBS replaced or rewrote during the call is the BBS's
    // now: it stays as it is, and nothing of the call is written back.
    const char* why = dropfile_path[0] ? changed_since(dropfile_path, text_stamp) : "";
    const char* name = dropfile_path;
    if (!why[0] && ln_control.ln_extended_info) {
        why = exitinfo_changed();
        name = exitinfo_name();
    }
    if (why[0]) {
        report_problem(
            "%s/%s: changed by the BBS during the call (%s); its file kept, the caller's details not "
            "written back",
            ipath, name, why);
        return;
    }
    if (ln_control.ln_extended_info) write_exitinfo();

    const DropFormat* format = drop_format(ln_control.ln_info_type);
    if (!format || !format->rows || !format->written_back) return;
    // Written back under the name it was read, never beside it under a
    // second spelling; created in lower case only when none was read.
    char path[80];
    if (dropfile_path[0]) {
        std::strcpy(path, dropfile_path);
    } else if (!find_file(format->name, path, nullptr)) {
        char name[16];
        std::snprintf(name, sizeof name, "%s", format->name);
        for (char* p = name; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
        std::strcpy(path, name);
    }

    // Rewritten in place, so the BBS's file keeps its inode, owner and
    // mode; never through a symbolic link planted under its name.
    int fd = open_in_node_dir(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ELOOP)
            report_problem(
                "%s/%s: a symbolic link in the drop file's place; not followed, the caller's details "
                "not written back",
                ipath, path);
        else
            report_problem("%s/%s: cannot be opened to write back (%s); the caller's details not written back", ipath,
                           path, std::strerror(errno));
        return;
    }
    struct stat st {};
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(file = ::fdopen(fd, "wb"))) {
        report_problem("%s/%s: not a regular file; the caller's details not written back", ipath, path);
        ::close(fd);
        return;
    }
    write_rows(file, *format);
    // Cut to what was written only once it is all there.
    bool ok = std::fflush(file) == 0;
    const off_t length = ::ftello(file);
    ok = ok && length >= 0 && ::ftruncate(fd, length) == 0;
    const int error = errno;
    if (std::fclose(file) != 0) ok = false;
    if (!ok) report_problem("%s/%s: writing back failed (%s)", ipath, path, std::strerror(error));
}

// ---- the kinds of drop file ----

namespace {

// A text kind's row: its rows are its table, all of them required unless
// fewer are given.
template <size_t N>
constexpr DropFormat text_format(int8_t kind, const char* name, DropKind file, const DropRow (&rows)[N],
                                 bool written_back, uint16_t fields, size_t required = N) {
    static_assert(N <= std::size(rows_read));
    return {kind, name, file, rows, static_cast<uint16_t>(N), static_cast<uint16_t>(required), written_back, fields};
}

// EXITINFO.BBS: no rows, its sizes told apart by exitinfo.cpp.
constexpr DropFormat binary_format(int8_t kind, uint16_t fields) {
    return {kind, "EXITINFO.BBS", DropKind::Binary, nullptr, 0, 0, true, fields};
}

}  // namespace

constexpr DropFormat kDropFormats[] = {
    // The text files, in the order of preference on equal stamps.
    text_format(LN_DORINFO, "DORINFO%d.DEF", DropKind::Text, kDorinfo, false, 0),
    text_format(LN_CHAINTXT, "CHAIN.TXT", DropKind::Text, kChain, true, kLastCallDate | kNetmailRow | kHandle),
    text_format(LN_SFDOORSDAT, "SFDOORS.DAT", DropKind::Text, kSfdoors, true,
                kHomePhone | kTransfers | kTransferKilobytes),
    text_format(LN_DOORSYS, "DOOR.SYS", DropKind::Text, kDoorsysLong, true,
                kHomePhone | kDataPhone | kLastCallDate | kTimesCalled | kTransfers, kDoorsysLongRequired),
    text_format(LN_CALLINFO, "CALLINFO.BBS", DropKind::Text, kCallinfo, false, 0),
    text_format(LN_DOOR32, "DOOR32.SYS", DropKind::Text, kDoor32, false, 0),
    text_format(LN_DOORSYS_SHORT, "DOOR.SYS", DropKind::Form, kDoorsysShort, true, 0),
    // EXITINFO.BBS by its size, the smallest (452, 477 and 1493 bytes) first.
    binary_format(LN_EXITINFO, kHomePhone | kDataPhone | kLastCallDate | kTimesCalled | kTransfers |
                                   kTransferKilobytes | kFlagSets | kSystemRecord | kMessages | kNetmailRow |
                                   kNetCredit),
    binary_format(LN_EXITINFO_MENU, kHomePhone | kDataPhone | kLastCallDate | kTimesCalled | kTransfers |
                                        kTransferKilobytes | kFlagSets | kSystemRecord | kMessages | kNetmailRow),
    binary_format(LN_EXITINFO_EXT, kHomePhone | kDataPhone | kLastCallDate | kTimesCalled | kFirstCallBirthday |
                                       kTransfers | kTransferKilobytes | kFlagSets | kSystemRecord | kMessages |
                                       kNetmailRow | kNetCredit | kHandle | kSysopComment),
};
const int kDropFormatCount = static_cast<int>(std::size(kDropFormats));

const DropFormat* drop_format(int8_t kind) {
    for (const DropFormat& format : kDropFormats)
        if (format.kind == kind) return &format;
    return nullptr;
}

bool call_supplies(uint16_t fields) {
    const DropFormat* format = drop_format(ln_control.ln_info_type);
    return format && (format->fields & fields) == fields;
}

}  // namespace lintel
