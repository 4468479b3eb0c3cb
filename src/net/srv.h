#pragma once

// Starts listening on the TCP port; 0, or -1 (reported).
int srv_create(const char* port);
// Polls the sockets for up to 5 ms and applies what arrived.
void srv_listen();
