#pragma once

#include <cstdint>

// UDP datagrams over IPv4: the server's status socket on its game port, and the game's own
// socket that asks servers for their status.

struct datagram_peer {
    uint32_t address; // host order
    uint16_t port;    // host order
};

// A non-blocking UDP socket bound to port (0: any) on every IPv4 address, allowed to send to
// a broadcast address when asked; the socket, or -1 with errno telling why.
int datagram_open(int port, bool broadcast = false);
// One waiting datagram: its first cap bytes into buf; its whole length (longer than cap when
// it was cut), or -1 when none waits.
int datagram_read(int fd, uint8_t* buf, int cap, datagram_peer* from);
// One datagram of a batch read: its first bytes in buf (room for cap), its length (more than
// cap when it was cut) and who sent it.
struct datagram_in {
    uint8_t* buf;
    int cap;
    int len;
    datagram_peer from;
};
// Reads up to n waiting datagrams in as few system calls as it can; how many it read (0: none
// waits).
int datagram_read_batch(int fd, datagram_in* batch, int n);
// Sends one datagram; false when the system would not take it.
bool datagram_send(int fd, const datagram_peer& to, const uint8_t* bytes, int len);
// One datagram of a batch: where it goes and its bytes.
struct datagram_out {
    datagram_peer to;
    const uint8_t* bytes;
    int len;
};
// Sends n datagrams with as few system calls as the system allows (one, where it takes them
// all); a datagram the system refuses is passed over. How many it took.
int datagram_send_batch(int fd, const datagram_out* batch, int n);
// The port the socket is bound to (host order), or -1.
int datagram_port(int fd);
