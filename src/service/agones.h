#pragma once

// The dedicated server's client of the Agones SDK sidecar, over the sidecar's REST interface on
// http://127.0.0.1:PORT (the address, not "localhost", so that no name is looked up and no IPv6
// attempt comes first). PORT comes from AGONES_SDK_HTTP_PORT; without it the module is off and
// sends nothing.
//
// Made for a single-threaded, poll-driven loop: agones_start once the game's socket listens,
// agones_tick from the loop's timer, agones_shutdown when SIGTERM has been seen (from the loop,
// not from the signal handler). Each request blocks the caller for at most
// AGONES_REQUEST_TIMEOUT_MS, and agones_tick makes at most one request a call.
//
// What it prints goes to the log sink, one line a call without a trailing newline: a line when
// ready is acknowledged, one when ready is given up, one for each streak of failed health pings
// (and one when they answer again), one for the shutdown. Health pings that answer print nothing.

// Times in milliseconds.
constexpr int AGONES_REQUEST_TIMEOUT_MS = 1000;
// Ready is sent again this often until acknowledged, for at most AGONES_READY_GIVE_UP_MS after
// the first try: the sidecar may start after the game.
constexpr int AGONES_READY_RETRY_MS = 1000;
constexpr int AGONES_READY_GIVE_UP_MS = 30000;
// Health pings once ready is acknowledged; the GameServer's health check period must be longer.
constexpr int AGONES_HEALTH_INTERVAL_MS = 5000;

// Where the module's lines go; null restores the default, standard error.
using agones_log_sink = void (*)(const char* line);
void agones_set_log(agones_log_sink sink);

// Takes the value of AGONES_SDK_HTTP_PORT (null when unset) and resets the module. A value that is
// not a port number 1-65535 in digits prints an "Error: ..." line and leaves the module off.
// Sends nothing; true when the module is on.
bool agones_start(const char* env_value);
// Sends what is due at now_ms (any millisecond clock; it may wrap): the first call sends ready,
// then ready retries, then health pings. Nothing while off, after ready was given up or after
// agones_shutdown.
void agones_tick(int now_ms);
// Sends shutdown once (when the module is on) and turns the module off.
void agones_shutdown();
// Whether the sidecar has acknowledged ready.
bool agones_ready_sent();
