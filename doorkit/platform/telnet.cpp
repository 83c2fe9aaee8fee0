// SPDX-License-Identifier: MIT
// The telnet filter: a byte-at-a-time state machine written as tables (per
// state, rows of {first, last, action, next}, first match wins) and a table
// of which options we take on.
#include "telnet.h"

#include <cstring>

namespace lintel {
namespace {

using namespace telnet;

struct OptionPolicy {
    uint8_t option;
    bool we_will;   // we agree to DO option (and offer WILL)
    bool they_may;  // we agree to WILL option from the client (and ask DO)
};

// Character-at-a-time, 8-bit clean: we echo, nobody sends go-ahead, and
// binary both ways. The client echoing locally would double every key.
constexpr OptionPolicy kPolicy[] = {
    {kBinary, true, true},
    {kEcho, true, false},
    {kSga, true, true},
};

const OptionPolicy* policy_for(uint8_t option) {
    for (const OptionPolicy& p : kPolicy)
        if (p.option == option) return &p;
    return nullptr;
}

using State = TelnetFilter::State;

// IAC verb option at out[n]; the length after it.
size_t put_command(uint8_t* out, size_t n, uint8_t verb, uint8_t option) {
    out[n] = kIac;
    out[n + 1] = verb;
    out[n + 2] = option;
    return n + 3;
}

}  // namespace

// Rows end with a catch-all, so every byte matches some row.
const TelnetFilter::Row* TelnetFilter::rows_for(State state) {
    static const Row data[] = {
        {0x0D, 0x0D, Action::Emit, State::Cr},
        {kIac, kIac, Action::None, State::Iac},
        {0x00, 0xFF, Action::Emit, State::Data},
    };
    // After a CR the client's NUL or LF belongs to it.
    static const Row cr[] = {
        {0x00, 0x00, Action::None, State::Data}, {0x0A, 0x0A, Action::None, State::Data},
        {0x0D, 0x0D, Action::Emit, State::Cr},   {kIac, kIac, Action::None, State::Iac},
        {0x00, 0xFF, Action::Emit, State::Data},
    };
    static const Row iac[] = {
        {kIac, kIac, Action::Emit, State::Data},
        {kWill, kDont, Action::SetVerb, State::Verb},
        {kSb, kSb, Action::None, State::Sub},
        {0x00, 0xFF, Action::None, State::Data},  // NOP, GA, AYT...: nothing for us
    };
    static const Row verb[] = {
        {0x00, 0xFF, Action::Negotiate, State::Data},
    };
    static const Row sub[] = {
        {kIac, kIac, Action::None, State::SubIac},
        {0x00, 0xFF, Action::None, State::Sub},
    };
    // IAC SE ends it; IAC IAC is data inside it. A client that forgets SE
    // and starts another command ends the subnegotiation too, rather than
    // swallowing the rest of the call.
    static const Row sub_iac[] = {
        {kSe, kSe, Action::None, State::Data},        {kIac, kIac, Action::None, State::Sub},
        {kWill, kDont, Action::SetVerb, State::Verb}, {kSb, kSb, Action::None, State::Sub},
        {0x00, 0xFF, Action::None, State::Data},
    };
    switch (state) {
    case State::Data: return data;
    case State::Cr: return cr;
    case State::Iac: return iac;
    case State::Verb: return verb;
    case State::Sub: return sub;
    case State::SubIac: return sub_iac;
    }
    return data;
}

void TelnetFilter::reset() {
    state_ = State::Data;
    verb_ = 0;
    std::memset(local_, 0, sizeof local_);
    std::memset(remote_, 0, sizeof remote_);
}

size_t TelnetFilter::offer(uint8_t* out) {
    size_t n = 0;
    n = put_command(out, n, kWill, kEcho);
    n = put_command(out, n, kWill, kSga);
    n = put_command(out, n, kDo, kSga);
    n = put_command(out, n, kWill, kBinary);
    n = put_command(out, n, kDo, kBinary);
    local_[kEcho] = local_[kSga] = local_[kBinary] = true;
    remote_[kSga] = remote_[kBinary] = true;
    return n;
}

size_t TelnetFilter::undo(uint8_t* out) {
    size_t n = 0;
    if (local_[kBinary]) n = put_command(out, n, kWont, kBinary);
    if (remote_[kBinary]) n = put_command(out, n, kDont, kBinary);
    local_[kBinary] = remote_[kBinary] = false;
    return n;
}

void TelnetFilter::receive(uint8_t byte, TelnetSink& sink) {
    const Row* row = rows_for(state_);
    while (byte < row->first || byte > row->last) ++row;
    switch (row->action) {
    case Action::None: break;
    case Action::Emit: sink.data(byte); break;
    case Action::SetVerb: verb_ = byte; break;
    case Action::Negotiate: negotiate(byte, sink); break;
    }
    state_ = row->next;
}

void TelnetFilter::answer(uint8_t verb, uint8_t option, TelnetSink& sink) {
    const uint8_t bytes[3] = {kIac, verb, option};
    sink.reply(bytes, 3);
}

void TelnetFilter::negotiate(uint8_t option, TelnetSink& sink) {
    const OptionPolicy* policy = policy_for(option);
    switch (verb_) {
    case kDo:  // the client asks us to enable
        if (policy && policy->we_will) {
            if (!local_[option]) {
                local_[option] = true;
                answer(kWill, option, sink);
            }
        } else {
            answer(kWont, option, sink);  // refusing never changes state
        }
        break;
    case kDont:  // must be honoured
        if (local_[option]) {
            local_[option] = false;
            answer(kWont, option, sink);
        }
        break;
    case kWill:  // the client offers to enable on its side
        if (policy && policy->they_may) {
            if (!remote_[option]) {
                remote_[option] = true;
                answer(kDo, option, sink);
            }
        } else {
            answer(kDont, option, sink);
        }
        break;
    case kWont:
        if (remote_[option]) {
            remote_[option] = false;
            answer(kDont, option, sink);
        }
        break;
    default: break;
    }
}

size_t TelnetFilter::escape(uint8_t byte, uint8_t out[2]) const {
    out[0] = byte;
    if (byte == kIac) {
        out[1] = kIac;
        return 2;
    }
    if (byte == 0x0D && !local_[kBinary]) {
        out[1] = 0x00;
        return 2;
    }
    return 1;
}

}  // namespace lintel
