#pragma once

#include "bot/nav.h"
#include "math/vec3.h"
#include "rules/step.h"
#include "rules/world.h"

#include <array>
#include <cstdint>

// A bot's brain: each tick it turns what a player in its place could know into the command a
// player would give (movement keys, jump, fire, the view's angles). It never moves the body
// itself: whoever runs it steps the body with the rules' player step, as any player's.
//
// What a bot knows: its own body and health, the map, and where every player in play stands
// (as every game knows from the states it receives). What it may act on: an enemy is a target
// only while the segment from its eye to that enemy crosses no wall. It turns its view at a
// bounded rate, fires only after a reaction time, aims with an error, and leads a moving target
// by the rocket's flight time; all of these depend on its skill.

constexpr int BOT_MIN_SKILL = 1;
constexpr int BOT_MAX_SKILL = 5;
constexpr int BOT_DEFAULT_SKILL = 3;
// The players a bot can know of.
constexpr int BOT_MAX_PLAYERS = 20;
// Below this health a bot backs away from its target.
constexpr int BOT_LOW_HEALTH = 35;
// A bot whose body moved less than this in a second while it wanted to move is stuck, and
// picks another way.
constexpr float BOT_STUCK_DISTANCE = 1.5f;
constexpr int BOT_STUCK_MS = 1000;

// What skill changes.
struct bot_skill {
    int reaction_ms;         // from first seeing a target to the first rocket at it
    float aim_error_degrees; // the largest error of the aim, in each angle
    float turn_per_tick;     // degrees the view turns at most in a tick
    float lead;              // share of a moving target's flight-time lead it aims with
};
const bot_skill& bot_skill_of(int skill);

// A player as the bot knows it.
struct bot_player {
    int pid;
    int team;
    vec3 position;
};

// What the bot may know this tick: the players in play (itself left out) and its health.
struct bot_view {
    std::array<bot_player, BOT_MAX_PLAYERS> players;
    int count;
    int health;
};

struct bot_brain {
    int pid;
    int team;
    int skill;
    uint32_t random; // the bot's own random sequence, from its seed
    player_state body;
    float yaw;   // degrees, as a player's view
    float pitch; // degrees, positive up
    bool jump_was_held;
    // The target: whom it fights, since when it sees it, how it moved, the aim's error.
    int target; // pid, -1: none
    int target_seen_ms;
    std::array<vec3, BOT_MAX_PLAYERS> last_seen; // where each player stood last tick
    std::array<bool, BOT_MAX_PLAYERS> seen_before;
    vec3 target_velocity; // per tick
    float error_yaw;
    float error_pitch;
    int error_until_ms;
    int strafe_sign;
    int strafe_until_ms;
    // Where it goes: a route of the navigation to a goal node.
    nav_route route;
    int route_start; // the node the route leaves from
    int route_at;
    int goal;             // node, -1: none
    bool goal_given;      // the goal is an order (bot_go_to), kept until reached
    int stuck_check_ms;   // when the last progress check was made
    vec3 stuck_check_at;  // where the body was then
    int stuck_count;      // checks in a row it made no progress
    int evade_until_ms;   // after being stuck in a fight it moves along a route a while
    int off_map_since_ms; // when it found itself off the map (-1: on it)
    int now_ms;
};

// A bot of pid in team, its random sequence started from seed; its body spawns at the rules'
// respawn point.
void bot_init(bot_brain* b, int pid, int team, int skill, uint32_t seed);
// The body starts again at the rules' respawn point; the brain forgets its target and way.
void bot_respawn(bot_brain* b);
// The map changed under the bot: it forgets its route and goal (the nodes are others now).
void bot_forget_way(bot_brain* b);
// Sends the bot to a place (the nearest node to it), ahead of everything but a fight.
void bot_go_to(bot_brain* b, const nav_mesh& nav, const rules_world& w, vec3 place);
// A bot off the map this long asks for its own death, as a player would.
constexpr int BOT_OFF_MAP_MS = 2000;
// Whether the bot wants to die and come back (it has been off the map for BOT_OFF_MAP_MS).
bool bot_wants_death(bot_brain* b, const nav_mesh& nav);
// The command of this tick; now_ms is the game time at its end.
player_cmd bot_think(bot_brain* b, const bot_view& view, const rules_world& w, const nav_mesh& nav,
                     int now_ms);
// Whether a body at eye height eye sees a player at position (nothing of the world between).
bool bot_sees(const rules_world& w, vec3 eye, vec3 position);
