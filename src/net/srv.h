#pragma once

#include "bot/bot.h"
#include "math/vec3.h"
#include "net/fair.h"
#include "net/match.h"
#include "net/roster.h"
#include "net/srvgate.h"

#include <array>
#include <cstdint>

struct prot_buffer;
struct prot_data;
struct rules_world;

// What a server that plays (the game's -s) does with what it serves: a dedicated server
// installs none, and then only greets, checks and relays. Each may be null.
struct srv_hooks {
    // A client was given its pid and team.
    void (*joined)(int pid, int team, int socket);
    // Entry i of d is a client's bundle that passed the checks.
    void (*apply)(const prot_data* d, int i);
    // The quit notice sent for a client that left.
    void (*left)(const prot_buffer* quit_notice);
    // The name notice sent to everybody for a player who named itself.
    void (*named)(const prot_buffer* name_notice);
    // What the referee tells the server's own player or everybody (health, deaths).
    void (*told)(const prot_buffer* notice);
};

// Takes the hooks of a playing server (the roster says whether pid 0 plays).
void srv_set_hooks(const srv_hooks& hooks);
// The name of a playing server's own player (pid 0), told to everybody now and to each
// newcomer; its clients name themselves with their own bundles.
void srv_set_own_name(const char* name);
// The name the server knows a player by: the one it accepted, else "player N".
const char* srv_name_of(int pid);
// The limits of the matches a refereeing server keeps from its next srv_set_world on.
void srv_set_match_limits(const match_limits& limits);
// The name the status answers give this server: 1 to 40 printable characters, none of '\\'
// and '"'; false (nothing changed) for another. Without one a playing server goes by its
// player's name, a dedicated one by "travik server".
bool srv_set_hostname(const char* name);
// The map the status answers name (at most 20 characters are kept).
void srv_set_map_name(const char* name);
// Referees in the world from now on (null: relays only): flies the rockets it accepts, keeps
// the health and tells every death. The world must outlive the server's use of it.
void srv_set_world(const rules_world* world);
// Whether the server referees.
bool srv_referees();
// One tick of the referee's game time (TICK_MS): its rockets fly; once a second every client
// is pinged.
void srv_tick(int dt_ms);
// The last round trip timed of pid, in milliseconds (0 before any).
int srv_round_trip_ms(int pid);
// The playing server's own player (pid 0): its state, its rocket, its request to die.
void srv_own_state(vec3 position);
// The playing server's own state bundle (a whole player state), relayed to every client by its
// path: over TCP, or by the datagram channel.
void srv_relay_own_state(const uint8_t* bundle);
void srv_own_rocket(vec3 position, vec3 velocity);
void srv_own_kill();
// ---- bots ----------------------------------------------------------------------------------
// A refereeing server can run bots (net/bots.h): players of its own that take pids from the
// roster like clients, and whose bundles pass the same checks and go out the same way.
struct srv_bot_options {
    int count; // bots that join when the server starts refereeing
    int skill; // 1 to 5
    int fill;  // keeps the players at this many with bots (0: no), persons first
};
constexpr srv_bot_options SRV_DEFAULT_BOT_OPTIONS{0, BOT_DEFAULT_SKILL, 0};
// The command-line options of the bots, as both programs read them (as the match's options).
struct srv_bot_option {
    const char* name;
    int srv_bot_options::*field;
    int low;
    int high;
    int scale;
};
constexpr std::array<srv_bot_option, 3> SRV_BOT_OPTIONS = {{
    {"--bots", &srv_bot_options::count, 0, ROSTER_MAX - 1, 1},
    {"--bot-skill", &srv_bot_options::skill, BOT_MIN_SKILL, BOT_MAX_SKILL, 1},
    {"--fill", &srv_bot_options::fill, 0, ROSTER_MAX, 1},
}};
// The options the next srv_set_world acts on; seed starts the bots' random sequences.
void srv_set_bot_options(const srv_bot_options& options, uint32_t seed = 1);
// A bot of skill (0: the options' skill) joins; its pid, or -1 (said why: no map, no free
// slot).
int srv_add_bot(int skill);
// The bot that joined last leaves; its pid, or -1 when no bot plays.
int srv_remove_bot();
// Bundles of bots that the fair-play checks refused since the server was created.
int64_t srv_bot_refusals();
// Starts listening on the TCP port; 0, or -1 (reported).
int srv_create(const char* port);
// Polls the sockets for up to wait_ms and applies what arrived.
void srv_listen(int wait_ms = SRVGATE_POLL_TIMEOUT_MS);
// Gives a new connection its pid and team and tells everybody; 0, or -1 when no player slot
// is free (nothing is sent then).
int srv_send_infos(int socket);
// Tells everybody, the server included, that the player of a closed connection left.
void srv_player_quit(int socket);
// A rocket that does not start at its shooter's eye waits this long at most for the shooter's
// next state, and is judged again against it; a player holds this many at once (two may come
// together), a further far one is refused at once.
constexpr int SRV_HOLD_MS = 100;
constexpr int SRV_HELD_ROCKETS = 2;
// What a server made of a client's chunk.
struct srv_verdict {
    int32_t bundles;                        // whole bundles in the chunk, accepted or not
    int32_t incomplete;                     // the decoder's broken bundles
    bool overflowed;                        // more bundles than the decoder takes
    int32_t malformed;                      // bundles a client may not send (kind, size, fields)
    std::array<int32_t, FAIR_KINDS> unfair; // refused for fair play, by kind
    int32_t bad_names;                      // names that may not be shown
    int32_t held;                           // rockets kept for the shooter's next state
    int32_t released; // bytes of rockets held before, passed on after this chunk's state
};

// Applies the bundles of a chunk received from the player pid that a server accepts from a
// client (well formed, in its own name, within what an honest game sends at now_ms of a
// steady clock), and appends their exact bytes to relay; the number of bytes of the chunk
// that were not passed on (refused, held, not a bundle, or a name, which the server tells
// everybody itself). A far rocket is held (see SRV_HOLD_MS): a state of
// its shooter in this chunk or a later one passes it on after the state, or refuses it; a
// poll refuses those left too long. What was wrong goes to verdict (when given).
int srv_take_in(int pid, const prot_buffer* chunk, prot_buffer* relay,
                srv_verdict* verdict = nullptr, int64_t now_ms = 0);
