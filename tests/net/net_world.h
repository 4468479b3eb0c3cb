#pragma once

// Shared set-up of the network tests: the repository's assets (the remote players' model),
// a GL context for the loader, an empty prop list, and raw loopback TCP peers written here
// rather than with the game's own network code.

#include "net/wire.h"

#include <gtest/gtest.h>

#include <string>

namespace net_test {

// Drops the console lines waiting for a HUD.
void drain_console();
// Empty prop list and remote-player table, no role, pid and team unknown.
void reset_world();

// A loopback TCP socket written by the test, blocking unless said otherwise.
struct raw_peer {
    int fd = -1;
    wire::bytes got; // everything received so far
    raw_peer() = default;
    raw_peer(const raw_peer&) = delete;
    raw_peer& operator=(const raw_peer&) = delete;
    ~raw_peer();
    void close_now();
    // Closes with a reset instead of an orderly end.
    void reset_now();
};

// Connects to 127.0.0.1:port; false on failure. rcvbuf > 0 shrinks the receive buffer first.
bool raw_connect(raw_peer* p, int port, int rcvbuf = 0);
// Sends every byte (blocking).
bool raw_send(raw_peer* p, const wire::bytes& b);
// Appends whatever has arrived without waiting; false once the peer closed or reset.
bool raw_read(raw_peer* p);
// A fresh ephemeral port nobody listens on right now.
int free_port();
// A loopback port the test itself listens on while the object lives (port 0 when none could
// be had): nobody else can serve there.
struct held_port {
    int fd = -1;
    int port = 0;
    held_port();
    ~held_port();
    held_port(const held_port&) = delete;
    held_port& operator=(const held_port&) = delete;
    std::string text() const { return std::to_string(port); }
};

// Short text of bytes for failure messages.
std::string hex(const wire::bytes& b);

} // namespace net_test
