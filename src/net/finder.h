#pragma once

#include "net/status.h"

#include <cstdint>

// The game's search for servers: it asks every server of the local network (a broadcast on
// each interface that has one) and of this machine for its info, and keeps the answers of
// travik servers that came within a second.

constexpr int FINDER_MAX = 16;
constexpr int FINDER_WAIT_MS = 1000;

struct finder_entry {
    uint32_t address; // host order
    uint16_t port;
    status_server info;
    int round_trip_ms;
};

// Asks anew on the port (the old list goes); false (reported) when no socket could be had.
bool finder_ask(uint16_t port, int64_t now_ms);
// Reads the answers that came; true once, when the wait is over and the list is whole.
bool finder_poll(int64_t now_ms);
// The servers found by the last search, in the order they answered.
int finder_count();
const finder_entry* finder_get(int i);
// Forgets the list and closes the socket.
void finder_reset();
