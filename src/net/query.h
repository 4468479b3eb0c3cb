#pragma once

#include "net/status.h"

struct datagram_peer;

// The server's answers to the status queries that reach its UDP port: a well-formed request
// from an address within its budget (and within the total) gets one datagram back, to that
// address alone; anything else gets nothing.

// Answers from now on with what fill writes (the server's name, map, limits and players);
// every other datagram that came whole goes to other (the datagram channel's).
using query_other = void (*)(const uint8_t* bytes, int len, const datagram_peer& from);
void query_start(void (*fill)(status_info* info), query_other other);
// One datagram that came to the server's port (len its whole length, bytes at most
// SRVGATE_DATAGRAM_MAX of it).
void query_take(const uint8_t* bytes, int len, const datagram_peer& from);
