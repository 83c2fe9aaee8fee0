// SPDX-License-Identifier: MIT
// Fuzz target: bytes from another board as a league packet, and the same
// bytes as LEAGUE.DAT and as LEAGUE.CFG. Whatever comes in, the readers
// stay in bounds and end; a packet that is read comes back the same from
// its own encoding, with at most 200 rows of names of 1-35 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "league.h"

using namespace gorvex::league;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Packet packet, again;
    Problem why;
    if (parse_packet(data, size, packet, why)) {
        if (packet.snapshot.rows.size() > kMaxRows) std::abort();
        for (const Row& r : packet.snapshot.rows) {
            const std::size_t n = strnlen(r.name, sizeof r.name);
            if (n == 0 || n >= sizeof r.name) std::abort();
        }
        const std::string bytes = encode_packet(packet);
        if (!parse_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), again, why)) std::abort();
        if (encode_packet(again) != bytes || !same_rows(again.snapshot.rows, packet.snapshot.rows)) std::abort();
    }
    static Store store;
    if (parse_store(data, size, store, why)) {
        const std::string bytes = encode_store(store);
        static Store back;
        if (!parse_store(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back, why)) std::abort();
    }
    static Config config;
    int line = 0;
    std::string problem;
    (void)parse_config(reinterpret_cast<const char*>(data), size, config, line, problem);
    return 0;
}
