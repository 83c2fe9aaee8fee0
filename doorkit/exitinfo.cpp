// SPDX-License-Identifier: MIT
// EXITINFO.BBS: the binary drop file, in its three sizes (base record with
// its short tail, base record with the menu stack, base record plus the
// extension), read after the text drop file and written back in place.
//
// Owns the two images `exitinfo` and `ext_exitinfo` and the name the file
// was found under. Every byte the kit does not interpret stays as the file
// had it, because reading and writing go through the same images; a layout
// table per part of the record says which bytes are whose. A string slot is
// rewritten only when its field no longer reads as the slot does, so one
// the call left alone keeps its bytes (an over-long length byte included).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "exitinfo.h"
#include "lintel.h"
#include "nodedir.h"
#include "report.h"

namespace lintel {

uint8_t exitinfo[644];

namespace {

uint8_t ext_exitinfo[1017];
// The name EXITINFO.BBS was found under in the node directory: the BBS's
// own spelling, any case.
char exitinfo_path[80];
FileStamp exitinfo_stamp;

// How a slot of the record is held in the record and in ln_control.
enum class Slot : uint8_t {
    Int,   // little-endian integers, count elements of the field's width
    Pstr,  // length-prefixed strings of n characters, count slots of n + 1
};

struct Layout {
    uint16_t offset;
    Slot slot;
    void* ptr;
    uint8_t width;   // bytes of one integer element
    uint16_t count;  // elements (integers or string slots)
    uint8_t n;       // characters of a string slot
};

template <typename T>
constexpr Layout ints(uint16_t offset, T& x) {
    static_assert(std::is_integral_v<T>);
    return {offset, Slot::Int, &x, sizeof(T), 1, 0};
}
template <typename T, size_t N>
constexpr Layout ints(uint16_t offset, T (&x)[N]) {
    static_assert(std::is_integral_v<T>);
    return {offset, Slot::Int, x, sizeof(T), N, 0};
}
template <size_t N>
constexpr Layout pstr(uint16_t offset, char (&x)[N]) {
    return {offset, Slot::Pstr, x, 0, 1, static_cast<uint8_t>(N - 1)};
}
template <size_t C, size_t N>
constexpr Layout pstr(uint16_t offset, char (&x)[C][N]) {
    return {offset, Slot::Pstr, x, 0, C, static_cast<uint8_t>(N - 1)};
}

ln_control_t& c = ln_control;

// The base record common to all three sizes (offset 0, the speed, is apart:
// it is only ever read).
const Layout kBase[] = {
    ints(2, c.system_calls),
    pstr(6, c.system_last_caller),
    pstr(170, c.timelog_start_date),
    ints(179, c.timelog_busyperhour),
    ints(227, c.timelog_busyperday),
    pstr(241, c.user_name),
    pstr(277, c.user_location),
    pstr(303, c.user_password),
    pstr(319, c.user_dataphone),
    pstr(332, c.user_homephone),
    pstr(345, c.user_lasttime),
    pstr(351, c.user_lastdate),
    ints(360, c.user_attribute),
    ints(361, c.user_flags),
    ints(365, c.user_net_credit),
    ints(367, c.user_pending),
    ints(369, c.user_messages),
    ints(371, c.user_lastread),
    ints(373, c.user_security),
    ints(375, c.user_numcalls),
    ints(377, c.user_uploads),
    ints(379, c.user_downloads),
    ints(381, c.user_upk),
    ints(383, c.user_downk),
    ints(385, c.user_todayk),
    ints(387, c.user_time_used),
    ints(389, c.user_screen_length),
    ints(391, c.user_last_pwdchange),
    ints(392, c.user_attrib2),
    ints(393, c.user_group),
    ints(394, c.user_xi_record),
    ints(399, c.event_status),
    pstr(400, c.event_starttime),
    ints(406, c.event_errorlevel),
    ints(407, c.event_days),
    ints(408, c.event_force),
    pstr(409, c.event_last_run),
    ints(418, c.user_netmailentered),
    ints(419, c.user_echomailentered),
    pstr(420, c.user_logintime),
    pstr(426, c.user_logindate),
    ints(435, c.user_timelimit),
    ints(437, c.user_loginsec),
    ints(441, c.user_credit),
    ints(445, c.user_num),
    ints(447, c.user_readthru),
    ints(449, c.user_numpages),
    ints(451, c.user_downlimit),
};

// The tail of the 452-to-476-byte record and of the one with the extension.
const Layout kTail[] = {
    pstr(453, c.user_timeofcreation),
    pstr(459, c.user_logonpassword),
    ints(475, c.user_wantchat),
};

// The extension: the 1017 bytes after the first 476 of the file.
const Layout kExtension[] = {
    ints(0, c.user_deducted_time),    pstr(2, c.user_menustack),        ints(452, c.user_menustackpointer),
    pstr(453, c.user_handle),         pstr(489, c.user_comment),        pstr(570, c.user_firstcall),
    ints(579, c.user_combinedrecord), pstr(604, c.user_birthday),       pstr(613, c.user_subdate),
    ints(622, c.user_screenwidth),    ints(623, c.user_msg_area),       ints(624, c.user_file_area),
    ints(625, c.user_language),       ints(626, c.user_date_format),    pstr(627, c.user_forward_to),
    ints(706, c.user_error_free),     ints(707, c.sysop_next),          ints(708, c.user_emsi_session),
    pstr(709, c.user_emsi_crtdef),    pstr(750, c.user_emsi_protocols), pstr(791, c.user_emsi_capabilities),
    pstr(832, c.user_emsi_requests),  pstr(873, c.user_emsi_software),  ints(914, c.user_hold_attr1),
    ints(915, c.user_hold_attr2),     ints(916, c.user_hold_len),
};

// Bytes a layout entry covers in the image.
constexpr size_t span(const Layout& l) {
    return static_cast<size_t>(l.count) * (l.slot == Slot::Int ? l.width : l.n + 1u);
}

// The kind-8 record: 20 stacked menu slots and the current menu.
constexpr size_t kMenuSlots = 20;
constexpr size_t kMenuStack = 455;
constexpr size_t kCurrentMenu = 635;
static_assert(kMenuStack + kMenuSlots * 9 == kCurrentMenu && kCurrentMenu + 9 == sizeof exitinfo);

uint64_t get_le(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_le(uint8_t* p, int width, uint64_t v) {
    for (int i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Integer element i of a field, as raw bits of its width.
uint64_t field_bits(const Layout& l, size_t i) {
    uint64_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(l.ptr) + i * l.width, l.width);  // little-endian host bytes
    return v;
}

void set_field_bits(const Layout& l, size_t i, uint64_t v) {
    std::memcpy(static_cast<uint8_t*>(l.ptr) + i * l.width, &v, l.width);
}

static_assert(std::endian::native == std::endian::little, "fields are copied as host integers");

// Image to record: every entry of the layout, bounded by the image.
template <size_t N>
void load(const Layout (&layout)[N], const uint8_t* image, size_t image_size) {
    for (const Layout& l : layout) {
        if (l.offset + span(l) > image_size) continue;
        const uint8_t* at = image + l.offset;
        for (size_t i = 0; i < l.count; ++i) {
            if (l.slot == Slot::Int) {
                set_field_bits(l, i, get_le(at + i * l.width, l.width));
            } else {
                char* dest = static_cast<char*>(l.ptr) + i * (l.n + 1u);
                pasc2c(dest, at + i * (l.n + 1u), l.n);
            }
        }
    }
}

// A text into a string slot of n characters, unless the slot already reads
// as that text.
void store_pstr(uint8_t* slot, int n, const char* text) {
    char was[256];
    pasc2c(was, slot, n);
    if (std::strncmp(was, text, static_cast<size_t>(n) + 1) != 0) c2pasc(slot, n, text);
}

// Record to image, the same way round.
template <size_t N>
void store(const Layout (&layout)[N], uint8_t* image, size_t image_size) {
    for (const Layout& l : layout) {
        if (l.offset + span(l) > image_size) continue;
        uint8_t* at = image + l.offset;
        for (size_t i = 0; i < l.count; ++i) {
            if (l.slot == Slot::Int) {
                put_le(at + i * l.width, l.width, field_bits(l, i));
            } else {
                const char* source = static_cast<const char*>(l.ptr) + i * (l.n + 1u);
                store_pstr(at + i * (l.n + 1u), l.n, source);
            }
        }
    }
}

// The menu-stack count, held to the 20 slots the record has.
int menu_count(int8_t raw) { return std::clamp<int>(raw, 0, static_cast<int>(kMenuSlots)); }

void load_menu_tail() {
    c.user_wantchat = static_cast<int8_t>(exitinfo[453]);
    const int count = menu_count(static_cast<int8_t>(exitinfo[454]));
    c.user_menustackpointer = static_cast<int8_t>(count);
    for (int i = 0; i < count; ++i) pasc2c(c.user_menustack[i], exitinfo + kMenuStack + 9 * i, 8);
    pasc2c(c.user_menustack[count], exitinfo + kCurrentMenu, 8);
}

void store_menu_tail() {
    exitinfo[453] = static_cast<uint8_t>(c.user_wantchat);
    const int count = menu_count(c.user_menustackpointer);
    // A count the reader had to hold to the 20 slots stays as the file had
    // it while the door leaves the count alone.
    if (c.user_menustackpointer != menu_count(static_cast<int8_t>(exitinfo[454])))
        exitinfo[454] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) store_pstr(exitinfo + kMenuStack + 9 * i, 8, c.user_menustack[i]);
    store_pstr(exitinfo + kCurrentMenu, 8, c.user_menustack[count]);
}

// Opens a regular file without blocking; nullptr when it is not one.
std::FILE* open_regular(const char* path, int flags, const char* mode) {
    int fd = open_in_node_dir(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP && (flags & O_NOFOLLOW))
            report_problem(
                "%s/%s: a symbolic link in the file's place; not followed, the caller's details not "
                "written back",
                ipath, path);
        return nullptr;
    }
    struct stat st {};
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(file = ::fdopen(fd, mode))) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

}  // namespace

char* pasc2c(char* destination, const uint8_t* source, int max) {
    const int length = source[0];
    if (length > max) {
        destination[0] = '\0';
        return destination;
    }
    std::memcpy(destination, source + 1, static_cast<size_t>(length));
    destination[length] = '\0';
    return destination;
}

uint8_t* c2pasc(uint8_t* destination, int max, const char* source) {
    const size_t length = strnlen(source, static_cast<size_t>(max));
    destination[0] = static_cast<uint8_t>(length);
    std::memcpy(destination + 1, source, length);
    return destination;
}

namespace {

// The record's first size bytes from the file, the base record's fields loaded.
int read_exitinfo_primitive(std::FILE* file, uint16_t size) {
    if (size > sizeof exitinfo) return 0;
    if (std::fread(exitinfo, 1, size, file) != size) return 0;
    const uint32_t speed = static_cast<uint32_t>(get_le(exitinfo, 2));
    // The record's 16-bit speed is the text file's speed cut to 16 bits
    // when the call is faster than 65535: keep the whole one.
    if (!(c.baud > 0xFFFF && (c.baud & 0xFFFF) == speed)) c.baud = speed;
    load(kBase, exitinfo, sizeof exitinfo);
    c.user_ansi = static_cast<int8_t>(c.user_attribute & 0x08);
    c.user_avatar = static_cast<int8_t>(c.user_attrib2 & 0x02);
    return 1;
}

int write_exitinfo_primitive(std::FILE* file, uint16_t size) {
    if (size > sizeof exitinfo) return 0;
    store(kBase, exitinfo, sizeof exitinfo);
    return std::fwrite(exitinfo, 1, size, file) == size ? 1 : 0;
}

}  // namespace

void reset_exitinfo_state() {
    std::memset(exitinfo, 0, sizeof exitinfo);
    std::memset(ext_exitinfo, 0, sizeof ext_exitinfo);
    exitinfo_path[0] = '\0';
    exitinfo_stamp = FileStamp{};
}

const char* exitinfo_name() { return exitinfo_path; }

const char* exitinfo_changed() { return exitinfo_path[0] ? changed_since(exitinfo_path, exitinfo_stamp) : ""; }

void forget_exitinfo() {
    exitinfo_path[0] = '\0';
    exitinfo_stamp = FileStamp{};
    std::memset(exitinfo, 0, sizeof exitinfo);
    std::memset(ext_exitinfo, 0, sizeof ext_exitinfo);
}

void read_exitinfo() {
    c.ln_extended_info = 0;
    c.ln_ra_info = 0;
    if (!find_file("EXITINFO.BBS", exitinfo_path, nullptr)) return;
    std::FILE* file = open_regular(exitinfo_path, O_RDONLY, "rb");
    if (!file) return;
    exitinfo_stamp = stamp_of(fileno(file));
    struct stat st {};
    const int64_t length = ::fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    // Bytes beyond a short record read as zero.
    std::memset(exitinfo, 0, sizeof exitinfo);
    std::memset(ext_exitinfo, 0, sizeof ext_exitinfo);
    if (length >= 1493) {
        if (read_exitinfo_primitive(file, 476) &&
            std::fread(ext_exitinfo, 1, sizeof ext_exitinfo, file) == sizeof ext_exitinfo) {
            load(kTail, exitinfo, sizeof exitinfo);
            load(kExtension, ext_exitinfo, sizeof ext_exitinfo);
            c.ln_ra_info = 1;
            c.ln_extended_info = 1;
            c.ln_info_type = LN_EXITINFO_EXT;
        }
    } else if (length >= 477) {
        const uint16_t size = static_cast<uint16_t>(std::min<int64_t>(length, sizeof exitinfo));
        if (read_exitinfo_primitive(file, size)) {
            load_menu_tail();
            c.ln_extended_info = 1;
            c.ln_info_type = LN_EXITINFO_MENU;
        }
    } else if (length >= 452) {
        if (read_exitinfo_primitive(file, static_cast<uint16_t>(length))) {
            load(kTail, exitinfo, sizeof exitinfo);
            c.ln_extended_info = 1;
            c.ln_info_type = LN_EXITINFO;
        }
    }
    std::fclose(file);
}

void write_exitinfo() {
    // Written in place, never created: a BBS that left none wants none.
    char path[80];
    if (exitinfo_path[0]) std::strcpy(path, exitinfo_path);
    else if (!find_file("exitinfo.bbs", path, nullptr)) return;
    // Never through a symbolic link planted under its name.
    std::FILE* file = open_regular(path, O_RDWR | O_NOFOLLOW, "r+b");
    if (!file) return;
    switch (c.ln_info_type) {
    case LN_EXITINFO:
        store(kTail, exitinfo, sizeof exitinfo);
        write_exitinfo_primitive(file, 476);
        break;
    case LN_EXITINFO_EXT:
        store(kExtension, ext_exitinfo, sizeof ext_exitinfo);
        store(kTail, exitinfo, sizeof exitinfo);
        write_exitinfo_primitive(file, 476);
        std::fwrite(ext_exitinfo, 1, sizeof ext_exitinfo, file);
        break;
    case LN_EXITINFO_MENU:
        store_menu_tail();
        write_exitinfo_primitive(file, sizeof exitinfo);
        break;
    default: break;
    }
    std::fclose(file);
}

}  // namespace lintel
