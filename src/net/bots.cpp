#include "net/bots.h"

#include "bot/bot.h"
#include "bot/nav.h"
#include "core/io.h"
#include "net/prot.h"
#include "net/referee.h"
#include "net/roster.h"
#include "rules/rules.h"

#include <array>
#include <cstring>

namespace {

// The world's solids are compared with the navigation's this often, for a map the editor
// changes under the bots.
constexpr int NAV_CHECK_MS = 1000;

struct bot_slot {
    bool used;
    uint32_t order; // of joining: the newest leaves first
    bot_brain brain;
    bots_record record;
};

struct bots_state {
    const rules_world* world;
    uint32_t seed;
    uint32_t joined;
    bool nav_built;
    int nav_checked_ms;
    std::array<bot_slot, PROT_MAX_PLAYERS> slots;
};

bots_state bots{};
// Large: kept apart from the state so that starting again does not copy it.
nav_mesh nav{};
prot_buffer chunk{};
prot_buffer part{};

bot_slot* slot_of(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return nullptr;
    }
    bot_slot* s = &bots.slots[static_cast<std::size_t>(pid)];
    return s->used ? s : nullptr;
}

void build_nav() {
    const int64_t start = tick_steady_ms();
    nav_build(*bots.world, &nav);
    bots.nav_built = true;
    io_out("bots: the map has %d places to stand (navigation built in %lld ms)\n", nav.count,
           static_cast<long long>(tick_steady_ms() - start));
}

// The navigation follows the world: built for the first bot, built again once the world's
// solids changed (a map loaded or edited).
void keep_nav(int now_ms) {
    if (!bots.nav_built) {
        build_nav();
        bots.nav_checked_ms = now_ms;
        return;
    }
    if (now_ms - bots.nav_checked_ms < NAV_CHECK_MS) {
        return;
    }
    bots.nav_checked_ms = now_ms;
    if (nav_fingerprint(*bots.world) != nav.fingerprint) {
        build_nav();
        for (bot_slot& s : bots.slots) {
            bot_forget_way(&s.brain);
        }
    }
}

// What a bot may know: every other player in play, where the referee last had it.
bot_view view_of(int self) {
    bot_view v{};
    for (int pid = 0; pid < PROT_MAX_PLAYERS && v.count < BOT_MAX_PLAYERS; ++pid) {
        vec3 position{};
        const int team = roster_team_of(pid);
        if (pid == self || team < 0 || !referee_position(pid, &position)) {
            continue;
        }
        v.players[static_cast<std::size_t>(v.count++)] = bot_player{pid, team, position};
    }
    v.health = referee_health(self);
    return v;
}

void append_part() {
    std::memcpy(chunk.data.data() + chunk.len, part.data.data(),
                static_cast<std::size_t>(part.len));
    chunk.len += part.len;
}

// One bot's tick: its command, the rocket it fires (from where it stands, before it moves, as
// a player's), its step, and its state after it.
void play(bot_slot* s, const tick_time& tick, bool may_fire) {
    bot_brain& b = s->brain;
    const player_cmd cmd = bot_think(&b, view_of(b.pid), *bots.world, nav, tick.now_ms);
    chunk.len = 0;
    if (may_fire && player_fire_due(&b.body, cmd, tick)) {
        ++s->record.fired;
        prot_head(&part, b.pid);
        prot_rocket(&part, player_rocket_start(b.body),
                    vec3_multiply_float(cmd.aim, RULES_ROCKET_SPEED), RULES_ROCKET_SPEED);
        append_part();
    }
    b.body = player_step(b.body, cmd, *bots.world, tick);
    prot_head(&part, b.pid);
    prot_player(&part, b.body.position, player_heading(cmd.yaw));
    append_part();
    // Thrown off the map, it asks for its death as a player types kill.
    if (bot_wants_death(&b, nav)) {
        b.off_map_since_ms = tick.now_ms;
        prot_head(&part, b.pid);
        prot_kill_request(&part);
        append_part();
    }
}

} // namespace

void bots_start(const rules_world* world, uint32_t seed) {
    // The same world as before keeps its navigation (a new match on the same map).
    const bool same = world != nullptr && bots.nav_built && world == bots.world &&
                      nav_fingerprint(*world) == nav.fingerprint;
    bots = bots_state{};
    bots.world = world;
    bots.seed = seed;
    bots.nav_built = same;
    if (!same) {
        nav.count = 0;
    }
}

bool bots_can_play() {
    return bots.world != nullptr;
}

bool bots_add(int pid, int team, int skill) {
    if (bots.world == nullptr || pid < 0 || pid >= PROT_MAX_PLAYERS || slot_of(pid) != nullptr) {
        return false;
    }
    // A loaded map gets its navigation now, before anyone plays (the game's own world is
    // gathered at its first tick, and gets it then).
    if (!bots.nav_built && bots.world->count > 0) {
        build_nav();
        bots.nav_checked_ms = 0;
    }
    bot_slot& s = bots.slots[static_cast<std::size_t>(pid)];
    s.used = true;
    s.order = ++bots.joined;
    // Each bot its own sequence, the same for the same seed and order of joining.
    bot_init(&s.brain, pid, team, skill, bots.seed * 2654435761U + s.order * 40503U + 1U);
    return true;
}

void bots_remove(int pid) {
    if (slot_of(pid) != nullptr) {
        bots.slots[static_cast<std::size_t>(pid)] = bot_slot{};
    }
}

bool bots_is_bot(int pid) {
    return slot_of(pid) != nullptr;
}

int bots_count() {
    int n = 0;
    for (const bot_slot& s : bots.slots) {
        n += s.used ? 1 : 0;
    }
    return n;
}

int bots_newest() {
    int newest = -1;
    uint32_t order = 0;
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        const bot_slot& s = bots.slots[static_cast<std::size_t>(pid)];
        if (s.used && s.order > order) {
            order = s.order;
            newest = pid;
        }
    }
    return newest;
}

int bots_skill_of(int pid) {
    const bot_slot* s = slot_of(pid);
    return s != nullptr ? s->brain.skill : 0;
}

void bots_killed(int pid) {
    if (bot_slot* s = slot_of(pid)) {
        bot_respawn(&s->brain);
    }
}

void bots_respawn_all() {
    for (bot_slot& s : bots.slots) {
        if (s.used) {
            bot_respawn(&s.brain);
        }
    }
}

void bots_push(int pid, vec3 push) {
    if (bot_slot* s = slot_of(pid)) {
        player_state_push(&s->brain.body, push);
    }
}

void bots_go_to(int pid, vec3 place) {
    bot_slot* s = slot_of(pid);
    if (s == nullptr || bots.world == nullptr) {
        return;
    }
    if (!bots.nav_built) {
        build_nav();
    }
    bot_go_to(&s->brain, nav, *bots.world, place);
}

const player_state* bots_body(int pid) {
    const bot_slot* s = slot_of(pid);
    return s != nullptr ? &s->brain.body : nullptr;
}

void bots_place(int pid, vec3 position, float yaw) {
    if (bot_slot* s = slot_of(pid)) {
        s->brain.body.position = position;
        s->brain.body.velocity = vec3_zero();
        s->brain.yaw = yaw;
        s->brain.stuck_check_at = position;
    }
}

bots_record bots_record_of(int pid) {
    const bot_slot* s = slot_of(pid);
    return s != nullptr ? s->record : bots_record{};
}

void bots_note_hurt(int pid) {
    if (bot_slot* s = slot_of(pid)) {
        ++s->record.hurt;
    }
}

int bots_nav_nodes() {
    return bots.nav_built ? nav.count : 0;
}

void bots_tick(const tick_time& tick, bool may_fire,
               void (*send)(int pid, const prot_buffer* chunk)) {
    if (bots.world == nullptr || bots_count() == 0) {
        return;
    }
    keep_nav(tick.now_ms);
    for (bot_slot& s : bots.slots) {
        if (s.used) {
            play(&s, tick, may_fire);
            send(s.brain.pid, &chunk);
        }
    }
}
