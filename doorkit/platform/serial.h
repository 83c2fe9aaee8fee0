// SPDX-License-Identifier: MIT
// Serial line: the door's only way to the caller.
//
// The kit calls it as a FOSSIL-style driver: initialise (presence), set
// rate, transmit one byte, status, receive, purge input/output, lower DTR,
// deinitialise. Bytes handed to transmit() collect in the layer's transmit
// buffer and leave in few write calls; flush() writes what the line takes
// now, drain() waits (bounded) until all is out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lintel {

struct LineStatus {
    bool carrier = false;       // DCD, or the peer still there
    bool data_waiting = false;  // a received byte can be read now
};

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // True when the line is usable (the driver's presence signature).
    virtual bool init(int port) = 0;
    // After an init that failed: why, in a sysop's words ("" when unknown).
    virtual std::string failure() const { return {}; }
    // Line speed in bits per second, 8N1; speeds a backend cannot set are left.
    virtual void set_rate(uint32_t baud) = 0;
    virtual void transmit(uint8_t byte) = 0;
    virtual LineStatus status() = 0;
    // One received byte; only called when status() reported data waiting.
    virtual uint8_t receive() = 0;
    virtual void purge_input() = 0;
    virtual void purge_output() = 0;
    virtual void lower_dtr() = 0;
    virtual void deinit() = 0;
    // Write out as much of the transmit buffer as the line takes now.
    virtual void flush() = 0;
    // End of a kernel pass: write only once the oldest byte has waited a
    // little, so the many small pieces of one screen leave in one write.
    virtual void flush_if_due() { flush(); }
    // Descriptor that becomes readable when input (or hang-up) arrives, or -1.
    virtual int wait_fd() const { return -1; }

    // Writes never block: what the peer does not take stays buffered.
    // True when the buffer has no room left, so transmit() would have to
    // drop the byte: the caller waits (running the kernel) until it has.
    virtual bool output_full() const { return false; }
    // Descriptor to watch for room while output waits, or -1 (none waits).
    virtual int output_wait_fd() const { return -1; }
    // Milliseconds until the line must be looked at for something no
    // descriptor reports: a device's carrier-detect wire (when the carrier
    // is watched), waiting output that will count as stalled; -1: nothing.
    virtual int due_in_ms(bool /*watch_carrier*/) { return -1; }
    // Write out everything, waiting while the peer keeps taking it (bounded
    // by the stall time): before the line is let go or another program
    // writes to it.
    virtual void drain() { flush(); }
};

// Which line the caller is on is decided in line_choice.h alone; the
// backends are made from its answer by make_line (serial_lines.h).

}  // namespace lintel
