// SPDX-License-Identifier: MIT
// The telnet filter: what reaches the door from a raw telnet socket, what
// the door answers, and how its own bytes are escaped.
#include <gtest/gtest.h>

#include <string>

#include "telnet.h"

using lintel::TelnetFilter;
namespace tn = lintel::telnet;

namespace {

struct Recorder : lintel::TelnetSink {
    std::string data_bytes;
    std::string replies;
    void data(uint8_t byte) override { data_bytes.push_back(static_cast<char>(byte)); }
    void reply(const uint8_t* bytes, size_t count) override {
        replies.append(reinterpret_cast<const char*>(bytes), count);
    }
};

std::string cmd(uint8_t verb, uint8_t option) {
    return std::string{static_cast<char>(tn::kIac), static_cast<char>(verb), static_cast<char>(option)};
}

const std::string IAC = "\xff";
const std::string SB = "\xff\xfa";
const std::string SE = "\xff\xf0";

struct FilterCase {
    const char* what;
    bool offered;  // our opening offer was sent first
    std::string in;
    std::string data;
    std::string replies;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

class TelnetFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTable, DataAndAnswers) {
    const FilterCase& c = GetParam();
    TelnetFilter filter;
    uint8_t offer[TelnetFilter::kOfferSize];
    if (c.offered) filter.offer(offer);
    Recorder rec;
    for (unsigned char b : c.in) filter.receive(b, rec);
    EXPECT_EQ(rec.data_bytes, c.data) << c.what;
    EXPECT_EQ(rec.replies, c.replies) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetFilterTable,
    ::testing::Values(
        FilterCase{"plain", true, "abc", "abc", ""},
        FilterCase{"IAC IAC is one 0xFF", true,
                   "a\xff\xff"
                   "b",
                   "a\xff"
                   "b",
                   ""},
        FilterCase{"CR NUL and CR LF read as CR", true,
                   std::string("1\r\0"
                               "2\r\n3",
                               7),
                   "1\r2\r3", ""},
        FilterCase{"lone CR and CR CR LF", true, "\rx\r\r\n", "\rx\r\r", ""},
        FilterCase{"LF alone stays", true, "\n", "\n", ""},
        FilterCase{"NUL alone stays", true, std::string("\0", 1), std::string("\0", 1), ""},
        FilterCase{"commands without option vanish", true, IAC + "\xf1" + "x" + IAC + "\xf9" + "y", "xy", ""},
        FilterCase{"subnegotiation skipped whole", true, "a" + SB + "\x18\x00VT100" + SE + "b", "ab", ""},
        FilterCase{"IAC IAC inside a subnegotiation", true, SB + "\x1f\x00\xff\xff\x00\x19" + SE + "z", "z", ""},
        FilterCase{"subnegotiation cut short by a command", true, SB + "\x18" + IAC + "\xfd\x18" + "k", "k",
                   cmd(tn::kWont, tn::kTtype)},
        // Answers: agreement to what we offered is not answered again...
        FilterCase{"client agrees to our offer", true,
                   cmd(tn::kDo, tn::kEcho) + cmd(tn::kDo, tn::kSga) + cmd(tn::kWill, tn::kSga) +
                       cmd(tn::kDo, tn::kBinary) + cmd(tn::kWill, tn::kBinary),
                   "", ""},
        // ...other options are refused, and so is the client echoing.
        FilterCase{"refusals", true,
                   cmd(tn::kWill, tn::kTtype) + cmd(tn::kWill, tn::kNaws) + cmd(tn::kDo, tn::kLinemode) +
                       cmd(tn::kWill, tn::kEcho),
                   "",
                   cmd(tn::kDont, tn::kTtype) + cmd(tn::kDont, tn::kNaws) + cmd(tn::kWont, tn::kLinemode) +
                       cmd(tn::kDont, tn::kEcho)},
        // DONT/WONT are honoured once; asking again turns the option back on.
        FilterCase{
            "switched off then on again", true,
            cmd(tn::kDont, tn::kEcho) + cmd(tn::kDont, tn::kEcho) + cmd(tn::kWont, tn::kSga) + cmd(tn::kDo, tn::kEcho),
            "", cmd(tn::kWont, tn::kEcho) + cmd(tn::kDont, tn::kSga) + cmd(tn::kWill, tn::kEcho)},
        // A client that speaks first (no offer from us yet) gets agreement.
        FilterCase{"client first", false,
                   cmd(tn::kDo, tn::kEcho) + cmd(tn::kWill, tn::kBinary) + cmd(tn::kWont, tn::kBinary) +
                       cmd(tn::kDont, tn::kSga),
                   "", cmd(tn::kWill, tn::kEcho) + cmd(tn::kDo, tn::kBinary) + cmd(tn::kDont, tn::kBinary)}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return "case" + std::to_string(info.index); });

TEST(TelnetFilter, OfferAsksForBinaryCharacterAtATimeWithServerEcho) {
    TelnetFilter filter;
    uint8_t out[TelnetFilter::kOfferSize];
    std::string offer(reinterpret_cast<char*>(out), filter.offer(out));
    EXPECT_EQ(offer, cmd(tn::kWill, tn::kEcho) + cmd(tn::kWill, tn::kSga) + cmd(tn::kDo, tn::kSga) +
                         cmd(tn::kWill, tn::kBinary) + cmd(tn::kDo, tn::kBinary));
    EXPECT_TRUE(filter.local_on(tn::kEcho));
    EXPECT_FALSE(filter.remote_on(tn::kEcho));
}

// Two filters talking to each other settle within a few exchanges: no
// negotiation loop, whichever side opened.
TEST(TelnetFilter, TwoPeersSettle) {
    TelnetFilter a, b;
    uint8_t offer[TelnetFilter::kOfferSize];
    std::string to_b(reinterpret_cast<char*>(offer), a.offer(offer));
    int rounds = 0;
    while (!to_b.empty() && rounds < 10) {
        Recorder at_b;
        for (unsigned char c : to_b) b.receive(c, at_b);
        Recorder at_a;
        for (unsigned char c : at_b.replies) a.receive(c, at_a);
        EXPECT_EQ(at_b.data_bytes + at_a.data_bytes, "");
        to_b = at_a.replies;
        ++rounds;
    }
    EXPECT_TRUE(to_b.empty()) << "still negotiating after " << rounds << " rounds";
    EXPECT_TRUE(a.local_on(tn::kBinary) && a.remote_on(tn::kBinary));
}

// At the end of a call the client is given back without binary, which a
// BBS's telnet session does not have: WONT and DONT BINARY for whichever
// side is still on, once; echo and go-ahead suppression stay.
TEST(TelnetFilter, UndoTurnsBinaryOffForTheBbs) {
    auto undo = [](TelnetFilter& f) {
        uint8_t out[TelnetFilter::kUndoSize];
        const size_t n = f.undo(out);
        return std::string(reinterpret_cast<const char*>(out), n);
    };
    TelnetFilter filter;
    uint8_t offer[TelnetFilter::kOfferSize];
    filter.offer(offer);
    EXPECT_EQ(undo(filter), cmd(tn::kWont, tn::kBinary) + cmd(tn::kDont, tn::kBinary));
    EXPECT_EQ(undo(filter), "");
    EXPECT_TRUE(filter.local_on(tn::kEcho));
    EXPECT_TRUE(filter.local_on(tn::kSga));
    EXPECT_TRUE(filter.remote_on(tn::kSga));

    // The client already refused binary from its side: only ours is undone.
    TelnetFilter refused;
    refused.offer(offer);
    Recorder rec;
    for (unsigned char b : cmd(tn::kWont, tn::kBinary)) refused.receive(b, rec);
    EXPECT_EQ(undo(refused), cmd(tn::kWont, tn::kBinary));

    // Nothing offered, nothing to undo.
    TelnetFilter fresh;
    EXPECT_EQ(undo(fresh), "");
}

TEST(TelnetFilter, EscapeDoublesIacAndPadsCrOutsideBinary) {
    TelnetFilter filter;
    uint8_t out[2];
    ASSERT_EQ(filter.escape(0xFF, out), 2u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    ASSERT_EQ(filter.escape('\r', out), 2u);  // not binary yet: CR NUL
    EXPECT_EQ(out[1], 0);
    ASSERT_EQ(filter.escape(0xFE, out), 1u);
    uint8_t offer[TelnetFilter::kOfferSize];
    filter.offer(offer);
    EXPECT_EQ(filter.escape('\r', out), 1u);
    EXPECT_EQ(filter.escape(0xFF, out), 2u);
}

}  // namespace
