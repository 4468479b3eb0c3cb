/*
 * Keeps one match in a file-level state: a row per pid, the teams' scores, the limits and the
 * sinks. match_start replaces all of it. match_death updates the rows and the killer's team score,
 * and may end the match at the frag limit. match_tick advances elapsed_ms, which counts the match
 * while playing and the pause while paused and is reset to 0 at each switch; it ends the match at
 * the time limit and begins the next after MATCH_PAUSE_MS. Changes leave only through the sink
 * pointers, and a null sink is skipped.
 */
#include "net/match.h"

#include <algorithm>

namespace {

struct match_state {
    match_limits limits;
    match_sinks sinks;
    std::array<match_row, PROT_MAX_PLAYERS> rows;
    std::array<int32_t, PROT_TEAMS> scores;
    int elapsed_ms; // of the match, or of the pause
    bool paused;
};

match_state state{MATCH_DEFAULT_LIMITS, {}, {}, {}, 0, false};
// Returned for pids out of range or absent: present is false and both counts are 0.
const match_row NO_ROW{};

match_row* row_of(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return nullptr;
    }
    match_row* r = &state.rows[static_cast<std::size_t>(pid)];
    return r->present ? r : nullptr;
}

void tell_row(int pid) {
    if (state.sinks.row != nullptr) {
        state.sinks.row(pid, state.rows[static_cast<std::size_t>(pid)]);
    }
}

int winner() {
    // Only teams 0 and 1 are compared; equal scores are a draw.
    if (state.scores[0] == state.scores[1]) {
        return MATCH_DRAW;
    }
    return state.scores[0] > state.scores[1] ? 0 : 1;
}

void end_match() {
    state.paused = true;
    // Reset here so the pause counts from 0.
    state.elapsed_ms = 0;
    if (state.sinks.over != nullptr) {
        state.sinks.over(winner(), state.scores);
    }
}

void begin_match() {
    state.paused = false;
    state.elapsed_ms = 0;
    state.scores.fill(0);
    // Counts go to 0 but present is kept, so players stay in the new match.
    for (match_row& r : state.rows) {
        r.frags = 0;
        r.deaths = 0;
    }
    if (state.sinks.begun != nullptr) {
        state.sinks.begun();
    }
}

int32_t bounded(int64_t value, int32_t low) {
    // The sum is made in int64, so adding 1 to any int32 cannot overflow; for example, frags of
    // -9999 minus 1 gives -10000, which is clamped to -9999.
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, MATCH_MAX_COUNT));
}

} // namespace

void match_start(const match_limits& limits, const match_sinks& sinks) {
    state = match_state{limits, sinks, {}, {}, 0, false};
}

const match_limits& match_get_limits() {
    return state.limits;
}

void match_join(int pid) {
    if (pid >= 0 && pid < PROT_MAX_PLAYERS) {
        state.rows[static_cast<std::size_t>(pid)] = match_row{true, 0, 0};
    }
}

void match_leave(int pid) {
    if (pid >= 0 && pid < PROT_MAX_PLAYERS) {
        state.rows[static_cast<std::size_t>(pid)] = match_row{};
    }
}

void match_death(int killer, int killer_team, int victim) {
    match_row* v = row_of(victim);
    // Deaths during the pause, or of a pid with no row, change nothing.
    if (state.paused || v == nullptr) {
        return;
    }
    v->deaths = bounded(int64_t{v->deaths} + 1, 0);
    // A killer equal to the victim, or one with no row, takes the suicide path.
    match_row* k = killer != victim ? row_of(killer) : nullptr;
    if (k == nullptr) {
        // By one's own rocket, on request, or by a player who left: nobody gains.
        v->frags = bounded(int64_t{v->frags} - 1, MATCH_MIN_FRAGS);
        tell_row(victim);
        return;
    }
    k->frags = bounded(int64_t{k->frags} + 1, MATCH_MIN_FRAGS);
    tell_row(victim);
    tell_row(killer);
    // A killer's team out of range still earns the frag but adds no team score and cannot reach
    // the frag limit.
    if (killer_team < 0 || killer_team >= PROT_TEAMS) {
        return;
    }
    int32_t& score = state.scores[static_cast<std::size_t>(killer_team)];
    score = bounded(int64_t{score} + 1, 0);
    if (state.limits.frag_limit > 0 && score >= state.limits.frag_limit) {
        end_match();
    }
}

void match_tick(int dt_ms) {
    // A negative dt is treated as 0.
    state.elapsed_ms += std::max(dt_ms, 0);
    if (state.paused) {
        if (state.elapsed_ms >= MATCH_PAUSE_MS) {
            // The call that ends the pause does not also check the time limit.
            begin_match();
        }
        return;
    }
    if (state.limits.time_limit_ms > 0 && state.elapsed_ms >= state.limits.time_limit_ms) {
        end_match();
    }
}

bool match_paused() {
    return state.paused;
}

const match_row& match_row_of(int pid) {
    const match_row* r = row_of(pid);
    return r != nullptr ? *r : NO_ROW;
}

const std::array<int32_t, PROT_TEAMS>& match_scores() {
    return state.scores;
}

int match_ms_left() {
    if (state.paused) {
        return std::max(MATCH_PAUSE_MS - state.elapsed_ms, 0);
    }
    if (state.limits.time_limit_ms <= 0) {
        // With no time limit, -1 is returned while playing.
        return -1;
    }
    return std::max(state.limits.time_limit_ms - state.elapsed_ms, 0);
}
