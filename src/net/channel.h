#pragma once

#include "net/prot.h"
#include "net/status.h"

#include <array>
#include <cstdint>

// The datagram channel for player states: where both ends can, a client's states go to the
// server as UDP datagrams, and the server's relay of everybody's states comes back the same
// way; everything else stays on the TCP connection. A datagram holds the channel's mark, the
// token the server gave the receiving (or sending) client's connection over TCP, a count, and
// that many states, each with its sender's sequence number in front of the state's bundle,
// exactly as the bundle travels over TCP. It never begins with the status queries' four 0xFF
// bytes. Reading and writing only: nothing here touches a socket.

// "TKS1" in the order the bytes travel.
constexpr uint32_t CHANNEL_MARK = 0x31534B54;
constexpr int CHANNEL_HEADER_SIZE = 12;
constexpr int CHANNEL_ENTRY_SIZE = 4 + PROT_PLAYER_SIZE;
// As many states as one datagram of a status answer's size holds: more than there are players.
constexpr int CHANNEL_MAX_STATES = (STATUS_DATAGRAM_MAX - CHANNEL_HEADER_SIZE) / CHANNEL_ENTRY_SIZE;
static_assert(CHANNEL_MAX_STATES >= PROT_MAX_PLAYERS);
constexpr int CHANNEL_MAX_SIZE = CHANNEL_HEADER_SIZE + CHANNEL_MAX_STATES * CHANNEL_ENTRY_SIZE;

struct channel_state {
    uint32_t sequence;
    std::array<uint8_t, PROT_PLAYER_SIZE> bundle; // a whole state, marks included
};

struct channel_datagram {
    uint32_t token;
    int count;
    std::array<channel_state, CHANNEL_MAX_STATES> states;
};

// Reads a datagram of exactly the channel's layout, every state a whole player state with
// finite numbers; false for anything else (out is then of no use).
bool channel_read(const uint8_t* data, int len, channel_datagram* out);
// Writes the datagram into out (at most cap bytes); its length, or 0 when it does not fit.
int channel_write(const channel_datagram& d, uint8_t* out, int cap);
// A new connection's token: random, and never 0 nor a word that reads as a mark.
uint32_t channel_new_token();
// Whether sequence comes after last, counting round the 32 bits (a receiver keeps only the
// newest state of each sender).
bool channel_newer(uint32_t sequence, uint32_t last);
