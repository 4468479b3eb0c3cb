#pragma once

struct datagram_peer;
struct prot_buffer;
struct prot_faults;

// Seconds the client waits for the connection and the server's identity together.
constexpr int CLTGATE_IDENTITY_TIMEOUT_S = 3;
// How long a poll of the connection waits for bytes unless told otherwise.
constexpr int CLTGATE_POLL_TIMEOUT_MS = 1;

// Connects and waits for the identity (at most CLTGATE_IDENTITY_TIMEOUT_S), which it hands
// back; what came behind it waits for cltgate_next. 0, or -1 (reported) with no connection
// left open.
int cltgate_connect(const char* address, const char* port, int* pid, int* team);
// What became of the connection in the last poll.
constexpr int CLTGATE_OPEN = 0;
constexpr int CLTGATE_ENDED = 1;  // the server ended it in order
constexpr int CLTGATE_BROKEN = 2; // a reset or another error
constexpr int CLTGATE_LOST = 3;   // what was queued for the server could not be sent
// Sends what is queued and waits at most wait_ms for bytes from the server. 0, or -1 with no
// connection.
int cltgate_poll(int wait_ms = CLTGATE_POLL_TIMEOUT_MS);
// The next whole chunk of bundles the server sent, reading as the stream empties; null once
// none is left. Valid until the next call.
const prot_buffer* cltgate_next();
// CLTGATE_* of the last poll, once its chunks are taken.
int cltgate_status();
// Why the connection broke (CLTGATE_BROKEN) or was lost (CLTGATE_LOST), in the system's words.
const char* cltgate_reason();
// Tells what decoding a chunk found wrong, at the bounded rate.
void cltgate_report(const prot_faults& faults);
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
// The server's address and port of the open connection; false when there is none.
bool cltgate_server_address(datagram_peer* out);
