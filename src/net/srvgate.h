#pragma once

#include <cstdint>

struct prot_buffer;

// Connections served at most: one per client pid, 1 to 19.
constexpr int SRVGATE_MAX_CONNECTIONS = 19;
// A poll waits this long at most unless told otherwise.
constexpr int SRVGATE_POLL_TIMEOUT_MS = 5;

// Resolves the port, binds to every IPv4 address and listens; 0, or -1 (reported).
int srvgate_create(const char* port);
// Waits at most wait_ms for activity, accepts, receives, relays what each read brings at once,
// and ends the connections that closed, broke or stopped reading. -1 when the poll failed,
// else 0.
int srvgate_listen(int wait_ms = SRVGATE_POLL_TIMEOUT_MS);
// Queues the bytes for every connection.
void srvgate_send_all(const uint8_t* bytes, int len);
// Queues the first len bytes of b's data for that connection.
void srvgate_send(int socket, const prot_buffer* b, int len);
// The TCP port listened on (useful when the port given was "0"), or -1.
int srvgate_port();
// Closes the listener and every connection without notices.
void srvgate_close();
// How long an orderly end waits for the peers to end their side.
constexpr int SRVGATE_LINGER_MS = 300;
// Sends what is queued, ends every connection in order (its peer reads the end of the
// stream; see wcompat_leave_all) and closes the listener; the number of connections ended.
int srvgate_shutdown(int linger_ms = SRVGATE_LINGER_MS);
