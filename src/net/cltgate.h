#pragma once

struct prot_buffer;

// Seconds the client waits for the connection and the server's identity together.
constexpr int CLTGATE_IDENTITY_TIMEOUT_S = 3;
// How long a poll of the connection waits for bytes unless told otherwise.
constexpr int CLTGATE_POLL_TIMEOUT_MS = 1;

// Connects and waits for the identity (at most CLTGATE_IDENTITY_TIMEOUT_S), then applies the
// rest of that receive; 0, or -1 (reported) with no connection left open.
int cltgate_connect(const char* address, const char* port);
// Waits at most wait_ms for data from the server and applies what arrived.
void cltgate_listen(int wait_ms = CLTGATE_POLL_TIMEOUT_MS);
// Sends the first len bytes of b's data; 0, or -1 when there is no connection (or it was
// just lost, which is reported).
int cltgate_send(const prot_buffer* b, int len);
// Closes the connection, if any.
void cltgate_close();
// Ends the connection in order, if any: sends what is queued, then the end of the stream, and
// waits at most linger_ms for the server's end before closing, so that the server sees a
// departure and not a reset.
void cltgate_leave(int linger_ms);
// 1 while the connection is open.
int cltgate_is_open();
