#pragma once

#include "net/channel.h"
#include "net/datagram.h"

#include <cstdint>

// The client's end of the datagram channel: offered a token by its server, it says hello by
// datagram until the server's first datagram comes back; from then on its states go by
// datagram, and the others' states come that way. When no datagram comes back within the
// wait, or none for a while later on, its states stay on (or go back to) TCP, and the server
// is told.

// How long a hello waits for its welcome, and how long a working channel may stay silent
// (the server sends something at least every second).
constexpr int CLTCHANNEL_WAIT_MS = 2000;
constexpr int CLTCHANNEL_SILENCE_MS = 3000;
constexpr int CLTCHANNEL_HELLO_MS = 100;
// After a state by datagram, a sender's states over TCP are old news for this long.
constexpr int CLTCHANNEL_STREAM_STALE_MS = 1000;

// What a poll of the channel asks of the client.
enum class cltchannel_news { none, up, down };

// A new connection, or none: the channel closes and forgets everything.
void cltchannel_reset();
// The server's offer: opens a socket and starts saying hello to the server's address.
void cltchannel_offer(uint32_t token, const datagram_peer& server, int64_t now_ms);
// Whether states go by datagram now.
bool cltchannel_up();
// Sends one state (a whole bundle) by datagram; false when the channel is not up.
bool cltchannel_send_state(const uint8_t* bundle);
// Once a tick: hellos, every datagram that came (each state, newest of its sender only, goes
// to apply), the waits. Returns up once when the channel works, down once when it gave up (the
// client then tells the server).
cltchannel_news cltchannel_poll(int64_t now_ms, void (*apply)(const uint8_t* bundle));
// A state of sender that came over TCP: false when it is old news (a newer one came by
// datagram lately).
bool cltchannel_take_stream_state(int sender, int64_t now_ms);
