/*
 * Judges what each client sends the server, per pid, in one table of player records. fair_check
 * sorts an entry by kind. Player states, chat, names, kill requests and pongs are each held to
 * their own pace budget. A rocket must start near the eye of a place its shooter recently stood
 * and keep the fire interval, while kinds only a server sends are refused. Accepted states update
 * the last position and a ring of recent ones that the rocket check reads, and fair_note_refusal
 * tracks how long a player keeps being refused.
 */
#include "net/fair.h"

#include "core/pace.h"
#include "core/ratelog.h"

#include "math/vec3.h"

#include <algorithm>
#include <array>

namespace {

// Where the player stood, and when the server took that state.
struct placed {
    vec3 position;
    int64_t at_ms;
};

// has_state stays false until a state is accepted, and until then every rocket is refused as far.
struct fair_player {
    bool has_state;
    vec3 position;                                   // of the last accepted state
    std::array<placed, FAIR_HISTORY_STATES> history; // the states taken last, a ring
    // history_next is the slot written next. history_count, capped at FAIR_HISTORY_STATES, tells
    // how many slots hold states; filling starts at slot 0, so these are always the first slots.
    int history_next;
    int history_count;
    pace rockets;
    pace states;
    pace chat;
    pace names;
    pace kills;
    pace pongs;
    streak refused; // seconds in a row with refusals
};

std::array<fair_player, PROT_MAX_PLAYERS> players{};
// Only the state pace reads these rules, and fair_set_rules replaces them for every player at
// once.
fair_rules rules = FAIR_DEFAULT_RULES;

// An out-of-range pid gets null: fair_check then accepts, fair_reset does nothing and
// fair_note_refusal answers false.
fair_player* player_of(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return nullptr;
    }
    return &players[static_cast<std::size_t>(pid)];
}

// Example with a ring of 4: the fifth state overwrites slot 0, history_next moves to 1 and
// history_count stays 4.
void remember(fair_player* p, vec3 position, int64_t now_ms) {
    p->history[static_cast<std::size_t>(p->history_next)] = placed{position, now_ms};
    p->history_next = (p->history_next + 1) % FAIR_HISTORY_STATES;
    p->history_count = std::min(p->history_count + 1, FAIR_HISTORY_STATES);
}

// A start passes when it lies within FAIR_MAX_STEP of the start rules_rocket_start gives for those
// feet.
bool starts_at_eye(vec3 start, vec3 feet) {
    return vec3_distance(start, rules_rocket_start(feet)) <= FAIR_MAX_STEP;
}

// From the eye of the last state, or of one taken within the history's time.
bool starts_where_it_stood(const fair_player& p, vec3 start, int64_t now_ms) {
    if (!p.has_state) {
        return false;
    }
    if (starts_at_eye(start, p.position)) {
        return true;
    }
    // Slot order does not matter here: any remembered state younger than FAIR_HISTORY_MS whose eye
    // matches is enough, which covers a shooter whose later states moved on.
    for (int i = 0; i < p.history_count; ++i) {
        const placed& h = p.history[static_cast<std::size_t>(i)];
        if (now_ms - h.at_ms <= FAIR_HISTORY_MS && starts_at_eye(start, h.position)) {
            return true;
        }
    }
    return false;
}

int check_rocket(fair_player* p, const prot_entry& e, int64_t now_ms) {
    // Place is checked first, so a far rocket spends none of the fire-rate budget.
    if (!starts_where_it_stood(*p, e.position, now_ms)) {
        return FAIR_FAR_ROCKET;
    }
    if (!pace_take(&p->rockets, now_ms, RULES_FIRE_INTERVAL_MS, FAIR_LATE_MS)) {
        return FAIR_ROCKET_RATE;
    }
    return FAIR_ACCEPTED;
}

} // namespace

void fair_set_rules(const fair_rules& new_rules) {
    rules = new_rules;
}

void fair_reset(int pid) {
    fair_player* p = player_of(pid);
    if (p != nullptr) {
        *p = fair_player{};
    }
}

int fair_check(int pid, const prot_entry& e, int64_t now_ms) {
    fair_player* p = player_of(pid);
    if (p == nullptr) {
        return FAIR_ACCEPTED;
    }
    switch (e.kind) {
    case PROT_ROCKET:
        return check_rocket(p, e, now_ms);
    case PROT_PLAYER:
        // The burst allowance is passed as interval times burst, widened to 64 bits first so the
        // product cannot overflow an int.
        if (!pace_take(&p->states, now_ms, rules.state_interval_ms,
                       static_cast<int64_t>(rules.state_interval_ms) * rules.state_burst)) {
            return FAIR_STATE_BUDGET;
        }
        // Only a state within budget moves the position and enters the history, so rockets are
        // judged against accepted states alone.
        p->position = e.position;
        p->has_state = true;
        remember(p, e.position, now_ms);
        return FAIR_ACCEPTED;
    case PROT_MESSAGE:
        if (!pace_take(&p->chat, now_ms, FAIR_CHAT_INTERVAL_MS,
                       FAIR_CHAT_INTERVAL_MS * FAIR_CHAT_BURST)) {
            return FAIR_CHAT_BUDGET;
        }
        return FAIR_ACCEPTED;
    case PROT_NAME:
        if (!pace_take(&p->names, now_ms, FAIR_NAME_INTERVAL_MS,
                       FAIR_NAME_INTERVAL_MS * FAIR_NAME_BURST)) {
            return FAIR_NAME_BUDGET;
        }
        return FAIR_ACCEPTED;
    case PROT_KILL_REQUEST:
        if (!pace_take(&p->kills, now_ms, FAIR_KILL_INTERVAL_MS,
                       FAIR_KILL_INTERVAL_MS * FAIR_KILL_BURST)) {
            return FAIR_KILL_BUDGET;
        }
        return FAIR_ACCEPTED;
    case PROT_PONG:
        if (!pace_take(&p->pongs, now_ms, FAIR_PONG_INTERVAL_MS,
                       FAIR_PONG_INTERVAL_MS * FAIR_PONG_BURST)) {
            return FAIR_PONG_BUDGET;
        }
        return FAIR_ACCEPTED;
    case PROT_IDENTITY:
    case PROT_CLT_INFO:
    case PROT_QUIT_NOTICE:
    case PROT_PLAYER_NAME:
    case PROT_REFEREE:
    case PROT_HEALTH:
    case PROT_DEATH:
    case PROT_SCORE:
    case PROT_MATCH_STATE:
    case PROT_MATCH_OVER:
    case PROT_MATCH_BEGUN:
    case PROT_PING:
    case PROT_HIT:
    case PROT_UDP_OFFER:
        return FAIR_SERVERS_ONLY;
    case PROT_UDP_DECLINE:
        // Once a connection at most; the byte budget bounds a peer that repeats it.
        return FAIR_ACCEPTED;
    }
    // A word that is no kind: nothing a game sends.
    return FAIR_SERVERS_ONLY;
}

// True once streak_note counts refusals for FAIR_PATIENCE_SECONDS seconds in a row; a bad pid is
// never reported.
bool fair_note_refusal(int pid, int64_t now_ms) {
    fair_player* p = player_of(pid);
    return p != nullptr && streak_note(&p->refused, now_ms) >= FAIR_PATIENCE_SECONDS;
}
