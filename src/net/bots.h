#pragma once

#include "core/tick.h"
#include "math/vec3.h"
#include "rules/step.h"
#include "rules/world.h"

#include <cstdint>

struct prot_buffer;

// The bots a refereeing server runs: for each, a brain (bot/bot.h) and a body that the rules'
// player step moves, in the world the referee plays in, with the navigation built from it.
// What a bot knows of the others is what the referee knows (every player's last accepted state,
// its team from the roster). Each tick a bot's bundles come out as a client's would, to be
// checked and relayed by the server like any player's; nothing here sends.

// Forgets every bot and plays in world from now on (null: no bots can play); the bots' random
// sequences start from seed. The navigation is built when the first bot joins, and again when
// the world's solids change.
void bots_start(const rules_world* world, uint32_t seed);
// Whether bots can play: there is a world.
bool bots_can_play();
// A bot takes pid (its place in the roster) in team; false when pid is out of range or taken.
bool bots_add(int pid, int team, int skill);
void bots_remove(int pid);
bool bots_is_bot(int pid);
int bots_count();
// The bot that joined last, or -1.
int bots_newest();
int bots_skill_of(int pid);
// The referee decided pid's death: a bot comes back at the respawn point.
void bots_killed(int pid);
// A new match: every bot comes back at the respawn point.
void bots_respawn_all();
// A blast pushed pid.
void bots_push(int pid, vec3 push);
// Sends a bot to a place, ahead of roaming (a fight still comes first).
void bots_go_to(int pid, vec3 place);
// The body of a bot, or null.
const player_state* bots_body(int pid);
// Places a bot's body (a test sets up a duel with it).
void bots_place(int pid, vec3 position, float yaw);
// What a bot did: rockets fired, and those that hurt an enemy (a hit or a kill).
struct bots_record {
    int fired;
    int hurt;
};
bots_record bots_record_of(int pid);
// The referee says pid's rocket hurt an enemy.
void bots_note_hurt(int pid);
// The number of places of the navigation the bots play on (0 before the first is built).
int bots_nav_nodes();
// One tick of every bot: it thinks, fires when it may (may_fire: the match runs) and is
// stepped; then its bundles (the rocket it fired, then its state) go to send.
void bots_tick(const tick_time& tick, bool may_fire,
               void (*send)(int pid, const prot_buffer* chunk));
