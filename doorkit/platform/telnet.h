// SPDX-License-Identifier: MIT
// Raw telnet on a socket line: what the door must do when the BBS hands it
// the caller's TCP connection itself.
//
// Received bytes pass through receive(): IAC commands are taken out, IAC IAC
// becomes one 0xFF data byte, subnegotiations are skipped whole, and CR NUL
// or CR LF from the client reads as a lone CR. DO/DONT/WILL/WONT are
// answered so the session stays binary and character-at-a-time: we echo,
// both sides suppress go-ahead, both send 8-bit binary; every other option is
// refused. We answer only requests that change an option's state, which is
// what keeps two peers from negotiating forever.
//
// On output, escape() doubles 0xFF and, while our side is not in binary mode,
// sends CR as CR NUL as a network virtual terminal expects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lintel {

namespace telnet {
constexpr uint8_t kSe = 240, kNop = 241, kGa = 249, kSb = 250;
constexpr uint8_t kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31, kLinemode = 34;
}  // namespace telnet

// Where the filter puts what it takes out of the stream.
class TelnetSink {
public:
    virtual ~TelnetSink() = default;
    virtual void data(uint8_t byte) = 0;
    // A negotiation answer to send to the client at once (3 bytes).
    virtual void reply(const uint8_t* bytes, size_t count) = 0;
};

class TelnetFilter {
public:
    TelnetFilter() { reset(); }
    // Back to a fresh connection: every option off, ground state.
    void reset();

    // Our opening offer (WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY);
    // the options are counted as on from here, so the client's agreement is
    // not answered again. Writes at most kOfferSize bytes.
    static constexpr size_t kOfferSize = 15;
    size_t offer(uint8_t* out);

    // At the end of a call: turns off what our offer turned on that a BBS's
    // own telnet session does not have, binary both ways (WONT and DONT
    // BINARY for whichever is on), so the client is back to what the BBS
    // expects; echo and go-ahead suppression every BBS keeps. Writes at
    // most kUndoSize bytes; those options count as off from here.
    static constexpr size_t kUndoSize = 6;
    size_t undo(uint8_t* out);

    void receive(uint8_t byte, TelnetSink& sink);

    // One data byte for the client, escaped; returns 1 or 2 bytes in out.
    size_t escape(uint8_t byte, uint8_t out[2]) const;

    // Option state, for tests and for the line: ours (we WILL) and the peer's.
    bool local_on(uint8_t option) const { return local_[option]; }
    bool remote_on(uint8_t option) const { return remote_[option]; }

    enum class State : uint8_t { Data, Cr, Iac, Verb, Sub, SubIac };

private:
    enum class Action : uint8_t { None, Emit, SetVerb, Negotiate };
    struct Row {
        uint8_t first, last;
        Action action;
        State next;
    };
    static const Row* rows_for(State state);
    void negotiate(uint8_t option, TelnetSink& sink);
    void answer(uint8_t verb, uint8_t option, TelnetSink& sink);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool local_[256];
    bool remote_[256];
};

}  // namespace lintel
