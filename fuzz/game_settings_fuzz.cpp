// SPDX-License-Identifier: MIT
// Fuzz target: the bytes as GORVEX.CFG, read by the door at the start of a
// session. Whatever comes in, the reader stays in bounds and ends; the games
// per session and sessions per day are the numbers of the first two lines
// as read (the defaults where a line is missing), and a line that is not
// a plain number above 0 is reported to the sysop, any other never.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fake_platform.h"
#include "gamefiles.h"
#include "gorvex.h"
#include "report.h"

namespace {

// One line as the game reads its files: up to its LF, the first 78 bytes
// kept, a CR ending them dropped (read as a C string: a NUL ends it).
bool next_line(const uint8_t*& at, const uint8_t* end, std::string& line) {
    if (at == end) return false;
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    const uint8_t* stop = lf ? lf : end;
    line.assign(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at) < gorvex::kLineChars
                                                       ? static_cast<size_t>(stop - at)
                                                       : static_cast<size_t>(gorvex::kLineChars));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = lf ? lf + 1 : end;
    return true;
}

bool plain_positive(const std::string& line) {
    const char* s = line.c_str();
    while (*s == ' ' || *s == '\t' || *s == '\v' || *s == '\f') ++s;
    if (*s == '+' || *s == '-') ++s;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') ++s;
    while (*s == ' ' || *s == '\t' || *s == '\v' || *s == '\f') ++s;
    return *s == '\0' && gorvex::parse_number(line.c_str()) > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool entered = false;
    if (!entered) {
        entered = true;
        // A game directory of the process's own, removed at the end.
        static char dir[] = "/tmp/gorvex-settings-fuzz-XXXXXX";
        if (!mkdtemp(dir) || ::chdir(dir) != 0) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    if (std::FILE* f = std::fopen("GORVEX.CFG", "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    lintel::FakePlatform fp;
    fp.start_local();
    gorvex::reset_game_state();
    const int16_t games = gorvex::t, sessions = gorvex::p;
    const uint32_t before = lintel::problem_count();
    gorvex::check_status();
    const uint32_t reports = lintel::problem_count() - before;

    const uint8_t* at = data;
    std::string first, second;
    uint32_t expected = 0;
    int16_t want_games = games, want_sessions = sessions;
    if (next_line(at, data + size, first)) {
        want_games = gorvex::parse_number(first.c_str());
        expected += !plain_positive(first);
        if (next_line(at, data + size, second)) {
            want_sessions = gorvex::parse_number(second.c_str());
            expected += !plain_positive(second);
        }
    } else {
        expected = 1;  // an empty file is reported, the defaults kept
    }
    if (gorvex::t != want_games || gorvex::p != want_sessions || reports != expected) __builtin_trap();
    return 0;
}
