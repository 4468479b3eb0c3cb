#pragma once

// What a server keeps of each address that connects to it, so that strangers cannot lock it:
// new connections from one address come at a bounded rate (a token bucket), an address whose
// connection was closed for flooding waits a cool-down, the connections one address holds at
// once may be capped, the lines its connections cause are bounded per address and kind, and
// the byte budget a connection ends with passes to the next one from its address.

#include <cstdint>

// The limits, as data: the defaults are the constants below; the servers' options and tests
// change them.
struct guard_limits {
    int connect_burst;       // new connections one address may open at once
    int connects_per_second; // and then at most this many a second
    int cooldown_ms;         // how long an address closed for flooding is turned away
    int max_per_address;     // connections one address holds at once; 0: no cap
};
constexpr int GUARD_CONNECT_BURST = 30;
constexpr int GUARD_CONNECTS_PER_SECOND = 5;
constexpr int GUARD_COOLDOWN_MS = 10000;
// Off by default: a room behind one router is one address.
constexpr int GUARD_MAX_PER_ADDRESS = 0;
constexpr guard_limits GUARD_DEFAULT_LIMITS{GUARD_CONNECT_BURST, GUARD_CONNECTS_PER_SECOND,
                                            GUARD_COOLDOWN_MS, GUARD_MAX_PER_ADDRESS};

// Addresses remembered at once; the one idle longest makes room for a new one.
constexpr int GUARD_ADDRESSES = 256;
// Longest address text kept (an IPv4 address in dotted form).
constexpr int GUARD_ADDRESS_MAX = 15;

void guard_set_limits(const guard_limits& limits);
const guard_limits& guard_get_limits();
// Forgets every address (a new server).
void guard_reset();

// Verdicts on a new connection.
constexpr int GUARD_ADMITTED = 0;
constexpr int GUARD_TOO_FAST = 1; // more new connections than the address may open
constexpr int GUARD_COOLING = 2;  // the address was closed for flooding a moment ago
constexpr int GUARD_TOO_MANY = 3; // the address holds as many connections as it may
// Takes a new connection from address at now_ms (a steady clock); an admitted one counts as
// held by the address until guard_left.
int guard_admit(const char* address, int64_t now_ms);
// Why a verdict turned a connection away, for the console line.
const char* guard_refusal_text(int verdict);
// A connection of the address ended; its byte budget's state (the time, in microseconds of
// the steady clock, from which it is whole again) is kept for the next connection of the
// address within the cool-down.
void guard_left(const char* address, int64_t now_ms, int64_t budget_whole_at_us);
// The state a new connection's byte budget starts from: what the last connection of the
// address left within the cool-down, else 0 (whole).
int64_t guard_budget_of(const char* address, int64_t now_ms);
// The address's connection was closed for flooding: it is turned away for the cool-down.
void guard_flooded(const char* address, int64_t now_ms);

// The lines a stranger's connections can cause, bounded per address and kind.
constexpr int GUARD_LINE_KINDS = 32;
// Counts count lines of a kind for the address at now_ms; true when one is due, *held then
// holding the lines held back since the last (see ratelog). tag is kept with the kind for
// the line that tells the held ones (a pid, a reason).
bool guard_line(const char* address, int kind, int64_t now_ms, int64_t count, int tag,
                int64_t* held);
// Lines held back for a second or more (any, when force), each handed to tell to be told with
// a line of its own.
using guard_tell = void (*)(const char* address, int kind, int64_t held, int tag);
void guard_flush_lines(int64_t now_ms, bool force, guard_tell tell);
