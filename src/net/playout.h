#pragma once

#include "core/tick.h"
#include "math/quat.h"
#include "math/vec3.h"

#include <array>
#include <cstdint>

// A remote player's states as they arrive, played out a short delay behind so that its figure
// moves smoothly over a link that delays, bunches and resends. Each state gets a stamp on a
// playout timeline: its arrival, or one tick after the state before when it came bunched with
// it (the sender sends one a tick). The figure is drawn at now minus the delay, between the two
// states around that moment; past the newest state it holds still rather than guess.

constexpr int PLAYOUT_STATES = 32;
// The delay covers the jitter seen on the player's states, within these bounds.
constexpr int PLAYOUT_MIN_DELAY_MS = 2 * TICK_MS;
constexpr int PLAYOUT_MAX_DELAY_MS = 100;
// A timeline behind the arrivals takes this much less than a tick between two states: it
// catches up 250 ms a second, the figure running a third faster meanwhile.
constexpr int PLAYOUT_CATCH_UP_MS = 4;
// A state that would stand this far behind its arrival restarts the timeline at its arrival
// (the sender stalled and caught up, or the stamps drifted).
constexpr int PLAYOUT_RESYNC_MS = 250;

struct playout_state {
    vec3 position;
    quat rotation;
    int64_t stamp_ms;
};

struct playout {
    std::array<playout_state, PLAYOUT_STATES> states; // a ring, oldest first from `oldest`
    int count;
    int oldest;
    int64_t last_arrival_ms;
    float jitter_ms; // the largest lateness seen lately, fading
};

void playout_clear(playout* p);
// A state received at arrival_ms (a steady clock).
void playout_push(playout* p, vec3 position, quat rotation, int64_t arrival_ms);
// How far behind the newest arrivals the figure is drawn.
int playout_delay_ms(const playout* p);
// Where the figure stands at now_ms; false while no state has come.
bool playout_sample(const playout* p, int64_t now_ms, vec3* position, quat* rotation);
