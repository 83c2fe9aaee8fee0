// SPDX-License-Identifier: MIT
// Fuzz target: results kept for later. The first byte picks what the rest
// is: a result record (its checksum made good when the byte says so), a
// journal a killed door left (PENDING/JOURNAL.DAT, its checksum made good),
// or one result with the game's files it is applied to (GORDATE2.DAT,
// GORVEX2.DAT, GORUSERS.DAT and TOPUSER.DAT, each a 2-byte length and its
// bytes), under a name its id and up to 3 bytes more. Whatever comes in, the readers stay in bounds and end; a record
// that is read encodes to one read the same; the lock's first holder leaves
// no result waiting and no journal behind (applied, or set aside).
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "fake_platform.h"
#include "gorvex.h"
#include "pending.h"
#include "store.h"

namespace {

namespace fs = std::filesystem;

uint64_t fnv1a(const uint8_t* bytes, size_t size) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
    return h;
}

void put_sum(uint8_t* at, uint64_t sum) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(sum >> (8 * i));
}

// A game directory of the process's own, entered once (and removed at the
// end), the kit started.
void enter_game_dir() {
    static bool done = false;
    if (done) return;
    done = true;
    static char dir[] = "/tmp/gorvex-pending-fuzz-XXXXXX";
    if (!mkdtemp(dir) || ::chdir(dir) != 0) std::abort();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    });
    static lintel::FakePlatform fp;
    fp.start_local();
}

void empty_game_dir() {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
}

void put(const char* name, const uint8_t* bytes, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    if (size) std::fwrite(bytes, 1, size, f);
    std::fclose(f);
}

// Results still waiting, or a journal left, in PENDING.
bool anything_waiting() {
    DIR* dir = ::opendir(gorvex::kPendingDir);
    if (!dir) return false;
    bool left = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && (name.ends_with(".RES") || name == "JOURNAL.DAT")) left = true;
    }
    ::closedir(dir);
    return left;
}

// The lock taken as a door takes it: what waits is applied first.
void take_the_lock() {
    gorvex::reset_game_state();
    bool ok = false;
    {
        gorvex::DirLock lock;
        ok = lock.held() && !lock.held_off();
    }
    if (ok && anything_waiting()) __builtin_trap();
}

void record(const uint8_t* data, size_t size, bool fix_sum) {
    uint8_t bytes[gorvex::kPendingBytes] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    if (fix_sum) put_sum(bytes + 120, fnv1a(bytes, 120));
    gorvex::PendingResult r, again;
    if (!gorvex::decode_pending(bytes, sizeof bytes, r)) return;
    if (!std::memchr(r.id, 0, sizeof r.id) || !std::memchr(r.name, 0, sizeof r.name)) __builtin_trap();
    if (!r.id[0] || std::strchr(r.id, '/') || !r.name[0] || r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31)
        __builtin_trap();
    uint8_t out[gorvex::kPendingBytes];
    gorvex::encode_pending(r, out);
    if (!gorvex::decode_pending(out, sizeof out, again)) __builtin_trap();
    uint8_t twice[gorvex::kPendingBytes];
    gorvex::encode_pending(again, twice);
    if (std::memcmp(out, twice, sizeof out) != 0) __builtin_trap();
}

void journal(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= 8) {
        auto* p = reinterpret_cast<uint8_t*>(bytes.data());
        put_sum(p + bytes.size() - 8, fnv1a(p, bytes.size() - 8));
    }
    empty_game_dir();
    fs::create_directory(gorvex::kPendingDir);
    put("PENDING/JOURNAL.DAT", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    take_the_lock();
}

void applied(const uint8_t* data, size_t size, int extra) {
    uint8_t bytes[gorvex::kPendingBytes] = {};
    const size_t head = size < sizeof bytes ? size : sizeof bytes;
    std::memcpy(bytes, data, head);
    data += head;
    size -= head;
    // Kept a moment ago, under the name its id gives and `extra` bytes more
    // (a name that is not its id), so its other fields decide.
    std::string name(reinterpret_cast<const char*>(bytes + 8), strnlen(reinterpret_cast<const char*>(bytes + 8), 39));
    for (char& c : name)
        if (c == '/') c = '_';
    if (name.empty() || name == "." || name == "..") name.assign(1, 'x');
    std::memset(bytes + 8, 0, 40);
    std::memcpy(bytes + 8, name.data(), name.size());
    name.append(static_cast<size_t>(extra), 'Z');
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t made = static_cast<uint64_t>(now.tv_sec) * 1000000000ULL;
    for (int i = 0; i < 8; ++i) bytes[48 + i] = static_cast<uint8_t>(made >> (8 * i));
    put_sum(bytes + 120, fnv1a(bytes, 120));

    empty_game_dir();
    fs::create_directory(gorvex::kPendingDir);
    put(("PENDING/" + name + ".RES").c_str(), bytes, sizeof bytes);
    for (const char* name : {"GORDATE2.DAT", "GORVEX2.DAT", "GORUSERS.DAT", "TOPUSER.DAT"}) {
        if (size < 2) break;
        size_t length = data[0] | static_cast<size_t>(data[1]) << 8;
        data += 2;
        size -= 2;
        if (length > size) length = size;
        put(name, data, length);
        data += length;
        size -= length;
    }
    take_the_lock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    enter_game_dir();
    const uint8_t how = data[0];
    switch (how % 3) {
    case 0: record(data + 1, size - 1, how & 4); break;
    case 1: journal(data + 1, size - 1); break;
    default: applied(data + 1, size - 1, how / 3 % 4); break;
    }
    return 0;
}
