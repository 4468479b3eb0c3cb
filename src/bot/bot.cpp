#include "bot/bot.h"

#include "core/etc.h"
#include "rules/rocket.h"
#include "rules/rules.h"

#include <algorithm>
#include <cmath>

namespace {

// From the clumsiest to the sharpest: each step reacts sooner, aims closer, turns faster and
// leads a moving target more.
constexpr std::array<bot_skill, BOT_MAX_SKILL> SKILLS = {{
    {700, 10.0f, 3.0f, 0.0f},
    {550, 7.0f, 4.5f, 0.4f},
    {400, 4.5f, 6.5f, 0.8f},
    {280, 2.5f, 8.5f, 1.0f},
    {180, 1.2f, 11.0f, 1.0f},
}};

// It fires once its view is this close to where it wants to aim.
constexpr float FIRE_CONE_DEGREES = 4.0f;
// Its own blasts stay this far away (the inner zone of the blast, where it hurts most).
constexpr float OWN_BLAST_DISTANCE = RULES_BLAST_RADIUS * 2.0f / 3.0f;
// The distances it fights at: closer it backs off, farther it closes in.
constexpr float NEAR = 18.0f;
constexpr float FAR = 55.0f;
// A new aim error this often, and a new strafe direction after between these.
constexpr int ERROR_MS = 400;
constexpr int STRAFE_MIN_MS = 500;
constexpr int STRAFE_MAX_MS = 1400;
// A node counts as reached this close (horizontally), and a body this far from its route
// plans again.
constexpr float NODE_REACHED = 1.6f;
constexpr float OFF_ROUTE = 12.0f;
// It jumps up to a higher node from this close.
constexpr float JUMP_FROM = 4.5f;
// A target that moves faster than this a tick was placed (a respawn): no lead from it.
constexpr float MAX_TARGET_SPEED = 4.0f;
// Every enemy's line of sight is looked at once in this many ticks; the target's every tick.
constexpr int SIGHT_EVERY_TICKS = 4;
constexpr float PITCH_LIMIT = 89.0f;
// A bot stuck in a fight (a corner, a wall at its side) moves along a route this long.
constexpr int EVADE_MS = 2000;
constexpr float BODY_HEIGHT_ABOVE_FLOOR = 2.5f;

uint32_t next_random(bot_brain* b) {
    // xorshift32: small, quick, and the same sequence from the same seed everywhere.
    uint32_t x = b->random;
    x ^= x << 13U;
    x ^= x >> 17U;
    x ^= x << 5U;
    b->random = x;
    return x;
}

float random_unit(bot_brain* b) {
    return static_cast<float>(next_random(b) >> 8U) / 16777216.0f;
}

float random_signed(bot_brain* b) {
    return 2.0f * random_unit(b) - 1.0f;
}

int random_between(bot_brain* b, int low, int high) {
    return low + static_cast<int>(random_unit(b) * static_cast<float>(high - low + 1));
}

float wrap180(float degrees) {
    float a = std::fmod(degrees + 180.0f, 360.0f);
    if (a < 0.0f) {
        a += 360.0f;
    }
    return a - 180.0f;
}

float radians_to_degrees(float r) {
    return static_cast<float>(r * 180.0 / ETC_PI);
}

void angles_to(vec3 from, vec3 to, float* yaw, float* pitch) {
    const vec3 d = vec3_subtract(to, from);
    *yaw = radians_to_degrees(std::atan2(d.z, d.x));
    *pitch = std::clamp(radians_to_degrees(std::atan2(d.y, std::hypot(d.x, d.z))), -PITCH_LIMIT,
                        PITCH_LIMIT);
}

// Turns the view toward the wanted angles by at most the skill's rate.
void turn_toward(bot_brain* b, float yaw, float pitch) {
    const float rate = bot_skill_of(b->skill).turn_per_tick;
    const float dy = std::clamp(wrap180(yaw - b->yaw), -rate, rate);
    const float dp = std::clamp(pitch - b->pitch, -rate, rate);
    b->yaw = wrap180(b->yaw + dy);
    b->pitch = std::clamp(b->pitch + dp, -PITCH_LIMIT, PITCH_LIMIT);
}

vec3 flat(vec3 v) {
    return vec3{v.x, 0.0f, v.z};
}

// The movement keys whose direction for the view's yaw is nearest the wanted one: a bot walks
// with the keys a player has, eight directions.
vec3 keys_toward(vec3 wanted, float yaw) {
    const vec3 w = flat(wanted);
    if (vec3_len2(w) < 1e-6f) {
        return vec3_zero();
    }
    vec3 best{};
    float best_dot = -2.0f;
    for (int f = -1; f <= 1; ++f) {
        for (int s = -1; s <= 1; ++s) {
            if (f == 0 && s == 0) {
                continue;
            }
            const vec3 dir = player_wish(f > 0, s < 0, f<0, s> 0, yaw);
            const float dot = vec3_dot(vec3_normalize(dir), vec3_normalize(w));
            if (dot > best_dot) {
                best_dot = dot;
                best = dir;
            }
        }
    }
    return best;
}

bool pid_ok(int pid) {
    return pid >= 0 && pid < BOT_MAX_PLAYERS;
}

const bot_player* find_player(const bot_view& v, int pid) {
    for (int i = 0; i < v.count; ++i) {
        if (v.players[static_cast<std::size_t>(i)].pid == pid) {
            return &v.players[static_cast<std::size_t>(i)];
        }
    }
    return nullptr;
}

// Where every player moved since the last tick: the target's velocity, for the lead.
void track(bot_brain* b, const bot_view& v) {
    std::array<bool, BOT_MAX_PLAYERS> here{};
    for (int i = 0; i < v.count; ++i) {
        const bot_player& p = v.players[static_cast<std::size_t>(i)];
        if (!pid_ok(p.pid)) {
            continue;
        }
        const std::size_t k = static_cast<std::size_t>(p.pid);
        if (p.pid == b->target) {
            const vec3 moved = vec3_subtract(p.position, b->last_seen[k]);
            b->target_velocity =
                b->seen_before[k] && vec3_length(moved) <= MAX_TARGET_SPEED ? moved : vec3_zero();
        }
        b->last_seen[k] = p.position;
        b->seen_before[k] = true;
        here[k] = true;
    }
    for (std::size_t k = 0; k < here.size(); ++k) {
        b->seen_before[k] = b->seen_before[k] && here[k];
    }
}

// The nearest enemy it can see; the one it fights stays its target while it sees it, unless
// another is much nearer.
int choose_target(bot_brain* b, const bot_view& v, const rules_world& w) {
    const vec3 eye = rules_eye(b->body.position);
    int best = -1;
    float best_d = 0.0f;
    float current_d = -1.0f;
    const int tick = b->now_ms / TICK_MS;
    for (int i = 0; i < v.count; ++i) {
        const bot_player& p = v.players[static_cast<std::size_t>(i)];
        if (p.team == b->team || p.pid == b->pid) {
            continue;
        }
        // Lines of sight cost the most: the target's is looked at every tick, others' in turn.
        const bool current = p.pid == b->target;
        if (!current && (tick + p.pid) % SIGHT_EVERY_TICKS != 0) {
            continue;
        }
        if (!bot_sees(w, eye, p.position)) {
            continue;
        }
        const float d = vec3_distance(eye, p.position);
        if (current) {
            current_d = d;
        }
        if (best < 0 || d < best_d) {
            best = p.pid;
            best_d = d;
        }
    }
    if (current_d >= 0.0f && current_d <= 1.5f * best_d) {
        return b->target;
    }
    return best;
}

void forget_route(bot_brain* b) {
    b->route.count = 0;
    b->route_at = 0;
}

bool plan(bot_brain* b, const nav_mesh& nav, const rules_world& w, int goal) {
    const int from = nav_nearest(nav, w, b->body.position);
    forget_route(b);
    if (from < 0 || !nav_find(nav, from, goal, &b->route)) {
        return false;
    }
    b->route_start = from;
    b->goal = goal;
    return true;
}

// Somewhere to go when there is nobody to fight: a node it can reach, at random.
void roam(bot_brain* b, const nav_mesh& nav, const rules_world& w) {
    constexpr int TRIES = 4;
    for (int i = 0; i < TRIES && nav.count > 0; ++i) {
        const int goal = static_cast<int>(random_unit(b) * static_cast<float>(nav.count));
        if (plan(b, nav, w, std::min(goal, nav.count - 1)) && b->route.count > 0) {
            return;
        }
    }
    b->goal = -1;
}

vec3 node_at(const nav_mesh& nav, const bot_brain& b, int i) {
    return nav.nodes[static_cast<std::size_t>(b.route.nodes[static_cast<std::size_t>(i)])].position;
}

float flat_distance(vec3 a, vec3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Moves along the route past the nodes it reached, and past the next ones it can walk to in a
// straight line; false when the route is done.
bool advance_route(bot_brain* b, const nav_mesh& nav, const rules_world& w) {
    const vec3 me = b->body.position;
    while (b->route_at < b->route.count) {
        const vec3 n = node_at(nav, *b, b->route_at);
        if (flat_distance(me, n) < NODE_REACHED && std::fabs(me.y - n.y) < NAV_JUMP_UP) {
            ++b->route_at;
            continue;
        }
        break;
    }
    // Cut the grid's zig-zag: skip a node when the one after it is a walk in plain sight.
    constexpr int MAX_SKIPS = 3;
    for (int i = 0; i < MAX_SKIPS && b->route_at + 1 < b->route.count; ++i) {
        const int here = b->route.nodes[static_cast<std::size_t>(b->route_at)];
        const int next = b->route.nodes[static_cast<std::size_t>(b->route_at + 1)];
        const vec3 to = node_at(nav, *b, b->route_at + 1);
        if (nav_move_between(nav, here, next) != nav_move::walk || b->body.airborne ||
            std::fabs(to.y - me.y) > 1.0f || rules_world_segment(w, me, to).hit) {
            break;
        }
        ++b->route_at;
    }
    return b->route_at < b->route.count;
}

// Where the route leads this tick: the direction to its next node, and a jump where the link
// into it climbs.
vec3 follow_route(bot_brain* b, const nav_mesh& nav, const rules_world& w, bool* jump) {
    if (b->route_at < b->route.count &&
        flat_distance(b->body.position, node_at(nav, *b, b->route_at)) > OFF_ROUTE &&
        !b->body.airborne) {
        // Pushed off its way (a blast, a fall): plan again from here.
        if (b->goal >= 0) {
            plan(b, nav, w, b->goal);
        }
    }
    if (!advance_route(b, nav, w)) {
        b->goal = -1;
        b->goal_given = false;
        forget_route(b);
        return vec3_zero();
    }
    const vec3 next = node_at(nav, *b, b->route_at);
    const int into = b->route.nodes[static_cast<std::size_t>(b->route_at)];
    const int from = b->route_at > 0 ? b->route.nodes[static_cast<std::size_t>(b->route_at - 1)]
                                     : b->route_start;
    const bool climbs = next.y - b->body.position.y > 0.8f;
    if (climbs && !b->body.airborne && flat_distance(b->body.position, next) < JUMP_FROM &&
        (nav_move_between(nav, from, into) == nav_move::jump || b->stuck_count > 0)) {
        *jump = true;
    }
    return vec3_subtract(next, b->body.position);
}

// A body that did not move while it meant to is stuck: another way, a jump, the other side.
void check_stuck(bot_brain* b, const nav_mesh& nav, const rules_world& w, bool* jump) {
    if (b->now_ms - b->stuck_check_ms < BOT_STUCK_MS) {
        return;
    }
    const float moved = vec3_distance(b->body.position, b->stuck_check_at);
    b->stuck_check_ms = b->now_ms;
    b->stuck_check_at = b->body.position;
    if (moved >= BOT_STUCK_DISTANCE) {
        b->stuck_count = 0;
        return;
    }
    ++b->stuck_count;
    b->strafe_sign = -b->strafe_sign;
    b->evade_until_ms = b->now_ms + EVADE_MS;
    *jump = true;
    if (b->goal_given && b->goal >= 0 && b->stuck_count < 3) {
        plan(b, nav, w, b->goal);
    } else {
        b->goal_given = false;
        roam(b, nav, w);
    }
}

// Where the rocket should go to meet the target: its body low (a miss still blasts the floor
// at its feet), led by the flight time as far as the skill allows.
vec3 aim_point(const bot_brain& b, vec3 target, vec3 start) {
    const float ticks = vec3_distance(start, target) / RULES_ROCKET_SPEED;
    vec3 lead = vec3_multiply_float(b.target_velocity, ticks * bot_skill_of(b.skill).lead);
    lead.y = std::max(lead.y, -BODY_HEIGHT_ABOVE_FLOOR);
    const vec3 p = vec3_add(target, lead);
    return vec3{p.x, p.y - 1.5f, p.z};
}

// Whether a rocket along aim would blow up far enough from the bot.
bool safe_to_fire(const rules_world& w, vec3 start, vec3 aim, float target_distance) {
    if (target_distance < OWN_BLAST_DISTANCE) {
        return false;
    }
    const vec3 end = vec3_add(start, vec3_multiply_float(aim, target_distance));
    const rules_hit hit = rules_world_segment(w, start, end);
    return !hit.hit || vec3_distance(hit.point, start) >= OWN_BLAST_DISTANCE;
}

// Movement in a fight: sideways, changing sides now and then, closing in or backing off to
// its distance, and away when hurt.
vec3 fight_move(bot_brain* b, vec3 target, int health) {
    if (b->now_ms >= b->strafe_until_ms) {
        b->strafe_sign = random_unit(b) < 0.5f ? -1 : 1;
        b->strafe_until_ms = b->now_ms + random_between(b, STRAFE_MIN_MS, STRAFE_MAX_MS);
    }
    const vec3 to = flat(vec3_subtract(target, b->body.position));
    const float d = vec3_length(to);
    if (d < 1e-3f) {
        return vec3{1.0f, 0.0f, 0.0f};
    }
    const vec3 toward = vec3_divide_float(to, d);
    const vec3 side{-toward.z * static_cast<float>(b->strafe_sign), 0.0f,
                    toward.x * static_cast<float>(b->strafe_sign)};
    float approach = 0.0f;
    if (health < BOT_LOW_HEALTH || d < NEAR) {
        approach = -1.0f;
    } else if (d > FAR) {
        approach = 1.0f;
    }
    return vec3_add(side, vec3_multiply_float(toward, approach));
}

// Aims at the target and fires when the view is on it, the reaction time is past and the blast
// would not hurt the bot itself; true to fire.
bool fight_aim(bot_brain* b, const rules_world& w, vec3 target) {
    const bot_skill& s = bot_skill_of(b->skill);
    if (b->now_ms >= b->error_until_ms) {
        b->error_yaw = random_signed(b) * s.aim_error_degrees;
        b->error_pitch = random_signed(b) * s.aim_error_degrees;
        b->error_until_ms = b->now_ms + ERROR_MS;
    }
    const vec3 start = rules_rocket_start(b->body.position);
    float yaw = 0.0f;
    float pitch = 0.0f;
    angles_to(start, aim_point(*b, target, start), &yaw, &pitch);
    yaw = wrap180(yaw + b->error_yaw);
    pitch = std::clamp(pitch + b->error_pitch, -PITCH_LIMIT, PITCH_LIMIT);
    turn_toward(b, yaw, pitch);
    const bool on_aim = std::fabs(wrap180(b->yaw - yaw)) < FIRE_CONE_DEGREES &&
                        std::fabs(b->pitch - pitch) < FIRE_CONE_DEGREES;
    const bool reacted = b->now_ms - b->target_seen_ms >= s.reaction_ms;
    return on_aim && reacted &&
           safe_to_fire(w, start, rules_view_direction(b->yaw, b->pitch),
                        vec3_distance(start, target));
}

} // namespace

const bot_skill& bot_skill_of(int skill) {
    return SKILLS[static_cast<std::size_t>(std::clamp(skill, BOT_MIN_SKILL, BOT_MAX_SKILL) - 1)];
}

bool bot_sees(const rules_world& w, vec3 eye, vec3 position) {
    return !rules_world_segment(w, eye, position).hit;
}

void bot_init(bot_brain* b, int pid, int team, int skill, uint32_t seed) {
    *b = bot_brain{};
    b->pid = pid;
    b->team = team;
    b->skill = std::clamp(skill, BOT_MIN_SKILL, BOT_MAX_SKILL);
    // xorshift never leaves 0: a seed of 0 starts elsewhere.
    b->random = seed != 0 ? seed : 0x9E3779B9U;
    b->strafe_sign = 1;
    // A new player may fire at once.
    b->body = player_spawn_state();
    bot_respawn(b);
}

void bot_respawn(bot_brain* b) {
    // The fire interval runs on through a death, as a player's does.
    const int last_fire = b->body.last_fire_ms;
    b->body = player_spawn_state();
    b->body.position = RULES_RESPAWN_POSITION;
    b->body.last_fire_ms = last_fire;
    b->yaw = random_signed(b) * 180.0f;
    b->pitch = 0.0f;
    b->target = -1;
    b->seen_before.fill(false);
    bot_forget_way(b);
    b->stuck_check_ms = b->now_ms;
    b->stuck_check_at = b->body.position;
    b->stuck_count = 0;
    b->evade_until_ms = 0;
    b->off_map_since_ms = -1;
}

void bot_forget_way(bot_brain* b) {
    b->goal = -1;
    b->goal_given = false;
    forget_route(b);
}

bool bot_wants_death(bot_brain* b, const nav_mesh& nav) {
    if (!nav_off_map(nav, b->body.position)) {
        b->off_map_since_ms = -1;
        return false;
    }
    if (b->off_map_since_ms < 0) {
        b->off_map_since_ms = b->now_ms;
    }
    return b->now_ms - b->off_map_since_ms >= BOT_OFF_MAP_MS;
}

void bot_go_to(bot_brain* b, const nav_mesh& nav, const rules_world& w, vec3 place) {
    const int goal = nav_nearest(nav, w, place);
    if (goal >= 0 && plan(b, nav, w, goal)) {
        b->goal_given = true;
    }
}

player_cmd bot_think(bot_brain* b, const bot_view& view, const rules_world& w, const nav_mesh& nav,
                     int now_ms) {
    b->now_ms = now_ms;
    player_cmd cmd{};
    bool jump = false;
    check_stuck(b, nav, w, &jump);
    const int target = choose_target(b, view, w);
    if (target != b->target) {
        b->target = target;
        b->target_seen_ms = now_ms;
        b->error_until_ms = now_ms;
    }
    track(b, view);
    const bot_player* enemy = b->target >= 0 ? find_player(view, b->target) : nullptr;
    vec3 wanted{};
    if (enemy != nullptr) {
        if (now_ms < b->evade_until_ms) {
            if (b->goal < 0 && !b->body.airborne) {
                roam(b, nav, w);
            }
            wanted = follow_route(b, nav, w, &jump);
        } else {
            wanted = fight_move(b, enemy->position, view.health);
        }
        cmd.fire = fight_aim(b, w, enemy->position);
    } else {
        if (b->goal < 0 && !b->body.airborne) {
            roam(b, nav, w);
        }
        wanted = follow_route(b, nav, w, &jump);
        if (vec3_len2(flat(wanted)) > 1e-6f) {
            float yaw = 0.0f;
            float pitch = 0.0f;
            angles_to(b->body.position, vec3_add(b->body.position, flat(wanted)), &yaw, &pitch);
            turn_toward(b, yaw, 0.0f);
        }
    }
    // A held jump key jumps once: it is let go for a tick between two jumps.
    cmd.jump = jump && !b->jump_was_held;
    b->jump_was_held = cmd.jump;
    cmd.yaw = b->yaw;
    cmd.aim = rules_view_direction(b->yaw, b->pitch);
    cmd.wishdir = keys_toward(wanted, b->yaw);
    return cmd;
}
