// SPDX-License-Identifier: MIT
// Fuzz target: bytes from a raw telnet socket through the telnet filter and
// the UTF-8 decoder, as a socket line with both settings on reads them.
// Whatever comes in, data out never exceeds what came in (plus one
// replacement for a cut-off character), answers are whole 3-byte commands,
// every byte handed to the kit is a single CP437 byte, and the end of the
// call turns binary off in whole commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "charset.h"
#include "telnet.h"

namespace {

struct Counter : lintel::TelnetSink {
    size_t data_bytes = 0;
    size_t reply_bytes = 0;
    lintel::Utf8Decoder decoder;
    void data(uint8_t byte) override {
        uint32_t points[2];
        int n = decoder.feed(byte, points);
        for (int i = 0; i < n; ++i) {
            (void)lintel::unicode_to_cp437(points[i]);
            ++data_bytes;
        }
    }
    void reply(const uint8_t* bytes, size_t count) override {
        if (count != 3 || bytes[0] != lintel::telnet::kIac) std::abort();
        reply_bytes += count;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lintel::TelnetFilter filter;
    uint8_t offer[lintel::TelnetFilter::kOfferSize];
    if (size > 0 && (data[0] & 1)) filter.offer(offer);
    Counter sink;
    for (size_t i = 0; i < size; ++i) filter.receive(data[i], sink);
    if (sink.data_bytes > size + 1) std::abort();
    if (sink.reply_bytes > size) std::abort();
    // The end of the call: binary off both ways, in whole commands that fit.
    uint8_t undo[lintel::TelnetFilter::kUndoSize];
    const size_t undone = filter.undo(undo);
    if (undone > sizeof undo || undone % 3 != 0 || filter.local_on(lintel::telnet::kBinary) ||
        filter.remote_on(lintel::telnet::kBinary))
        std::abort();
    for (size_t i = 0; i < undone; i += 3)
        if (undo[i] != lintel::telnet::kIac || undo[i + 2] != lintel::telnet::kBinary) std::abort();
    for (size_t i = 0; i < size; ++i) {
        uint8_t out[2];
        size_t n = filter.escape(data[i], out);
        if (n < 1 || n > 2 || out[0] != data[i]) std::abort();
    }
    return 0;
}
