#pragma once

#include "math/vec3.h"
#include "net/prot.h"
#include "rules/rocket.h"
#include "rules/rules.h"
#include "rules/world.h"

// The server's referee: it flies every rocket the server accepts, by the game's rules, against
// the world and every player's box at its last reported place, keeps each player's health and
// decides each death once. It sends nothing itself: what it decides goes to the sinks.

// Every rocket the fair-play checks let in: per player one every fire interval for the
// rockets' lifetime, and two at once.
constexpr int REFEREE_ROCKETS =
    PROT_MAX_PLAYERS * (RULES_ROCKET_TTL_MS / RULES_FIRE_INTERVAL_MS + 2);
// A dead player's box takes no blast until a state of it this near the respawn point arrives
// (the states it sent before it learnt of its death are still on their way), or this long has
// passed (a game that decides its own deaths may never come back there).
constexpr float REFEREE_RESPAWN_NEAR = 10.0f;
constexpr int REFEREE_RESPAWN_WAIT_MS = 2000;

struct referee_sinks {
    // The health of pid changed (it is alive: 1 to the full health).
    void (*health)(int pid, int health);
    // killer killed victim (the same pid for a death by one's own rocket or on request).
    void (*death)(int killer, int victim);
    // shooter's rocket hurt another player, who lives on (null: nobody is told).
    void (*hit)(int shooter, int victim);
    // A blast reached pid and pushes it (null: nobody is told; a game pushes its own player).
    void (*push)(int pid, vec3 push);
};

// Referees in the world from now on, which must outlive the referee's use (null: no referee,
// the server only relays). Forgets every player and rocket.
void referee_start(const rules_world* world, const referee_sinks& sinks);
bool referee_on();
// A new player: full health, no place known yet.
void referee_join(int pid);
// A player left: it and its rockets in flight are forgotten.
void referee_leave(int pid);
// The player's accepted state.
void referee_state(int pid, vec3 position);
// An accepted rocket of pid, from where it starts along its velocity (any length: it flies at
// the rules' speed); it starts flying at the next tick.
void referee_rocket(int pid, vec3 position, vec3 velocity);
// The player asked for its own death.
void referee_kill(int pid);
// A new match: every rocket goes, every player is whole and out of play until it is back at
// the respawn point (as after a death, without one).
void referee_respawn_all();
// One tick of game time: every rocket ages, flies and blows up.
void referee_tick(int dt_ms);
// The health the referee keeps for pid (0 for nobody).
int referee_health(int pid);
// Where pid stands, when it is in play (present, placed and not waiting to respawn).
bool referee_position(int pid, vec3* position);
// Rockets in flight.
int referee_rockets_in_flight();
