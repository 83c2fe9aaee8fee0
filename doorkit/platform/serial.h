// Serial line: the door's only way to the caller.
//
// The kit calls it as a FOSSIL-style driver: initialise (presence), set
// rate, transmit one byte, status, receive, purge input/output, lower DTR,
// deinitialise. Bytes handed to transmit() collect in the layer's transmit
// buffer and leave in few write calls; flush() empties it.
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
    // Write out whatever waits in the transmit buffer.
    virtual void flush() = 0;
    // End of a kernel pass: write only once the oldest byte has waited a
    // little, so the many small pieces of one screen leave in one write.
    virtual void flush_if_due() { flush(); }
    // Descriptor that becomes readable when input (or hang-up) arrives, or -1.
    virtual int wait_fd() const { return -1; }
};

// Which line the caller is on is decided in line_choice.h alone; the
// backends are made from its answer by make_line (serial_lines.h).

}  // namespace lintel
