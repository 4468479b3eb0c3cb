#pragma once

#include <cstdint>

struct datagram_peer;
struct prot_buffer;

// Connections served at most: one per client pid, 1 to 19.
constexpr int SRVGATE_MAX_CONNECTIONS = 19;
// A poll waits this long at most unless told otherwise.
constexpr int SRVGATE_POLL_TIMEOUT_MS = 5;

// Nobody can hold a slot for nothing: a connection that sent no whole bundle this long after
// it was accepted, that sent nothing at all for this long, or whose unfinished bundle is this
// old is closed, with a line saying why. An honest game sends a state every tick.
constexpr int SRVGATE_FIRST_BUNDLE_MS = 15000;
constexpr int SRVGATE_SILENCE_MS = 15000;
constexpr int SRVGATE_UNFINISHED_MS = 5000;
struct srvgate_timeouts {
    int first_bundle_ms;
    int silence_ms;
    int unfinished_ms;
};
constexpr srvgate_timeouts SRVGATE_DEFAULT_TIMEOUTS{SRVGATE_FIRST_BUNDLE_MS, SRVGATE_SILENCE_MS,
                                                    SRVGATE_UNFINISHED_MS};
void srvgate_set_timeouts(const srvgate_timeouts& timeouts);

// What a connection may send: an honest player sends about 2.8 kB a second. A connection over
// its budget is not read until the budget refills, so that its sender's TCP window closes and a
// flood costs the server next to nothing; one over it in this many seconds in a row is closed
// for flooding.
constexpr int SRVGATE_BYTES_PER_SECOND = 16 * 1024;
constexpr int SRVGATE_BYTE_BURST = 32 * 1024;
constexpr int SRVGATE_PATIENCE_SECONDS = 5;
void srvgate_set_byte_budget(int bytes_per_second, int burst);

// Resolves the port, binds to every IPv4 address and listens; 0, or -1 (reported). It also
// binds UDP on the same port number, for the status queries (a failure there is reported and
// the game is served all the same).
int srvgate_create(const char* port);
// Every datagram that reaches the server's UDP port is handed to the sink during the poll, at
// most SRVGATE_DATAGRAM_MAX bytes of it (len tells the whole length: larger means cut).
constexpr int SRVGATE_DATAGRAM_MAX = 1472;
using srvgate_datagram_sink = void (*)(const uint8_t* bytes, int len, const datagram_peer& from);
void srvgate_set_datagram_sink(srvgate_datagram_sink sink);
// Relays a poll's accepted bundles from one connection (-1: the server's own) to every other:
// all of them to a connection whose states go over TCP, stream (the same less the states) to
// one whose states go by the datagram channel.
void srvgate_relay_split(int from_socket, const uint8_t* all, int all_len, const uint8_t* stream,
                         int stream_len);
// Whether the connection's relayed states go by the datagram channel (off for a new one).
void srvgate_set_states_by_datagram(int socket, bool on);
// Sends one datagram from the server's UDP port; false when it could not.
bool srvgate_send_datagram(const datagram_peer& to, const uint8_t* bytes, int len);
// Sends a batch of datagrams from the server's UDP port, in as few calls as it can; how many
// went.
struct datagram_out;
int srvgate_send_datagrams(const datagram_out* batch, int n);
// What a poll brought, handed to the server one by one in this order: the connections just
// accepted, then every whole chunk of bundles each connection sent, then the connections
// that ended (closed, broke, stopped reading or timed out; already closed when handed out),
// then the connections accepted while every slot was taken that a departure of this poll
// made room for (the others are turned away).
constexpr int SRVGATE_JOINED = 0;
constexpr int SRVGATE_CHUNK = 1;
constexpr int SRVGATE_LEFT = 2;
struct srvgate_event {
    int kind;
    int socket;
    const prot_buffer* chunk; // SRVGATE_CHUNK only; valid until the next call
};

// The lines a client's bytes can cause, each printed at most once a second per address and
// kind with the count of those held back.
constexpr int SRVGATE_LOG_INCOMPLETE = 0; // the decoder's "bundle incomplete"
constexpr int SRVGATE_LOG_TOO_MANY = 1;   // more bundles in a chunk than the decoder takes
// Kinds from 2 on are lines "Error: ADDRESS (player N) WHAT", WHAT given with the report:
// bundles a client may not send, and every kind of refusal of what no honest game sends.
constexpr int SRVGATE_LOG_REFUSED = 2;
constexpr int SRVGATE_LOG_KINDS = 16;

// Waits at most wait_ms for activity, accepts and notes what can be read. -1 when the poll
// failed, else 0.
int srvgate_poll(int wait_ms);
// The next event of the last poll; false once all are handed out. Relayed bytes are sent
// once the chunks are done, before the first departure.
bool srvgate_next(srvgate_event* e);
// Queues the bytes for every connection but the sender's.
void srvgate_relay(int from_socket, const uint8_t* bytes, int len);
// Turns a just accepted connection away (reported, at the bounded rate) and closes it.
void srvgate_refuse(int socket, const char* why);
// Counts count occurrences of a kind of line for the connection of player pid; printed at the
// bounded rate. what: for the kinds from SRVGATE_LOG_REFUSED on, the line's text after
// "Error: ADDRESS (player N) " (a text that lives as long as the program).
void srvgate_report(int socket, int pid, int kind, const char* what, int64_t count);
// Ends a connection that keeps sending what no honest game sends, with one line saying so;
// nothing more it sent is looked at, and its address waits a cool-down.
void srvgate_drop(int socket);
// The connection sent a whole bundle (it is no longer a stranger holding a slot).
void srvgate_note_bundle(int socket);
// The connection's player sent something the other way (a datagram of the channel): it is not
// silent, whatever its TCP connection carries.
void srvgate_note_alive(int socket);
// "new player's pid: N" for the connection, at the bounded rate of its address.
void srvgate_say_new_player(int socket, int pid);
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
