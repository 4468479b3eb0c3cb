#pragma once

#include "core/io.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "net/board.h"
#include "net/cltgate.h"

struct proj;
struct prot_buffer;
struct prot_data;
struct prot_faults;

constexpr int CLT_NAME_MAX = IO_NAME_MAX;
// Longest address or port text kept for reconnecting.
constexpr int CLT_ADDRESS_MAX = 15;

// Where the player-level bundles go: nowhere, to the server, or to every client.
constexpr int CLT_ROLE_NONE = 0;
constexpr int CLT_ROLE_CLIENT = 1;
constexpr int CLT_ROLE_SERVER = 2;

int clt_initialise();
// The game's server on the TCP port: it plays as pid 0 in team 0 and applies what it serves
// to its own world; 0, or -1 (reported).
int clt_serve(const char* port);
void clt_set_role(int role);
// Connects to the server, and names a player who chose no name after its pid; 0 whatever the
// outcome (failures are reported).
int clt_connect(const char* address, const char* port);
// Client only: closes the connection, forgets every remote player and connects again;
// 0, or -1 (reported) outside client mode.
int clt_reconnect();
// Client only: leaves the server in order, forgets every remote player and joins the one at
// address and port; 0, or -1 (reported) outside client mode.
int clt_join(const char* address, const char* port);
// How long a leaving client waits for the server to end its side of the connection.
constexpr int CLT_LINGER_MS = 300;
// Ends the game's connections in order, as the game quits: a client's to its server, a
// server's to all its clients. The other side sees a departure, not a reset.
void clt_leave();
void clt_out_player(vec3 position, quat rotation);
// Sends the state when this connection has not told the place yet: no state went out since it
// was made, or the player was placed elsewhere (a respawn) since the last one. The servers
// judge a rocket by its shooter's last state, so the game tells its place before it fires.
void clt_out_player_placed(vec3 position, quat rotation);
void clt_out_rocket(const proj* p);
// Whether a server keeps the health (it said so, or this game is that server): the game then
// applies no damage itself and dies when the server says.
bool clt_refereed();
// Asks the refereeing server for the local player's death; false when no server referees
// (the game then applies the death itself).
bool clt_request_death();
void clt_send_message(const char* text);
// Called for every chat line that arrives from another player (null: nobody).
void clt_set_chat_observer(void (*observer)());
// Called when the server says the local player's rocket hurt another player (kill: it died of
// it); null: nobody.
void clt_set_hit_observer(void (*observer)(bool kill));
// Between the end of a match and the start of the next: the game fires nothing.
bool clt_match_paused();
// The scoreboard's lines for the players in play now; the number written.
int clt_compose_board(int64_t now_ms, board_lines* out);
// Decodes a received chunk and applies every entry; the number of entries.
// What the decoding found wrong goes to faults (when given).
int clt_take_in(const prot_buffer* b, prot_faults* faults = nullptr);
// Applies entry i of d; entries naming a pid or team that cannot exist are ignored.
void clt_apply(const prot_data* d, int i);
// Polls the connection for up to wait_ms and applies what arrived.
int clt_listen(int wait_ms = CLTGATE_POLL_TIMEOUT_MS);
void clt_set_pid(int pid);
int clt_get_pid();
void clt_set_team(int team);
int clt_get_team();
// The player's chosen name (at most 20 characters are kept): every connection keeps it.
void clt_set_name(const char* name);
// No chosen name: after each connection the player is "player N" with its pid ("player"
// while no connection was made).
void clt_forget_name();
const char* clt_get_name();
// The name the server told for a player, else "player N" (valid until the next call for the
// same pid).
const char* clt_name_of(int pid);
