// SPDX-License-Identifier: MIT
// Fuzz target: bytes from another board as a league packet, and the same
// bytes as LEAGUE.DAT and as LEAGUE.CFG. Whatever comes in, the readers
// stay in bounds and end; a packet that is read comes back the same from
// its own encoding, with at most 200 rows of names of 1-35 bytes, and a
// store that is read comes back the same from its own.
//
// The packet and the store are read twice: as they came, and with their
// "Crc: " line made good for the bytes before it, so the fuzzer gets past
// the checksum to the lines it guards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "league.h"

using namespace gorvex::league;

namespace {

// The input with the first "Crc: " line's 8 digits set to the CRC of what
// comes before it; false when there is no such line.
bool with_good_crc(const uint8_t* data, size_t size, std::string& out) {
    out.assign(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at + 13 <= out.size(); at = out.find('\n', at) + 1) {
        if (out.compare(at, 5, "Crc: ") == 0) {
            char digits[9];
            std::snprintf(digits, sizeof digits, "%08X", crc32_of(reinterpret_cast<const uint8_t*>(out.data()), at));
            out.replace(at + 5, 8, digits, 8);
            return true;
        }
        if (out.find('\n', at) == std::string::npos) break;
    }
    return false;
}

void packet_comes_back(const uint8_t* data, size_t size) {
    static Packet packet, again;
    Problem why;
    if (!parse_packet(data, size, packet, why)) return;
    if (packet.snapshot.rows.size() > kMaxRows) std::abort();
    for (const Row& r : packet.snapshot.rows) {
        const std::size_t n = strnlen(r.name, sizeof r.name);
        if (n == 0 || n >= sizeof r.name) std::abort();
    }
    const std::string bytes = encode_packet(packet);
    if (!parse_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), again, why)) std::abort();
    if (encode_packet(again) != bytes || !same_rows(again.snapshot.rows, packet.snapshot.rows)) std::abort();
}

void store_comes_back(const uint8_t* data, size_t size) {
    static Store store, back;
    Problem why;
    if (!parse_store(data, size, store, why)) return;
    const std::string bytes = encode_store(store);
    if (!parse_store(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back, why)) std::abort();
    if (encode_store(back) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    packet_comes_back(data, size);
    store_comes_back(data, size);
    static std::string fixed;
    if (with_good_crc(data, size, fixed)) {
        packet_comes_back(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
        store_comes_back(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
    }
    static Config config;
    int line = 0;
    std::string problem;
    (void)parse_config(reinterpret_cast<const char*>(data), size, config, line, problem);
    return 0;
}
