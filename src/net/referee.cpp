/*
 * Holds one global table of players and rockets and referees the match with it. Callers report
 * joins, leaves, accepted states and fired rockets. referee_tick advances game time, ages each
 * rocket and flies it against the world and the bodies in play; a rocket that stops blasts every
 * reachable opponent and its own shooter. Damage goes through hurt and die, which report only
 * through the sinks given to referee_start. Until that call gives a world, referee_tick,
 * referee_rocket and referee_kill do nothing.
 */
#include "net/referee.h"

#include "core/io.h"
#include "net/roster.h"

#include <array>

namespace {

struct ref_player {
    bool present;
    bool placed; // a state of it arrived
    // Set by a death or by referee_respawn_all. While it is set, the box takes no blast and stops
    // no rocket, and referee_state clears it.
    bool respawning;
    int died_ms;
    int health;
    vec3 position;
};

struct ref_rocket {
    bool used;
    int owner;
    // The shooter's team when it fired; blasts compare victims against this.
    int owner_team;
    int age_ms;
    vec3 position;
    vec3 velocity;
};

struct ref_state {
    const rules_world* world;
    referee_sinks sinks;
    int now_ms; // game time of the ticks run
    // Whether the table-full error was printed. A rocket that finds a slot clears it, so each run
    // of full tables prints one line.
    bool full_said;
    std::array<ref_player, PROT_MAX_PLAYERS> players;
    std::array<ref_rocket, REFEREE_ROCKETS> rockets;
};

// Zero-initialised, so world is null and the referee is off until referee_start.
ref_state ref{};

ref_player* player_of(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return nullptr;
    }
    ref_player* p = &ref.players[static_cast<std::size_t>(pid)];
    return p->present ? p : nullptr;
}

// A player whose box stops rockets and takes blasts.
bool in_play(const ref_player& p) {
    return p.present && p.placed && !p.respawning;
}

void die(int killer, int victim) {
    ref_player* p = player_of(victim);
    if (p == nullptr) {
        return;
    }
    // Health returns to full at death, so the health sink below reports the full value rather than
    // 0 or less.
    p->health = RULES_MAX_HEALTH;
    p->respawning = true;
    p->died_ms = ref.now_ms;
    if (ref.sinks.death != nullptr) {
        ref.sinks.death(killer, victim);
    }
    if (ref.sinks.health != nullptr) {
        ref.sinks.health(victim, p->health);
    }
}

void hurt(int owner, int victim, int damage) {
    ref_player* p = player_of(victim);
    if (p == nullptr || damage <= 0) {
        return;
    }
    // A lethal hit reaches only die. With health 30 and damage 50, health becomes -20, and neither
    // the health sink nor the hit sink hears of it.
    p->health -= damage;
    if (p->health <= 0) {
        die(owner, victim);
        return;
    }
    if (ref.sinks.health != nullptr) {
        ref.sinks.health(victim, p->health);
    }
    if (owner != victim && ref.sinks.hit != nullptr) {
        ref.sinks.hit(owner, victim);
    }
}

// The blast of r where it stopped, on every player in play: its shooter's own rocket costs it
// little, a team-mate's nothing.
void blast(const ref_rocket& r) {
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        const ref_player& p = ref.players[static_cast<std::size_t>(pid)];
        if (!in_play(p)) {
            continue;
        }
        const bool own = pid == r.owner;
        if (!own && roster_team_of(pid) == r.owner_team) {
            continue;
        }
        const rules_blast b =
            rules_blast_on(r.position, p.position, own ? RULES_SELF_DAMAGE : RULES_DAMAGE,
                           RULES_BLAST_FORCE, RULES_BLAST_RADIUS);
        if (!b.reached) {
            continue;
        }
        if (ref.sinks.push != nullptr) {
            ref.sinks.push(pid, b.push);
        }
        // The push goes out before the damage, so a lethal blast still pushes its victim.
        hurt(r.owner, pid, b.damage);
    }
}

// The players whose boxes stop rockets, in pid order.
int bodies_in_play(std::array<rules_body, PROT_MAX_PLAYERS>* out) {
    int n = 0;
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        const ref_player& p = ref.players[static_cast<std::size_t>(pid)];
        if (in_play(p)) {
            (*out)[static_cast<std::size_t>(n++)] = rules_body{pid, p.position};
        }
    }
    return n;
}

// One tick of the rocket's flight; true when it blew up.
bool fly(ref_rocket* r, const std::array<rules_body, PROT_MAX_PLAYERS>& bodies, int count) {
    // rules_rocket_fly moves the position in place; every result other than flew counts as the
    // rocket stopping.
    const rules_flight flight = rules_rocket_fly(*ref.world, &r->position, r->velocity,
                                                 bodies.data(), count, r->owner, nullptr);
    if (flight == rules_flight::flew) {
        return false;
    }
    r->used = false;
    blast(*r);
    return true;
}

} // namespace

void referee_start(const rules_world* world, const referee_sinks& sinks) {
    ref = ref_state{};
    ref.world = world;
    ref.sinks = sinks;
}

bool referee_on() {
    return ref.world != nullptr;
}

void referee_join(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return;
    }
    // Leaving first also drops any rockets that a former holder of this pid left in flight.
    referee_leave(pid);
    ref_player& p = ref.players[static_cast<std::size_t>(pid)];
    p = ref_player{};
    p.present = true;
    p.health = RULES_MAX_HEALTH;
}

void referee_leave(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return;
    }
    ref.players[static_cast<std::size_t>(pid)] = ref_player{};
    for (ref_rocket& r : ref.rockets) {
        if (r.used && r.owner == pid) {
            r.used = false;
        }
    }
}

void referee_state(int pid, vec3 position) {
    ref_player* p = player_of(pid);
    if (p == nullptr) {
        return;
    }
    if (p->respawning) {
        const bool back = vec3_distance(position, RULES_RESPAWN_POSITION) <= REFEREE_RESPAWN_NEAR;
        // A far state waits out the respawn. After a death at now_ms 5000 with a 2000 ms wait, far
        // states are ignored until now_ms passes 7000.
        if (!back && ref.now_ms - p->died_ms <= REFEREE_RESPAWN_WAIT_MS) {
            return;
        }
        p->respawning = false;
    }
    p->placed = true;
    p->position = position;
}

void referee_rocket(int pid, vec3 position, vec3 velocity) {
    if (!referee_on() || player_of(pid) == nullptr) {
        return;
    }
    for (ref_rocket& r : ref.rockets) {
        if (!r.used) {
            // A zero velocity leaves the rocket still; any other is rescaled to the rules' speed.
            // Its age starts at 0, and it first flies at the next tick.
            r = ref_rocket{true, pid, roster_team_of(pid), 0, position, vec3_zero()};
            if (vec3_len2(velocity) > 0.0f) {
                r.velocity = velocity;
                vec3_set_length(&r.velocity, RULES_ROCKET_SPEED);
            }
            ref.full_said = false;
            return;
        }
    }
    // With every slot used, the rocket is not refereed at all.
    if (!ref.full_said) {
        io_err_whole("Error: the referee's table of %d rockets is full: a rocket of %d flies "
                     "unrefereed\n",
                     REFEREE_ROCKETS, pid);
        ref.full_said = true;
    }
}

void referee_kill(int pid) {
    if (referee_on() && player_of(pid) != nullptr) {
        die(pid, pid);
    }
}

void referee_respawn_all() {
    // Rockets vanish without blasts, and no sink hears of the reset. Placed players stay out of
    // play until referee_state brings them back.
    for (ref_rocket& r : ref.rockets) {
        r.used = false;
    }
    for (ref_player& p : ref.players) {
        if (p.present) {
            p.health = RULES_MAX_HEALTH;
            p.respawning = true;
            p.died_ms = ref.now_ms;
        }
    }
}

void referee_tick(int dt_ms) {
    if (!referee_on()) {
        return;
    }
    ref.now_ms += dt_ms;
    std::array<rules_body, PROT_MAX_PLAYERS> bodies{};
    // Bodies are taken once per tick. Only a blast, which may take a victim out of play, refreshes
    // the list.
    int count = bodies_in_play(&bodies);
    for (ref_rocket& r : ref.rockets) {
        if (!r.used) {
            continue;
        }
        r.age_ms += dt_ms;
        if (r.age_ms > RULES_ROCKET_TTL_MS) {
            r.used = false;
            continue;
        }
        // A blast may kill a player: the rockets after it fly past its box.
        if (fly(&r, bodies, count)) {
            count = bodies_in_play(&bodies);
        }
    }
}

int referee_health(int pid) {
    const ref_player* p = player_of(pid);
    return p != nullptr ? p->health : 0;
}

bool referee_position(int pid, vec3* position) {
    const ref_player* p = player_of(pid);
    if (p == nullptr || !in_play(*p)) {
        return false;
    }
    *position = p->position;
    return true;
}

int referee_rockets_in_flight() {
    int n = 0;
    for (const ref_rocket& r : ref.rockets) {
        n += r.used ? 1 : 0;
    }
    return n;
}
