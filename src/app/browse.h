#pragma once

#include <array>
#include <cstdint>

// The console's server list: "servers" asks the network, the list shows a second later in the
// chat area, and "connect" joins one of it, or any server by its address.

// Asks every server of the local network and of this machine.
void browse_ask();
// Once a tick: shows the list when the wait is over.
void browse_tick(int64_t now_ms);
// What "connect" joins: a host and a port, as texts.
constexpr int BROWSE_WORD_MAX = 63;
struct browse_address {
    std::array<char, BROWSE_WORD_MAX + 1> host;
    std::array<char, BROWSE_WORD_MAX + 1> port;
};
// The server that "connect" names: "N" the Nth server of the last list, "HOST [PORT]" the
// server there (port 7777 when none is given); false (reported) for anything else.
bool browse_target(const char* words, browse_address* out);
