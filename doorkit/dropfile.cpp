// Drop files: finding the one the BBS left in the node directory, reading it
// line by line as its format says, and writing the caller's details back in
// the same format at exit.
//
// Owns storestr, is_sysop, is_cosys, the names the files were found under
// (the BBS's own spelling, whatever its case), the line-end style of the
// text file, and the caller's line handed over in DOOR32.SYS. Each format is
// a table of rows, one per line, read and written by one interpreter, so a
// round trip keeps the lines the kit does not interpret exactly as read.
// EXITINFO.BBS, the binary format, lives in exitinfo.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <iterator>
#include <cstring>
#include <type_traits>

#include "dropfile.h"
#include "exitinfo.h"
#include "lintel.h"
#include "nodedir.h"
#include "startup.h"

namespace lintel {

char storestr[15][81];
int16_t is_sysop;
int16_t is_cosys;
char dropfile_path[80];
char line_end[3] = "\r\n";
int door32_fd = -1;
bool door32_telnet = false;

namespace {

// ---- the text reader: DOS text mode over the file's first bytes ----

// A format reads at most 32 lines of at most 255 bytes each (a CR LF pair
// counts once), so this much of the file decides everything it reads.
constexpr size_t kTextBytes = 16384;
static_assert(kTextBytes > 32 * 256);
uint8_t text_bytes[kTextBytes];
size_t text_size = 0;
size_t text_pos = 0;
char line[256];  // the line being parsed
bool doorsys_colon = true;  // long-form DOOR.SYS: "COM1:" rather than "COM1"

// Loads the start of a regular file; false when it cannot be opened.
bool load_text(const char* path) {
    text_size = text_pos = 0;
    // Non-blocking, so a FIFO put in the file's place cannot hang the door.
    int fd = open_in_node_dir(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    while (text_size < kTextBytes) {
        ssize_t n = ::read(fd, text_bytes + text_size, kTextBytes - text_size);
        if (n <= 0) break;
        text_size += static_cast<size_t>(n);
    }
    ::close(fd);
    // The first line end sets the style the file is written back in.
    std::strcpy(line_end, "\r\n");
    for (size_t i = 0; i < text_size && text_bytes[i] != 0x1A; ++i) {
        if (text_bytes[i] == '\n') {
            if (i == 0 || text_bytes[i - 1] != '\r') std::strcpy(line_end, "\n");
            break;
        }
    }
    return true;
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
char char_at(const char* text, size_t i) {
    return i < std::strlen(text) ? text[i] : '\0';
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
    Number,       // number into the field (kept when none); "%d"
    NumberOr0,    // number, 0 when none
    Minutes,      // number of minutes, held to 16 bits; "%d"
    MinutesOr0,
    Unsigned,     // unsigned number (the speed); "%u"
    SpeedOrLocal,  // 0 when port is -1, else a number; "%u"
    Cut,          // cut to n characters, capitalised; "%s"
    Into,         // read into the field with size n, capitalised; "%s"
    FirstName,    // cut to n, capitalised, then one blank
    LastName,     // cut to n, capitalised, appended
    Flag,         // 0 for "FALSE", else 1; "TRUE" / "FALSE"
    GraphicsG,    // 1 when the line starts with "G"; "G" / "M"
    AnsiUnlessM,  // 0 when the line starts with "M", else 1
    AnsiUnless0,  // 0 when the line starts with "0", else 1
    PortAt,       // digit at index n, minus 1 (kept when not a digit)
    PortNumber,   // number minus 1; written as port + 1
    ShortPort,    // short DOOR.SYS: digit minus 1, "-1" local; written likewise
    ChainSex,     // first character; "%c"
    ChainDate,    // first 8 characters; "%s"
    ChainRemote,  // not read; written as 0 for a local call, 1 otherwise
    ChainSeconds,  // seconds into minutes; written as "    %d.00" seconds
    ChainSpeed,   // "KB" for a local call, else the speed
    Door32Type,   // DOOR32.SYS comm type
    Door32Handle,  // DOOR32.SYS comm or socket handle
    Door32Emulation,  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 and 4 read as ANSI
};

struct Row {
    Op op;
    Field f{};
    int n = 0;
};

int64_t door32_type = 0;
int64_t door32_handle = -1;

constexpr ln_control_t& c = ln_control;

// DORINFOn.DEF: 12 lines, not written back.
constexpr Row kDorinfo[] = {
    {Op::Cut, field(c.system_name), 39},
    {Op::FirstName, field(c.sysop_name), 19},
    {Op::LastName, field(c.sysop_name), 19},
    {Op::PortAt, {}, 3},
    {Op::Unsigned, field(c.baud)},
    {Op::Skip},
    {Op::FirstName, field(c.user_name), 17},
    {Op::LastName, field(c.user_name), 17},
    {Op::Cut, field(c.user_location), 25},
    {Op::AnsiUnless0, field(c.user_ansi)},
    {Op::NumberOr0, field(c.user_security)},
    {Op::MinutesOr0, field(c.user_timelimit)},
};

// CHAIN.TXT: 30 lines, written back.
constexpr Row kChain[] = {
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
    {Op::Kept}, {Op::Kept}, {Op::Kept}, {Op::Kept}, {Op::Kept}, {Op::Kept},
};

// SFDOORS.DAT: 32 lines, written back.
constexpr Row kSfdoors[] = {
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
    {Op::Kept}, {Op::Kept}, {Op::Kept},
    {Op::Flag, field(c.sysop_next)},
    {Op::Kept}, {Op::Kept}, {Op::Kept},
    {Op::Flag, field(c.user_error_free)},
    {Op::Kept}, {Op::Kept}, {Op::Kept}, {Op::Kept}, {Op::Kept}, {Op::Kept},
    {Op::Number, field(c.user_todayk)},
    {Op::Number, field(c.user_upk)},
    {Op::Number, field(c.user_downk)},
    {Op::Cut, field(c.user_homephone), 12},
    {Op::Cut, field(c.user_location), 25},
};

// DOOR.SYS, long form, lines 2 to 29 (line 1, "COMn:", is read apart).
constexpr Row kDoorsysLong[] = {
    {Op::Kept}, {Op::Kept}, {Op::Kept},
    {Op::SpeedOrLocal, field(c.baud)},
    {Op::Kept}, {Op::Kept}, {Op::Kept}, {Op::Kept},
    {Op::Cut, field(c.user_name), 35},
    {Op::Cut, field(c.user_location), 25},
    {Op::Cut, field(c.user_homephone), 12},
    {Op::Cut, field(c.user_dataphone), 12},
    {Op::Cut, field(c.user_password), 15},
    {Op::Number, field(c.user_security)},
    {Op::Number, field(c.user_numcalls)},
    {Op::Cut, field(c.user_lastdate), 8},
    {Op::Kept},
    {Op::Minutes, field(c.user_timelimit)},
    {Op::GraphicsG, field(c.user_ansi)},
    {Op::Number, field(c.user_screen_length)},
    {Op::Kept}, {Op::Kept}, {Op::Kept},
    {Op::Cut, field(c.user_subdate), 8},
    {Op::Number, field(c.user_num)},
    {Op::Number, field(c.user_uploads)},
    {Op::Number, field(c.user_downloads)},
    {Op::Number, field(c.user_todayk)},
};

// DOOR.SYS, short form: 5 lines.
constexpr Row kDoorsysShort[] = {
    {Op::Cut, field(c.user_name), 35},
    {Op::ShortPort},
    {Op::SpeedOrLocal, field(c.baud)},
    {Op::Minutes, field(c.user_timelimit)},
    {Op::GraphicsG, field(c.user_ansi)},
};

// CALLINFO.BBS: 31 lines, not written back.
constexpr Row kCallinfo[] = {
    {Op::Cut, field(c.user_name), 35},
    {Op::Skip},
    {Op::Cut, field(c.user_location), 25},
    {Op::Number, field(c.user_security)},
    {Op::Minutes, field(c.user_timelimit)},
    {Op::AnsiUnlessM, field(c.user_ansi)},
    {Op::Cut, field(c.user_password), 15},
    {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip},
    {Op::Cut, field(c.user_homephone), 12},
    {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip},
    {Op::Number, field(c.user_screen_length)},
    {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip}, {Op::Skip},
    {Op::PortAt, {}, 3},
    {Op::Skip},
    {Op::Unsigned, field(c.baud)},
};

// DOOR32.SYS: the first ten of its eleven lines (the node number is not
// used), not written back.
constexpr Row kDoor32[] = {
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

template <size_t N>
constexpr int kept_rows(const Row (&rows)[N]) {
    int k = 0;
    for (const Row& r : rows) k += r.op == Op::Kept;
    return k;
}
static_assert(kept_rows(kChain) <= 15 && kept_rows(kSfdoors) <= 15 && kept_rows(kDoorsysLong) <= 15);
static_assert(std::size(kDorinfo) == 12 && std::size(kChain) == 30 && std::size(kSfdoors) == 32);
static_assert(std::size(kDoorsysLong) == 28 && std::size(kDoorsysShort) == 5 && std::size(kCallinfo) == 31);

// Stores a port digit's value minus 1 (digit 0: -1, a local call).
void store_port_digit(char digit) {
    if (digit >= '0' && digit <= '9') c.port = static_cast<int8_t>(digit - '1');
}

// Applies one row to the line just read.
void apply(const Row& r, char* text) {
    int64_t v = 0;
    switch (r.op) {
        case Op::Skip:
        case Op::Kept:
        case Op::ChainRemote:
            break;
        case Op::Number:
            if (parse_number(text, v)) store_number(r.f, v);
            break;
        case Op::NumberOr0:
            store_number(r.f, parse_number(text, v) ? v : 0);
            break;
        case Op::Minutes:
            if (parse_number(text, v)) store_number(r.f, clamp_minutes(v));
            break;
        case Op::MinutesOr0:
            store_number(r.f, parse_number(text, v) ? clamp_minutes(v) : 0);
            break;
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
                copy_text(r.f, text);
                std::strncat(static_cast<char*>(r.f.ptr), " ", r.f.size - 1 - std::strlen(static_cast<char*>(r.f.ptr)));
            } else {
                char* dest = static_cast<char*>(r.f.ptr);
                std::strncat(dest, text, r.f.size - 1 - std::strlen(dest));
            }
            break;
        case Op::Into:
            toname(text);
            break;
        case Op::Flag:
            strip_line_end(text);
            store_number(r.f, std::strcmp(text, "FALSE") == 0 ? 0 : 1);
            break;
        case Op::GraphicsG:
            store_number(r.f, text[0] == 'G' ? 1 : 0);
            break;
        case Op::AnsiUnlessM:
            store_number(r.f, text[0] == 'M' ? 0 : 1);
            break;
        case Op::AnsiUnless0:
            store_number(r.f, text[0] == '0' ? 0 : 1);
            break;
        case Op::PortAt:
            store_port_digit(char_at(text, static_cast<size_t>(r.n)));
            break;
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
            strip_line_end(text);
            if (std::strlen(text) > 8) text[8] = '\0';
            copy_text(r.f, text);
            break;
        case Op::ChainSeconds:
            if (parse_number(text, v)) c.user_timelimit = clamp_minutes(v / 60);
            break;
        case Op::ChainSpeed:
            strip_line_end(text);
            if (std::strcmp(text, "KB") == 0) c.baud = 0;
            else if (parse_number(text, v)) c.baud = static_cast<uint32_t>(v);
            break;
        case Op::Door32Type:
            door32_type = parse_number(text, v) ? v : 0;
            break;
        case Op::Door32Handle:
            door32_handle = parse_number(text, v) ? v : -1;
            break;
        case Op::Door32Emulation:
            if (!parse_number(text, v)) v = 0;
            c.user_ansi = (v == 1 || v == 3 || v == 4) ? 1 : 0;
            c.user_avatar = v == 2 ? 1 : 0;
            break;
    }
}

// Reads the rows in order, the first one from the line buffer when it is
// already read. False when the file ends before the last row.
template <size_t N>
bool read_rows(const Row (&rows)[N], bool first_already_read = false) {
    int kept = 0;
    for (size_t i = 0; i < N; ++i) {
        const Row& r = rows[i];
        char* text = line;
        if (r.op == Op::Kept) {
            text = storestr[kept++];
            if (!read_line(text, 80)) return false;
        } else if (r.op == Op::Into) {
            text = static_cast<char*>(r.f.ptr);
            if (!read_line(text, std::min<int>(r.n, r.f.size))) return false;
        } else if (!(i == 0 && first_already_read)) {
            if (!read_line(line, sizeof line)) return false;
        }
        apply(r, text);
    }
    return true;
}

// ---- writing back ----

// Writes a text, its line feeds turned into the file's line end.
void put_text(std::FILE* file, const char* text) {
    for (; *text; ++text) {
        if (*text == '\n') std::fputs(line_end, file);
        else std::fputc(*text, file);
    }
}

void put_line(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes one formatted line (the format carries its "\n").
void put_line(std::FILE* file, const char* format, ...) {
    char buffer[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    put_text(file, buffer);
}

// Writes the rows in order, as the rows' written-back forms say.
template <size_t N>
void write_rows(std::FILE* file, const Row (&rows)[N]) {
    int kept = 0;
    for (const Row& r : rows) {
        switch (r.op) {
            case Op::Kept: put_text(file, storestr[kept++]); break;
            case Op::Number:
            case Op::NumberOr0:
            case Op::Minutes:
            case Op::MinutesOr0:
                put_line(file, "%lld\n", static_cast<long long>(load_number(r.f)));
                break;
            case Op::Unsigned:
            case Op::SpeedOrLocal:
                put_line(file, "%u\n", static_cast<unsigned>(load_number(r.f)));
                break;
            case Op::Cut:
            case Op::Into:
            case Op::ChainDate:
                put_line(file, "%.*s\n", r.f.size - 1, static_cast<const char*>(r.f.ptr));
                break;
            case Op::Flag: put_line(file, "%s\n", load_number(r.f) ? "TRUE" : "FALSE"); break;
            case Op::GraphicsG: put_line(file, "%s\n", load_number(r.f) ? "G" : "M"); break;
            case Op::PortNumber: put_line(file, "%d\n", c.port + 1); break;
            case Op::ShortPort:
                if (c.baud == 0) put_line(file, "-1\n");
                else put_line(file, "%d\n", c.port + 1);
                break;
            case Op::ChainSex:
                if (c.user_sex) put_line(file, "%c\n", static_cast<char>(c.user_sex));
                else put_line(file, "\n");
                break;
            case Op::ChainRemote: put_line(file, "%d\n", c.baud == 0 ? 0 : 1); break;
            case Op::ChainSeconds:
                put_line(file, "    %ld.00\n", static_cast<long>(static_cast<int32_t>(c.user_timelimit) * 60));
                break;
            case Op::ChainSpeed:
                if (c.baud == 0) put_line(file, "KB\n");
                else put_line(file, "%u\n", static_cast<unsigned>(c.baud));
                break;
            default: break;  // formats with these rows are not written back
        }
    }
}

// ---- the candidates ----

struct Candidate {
    const char* name;  // as the BBS's DOS names it; found in any case
    int8_t kind;
};

char dorinfo_name[16];

// The candidates in the order of preference on equal stamps.
const Candidate kCandidates[] = {
    {dorinfo_name, LN_DORINFO},  {"CHAIN.TXT", LN_CHAINTXT},     {"SFDOORS.DAT", LN_SFDOORSDAT},
    {"DOOR.SYS", LN_DOORSYS},    {"CALLINFO.BBS", LN_CALLINFO}, {"DOOR32.SYS", LN_DOOR32},
};

// Reads the long-form DOOR.SYS line 1 (already in the line buffer).
void read_com_line() {
    store_port_digit(char_at(line, 3));
    doorsys_colon = char_at(line, 4) == ':';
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
    switch (kind) {
        case LN_DORINFO: return read_rows(kDorinfo);
        case LN_CHAINTXT: return read_rows(kChain);
        case LN_SFDOORSDAT: return read_rows(kSfdoors);
        case LN_CALLINFO: return read_rows(kCallinfo);
        case LN_DOOR32: return read_rows(kDoor32);
        case LN_DOORSYS:
            if (!read_line(line, sizeof line)) return false;
            if (is_long_doorsys(line)) {
                c.ln_info_type = LN_DOORSYS;
                read_com_line();
                return read_rows(kDoorsysLong);
            }
            c.ln_info_type = LN_DOORSYS_SHORT;
            return read_rows(kDoorsysShort, true);
        default: return false;
    }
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
// its line is taken.
void probe_door32(const char* path) {
    door32_type = 0;
    door32_handle = -1;
    if (!load_text(path)) return;
    int64_t v = 0;
    uint32_t file_baud = 0;
    if (!read_line(line, sizeof line)) return;
    door32_type = parse_number(line, v) ? v : 0;
    if (!read_line(line, sizeof line)) return;
    door32_handle = parse_number(line, v) ? v : -1;
    if (read_line(line, sizeof line) && parse_number(line, v)) file_baud = static_cast<uint32_t>(v);
    adopt_door32_line(file_baud);
}

}  // namespace

void reset_dropfile_state() {
    std::memset(storestr, 0, sizeof storestr);
    is_sysop = is_cosys = 0;
    std::memset(exitinfo, 0, sizeof exitinfo);
    std::memset(ext_exitinfo, 0, sizeof ext_exitinfo);
    dropfile_path[0] = exitinfo_path[0] = '\0';
    std::strcpy(line_end, "\r\n");
    door32_fd = -1;
    door32_telnet = false;
    door32_type = 0;
    door32_handle = -1;
    doorsys_colon = true;
    text_size = text_pos = 0;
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

int read_dropfile() {
    std::snprintf(dorinfo_name, sizeof dorinfo_name, "%s", dorinfo_file_name(ln_control.ln_rbbs_node));
    int chosen = -1;
    int64_t chosen_stamp = 0;
    char door32_path[80] = "";
    for (int i = 0; i < static_cast<int>(std::size(kCandidates)); ++i) {
        char path[80];
        int64_t stamp = 0;
        if (!find_dropfile(kCandidates[i].name, path, &stamp)) continue;
        if (kCandidates[i].kind == LN_DOOR32) std::strcpy(door32_path, path);
        // Only a strictly newer file replaces the choice: ties keep the earlier.
        if (chosen < 0 || stamp > chosen_stamp) {
            chosen = i;
            chosen_stamp = stamp;
            std::strcpy(dropfile_path, path);
        }
    }
    if (chosen < 0) return 1;

    const int8_t kind = kCandidates[chosen].kind;
    c.ln_info_type = kind;
    door32_type = 0;
    door32_handle = -1;
    if (!load_text(dropfile_path) || !read_format(kind)) return 2;
    const uint32_t text_baud = c.baud;

    read_exitinfo();

    if (kind == LN_DOOR32) {
        adopt_door32_line(text_baud);
    } else if (door32_path[0]) {
        char style[3];
        std::strcpy(style, line_end);  // the file read decides how it is written back
        probe_door32(door32_path);
        std::strcpy(line_end, style);
    }
    return 0;
}

int read_text_dropfile(int8_t kind, const uint8_t* bytes, size_t size) {
    text_size = std::min(size, kTextBytes);
    std::memcpy(text_bytes, bytes, text_size);
    text_pos = 0;
    c.ln_info_type = kind;
    return read_format(kind) ? 0 : 2;
}

void write_text_dropfile(std::FILE* file) {
    switch (c.ln_info_type) {
        case LN_CHAINTXT: write_rows(file, kChain); break;
        case LN_SFDOORSDAT: write_rows(file, kSfdoors); break;
        case LN_DOORSYS:
            // "COM0:" for a local call, so the line reads back as it was.
            put_line(file, "COM%d%s\n", c.baud == 0 ? 0 : c.port + 1, doorsys_colon ? ":" : "");
            write_rows(file, kDoorsysLong);
            break;
        case LN_DOORSYS_SHORT: write_rows(file, kDoorsysShort); break;
        default: break;
    }
}

void write_dropfile() {
    if (ln_control.ln_extended_info) write_exitinfo();

    const char* name = nullptr;
    switch (ln_control.ln_info_type) {
        case LN_CHAINTXT: name = "chain.txt"; break;
        case LN_SFDOORSDAT: name = "sfdoors.dat"; break;
        case LN_DOORSYS:
        case LN_DOORSYS_SHORT: name = "door.sys"; break;
        default: return;
    }
    // Written back under the name it was read, never beside it under a
    // second spelling.
    char path[80];
    if (dropfile_path[0]) std::strcpy(path, dropfile_path);
    else if (!find_file(name, path, nullptr)) std::strcpy(path, name);

    int fd = open_in_node_dir(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st {};
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(file = ::fdopen(fd, "wb"))) {
        ::close(fd);
        return;
    }
    write_text_dropfile(file);
    std::fclose(file);
}

}  // namespace lintel
