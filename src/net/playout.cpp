#include "net/playout.h"

#include <algorithm>
#include <cmath>

namespace {

// How fast the remembered lateness fades, per state received: it halves in about 35 states
// (half a second), so a calm link brings the delay back down.
constexpr float JITTER_FADE = 0.98f;

const playout_state& at(const playout* p, int i) {
    return p->states[static_cast<std::size_t>((p->oldest + i) % PLAYOUT_STATES)];
}

quat blend(quat a, quat b, float t) {
    // The shorter way round, then normalised: close enough to a slerp for a tick's turn.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float s = dot < 0.0f ? -1.0f : 1.0f;
    quat q{a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
           a.w + (s * b.w - a.w) * t};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n > 0.0f) {
        q = quat{q.x / n, q.y / n, q.z / n, q.w / n};
    }
    return q;
}

} // namespace

void playout_clear(playout* p) {
    *p = playout{};
}

void playout_push(playout* p, vec3 position, quat rotation, int64_t arrival_ms) {
    int64_t stamp = arrival_ms;
    if (p->count > 0) {
        const playout_state& newest = at(p, p->count - 1);
        // Late beyond the sender's tick: the lateness the delay must cover.
        const auto late = static_cast<float>(arrival_ms - p->last_arrival_ms - TICK_MS);
        p->jitter_ms = std::max(p->jitter_ms * JITTER_FADE, late);
        // Bunched with the one before: after it on the timeline, a tick less a little, so that
        // a timeline that bunches pushed behind the arrivals catches up with them again.
        const int64_t next = newest.stamp_ms + TICK_MS;
        stamp = next > arrival_ms ? std::max(arrival_ms, next - PLAYOUT_CATCH_UP_MS) : arrival_ms;
        if (stamp - arrival_ms > PLAYOUT_RESYNC_MS) {
            stamp = arrival_ms;
            p->count = 0;
            p->oldest = 0;
        }
    }
    p->last_arrival_ms = arrival_ms;
    if (p->count == PLAYOUT_STATES) {
        p->oldest = (p->oldest + 1) % PLAYOUT_STATES;
        --p->count;
    }
    p->states[static_cast<std::size_t>((p->oldest + p->count) % PLAYOUT_STATES)] =
        playout_state{position, rotation, stamp};
    ++p->count;
}

int playout_delay_ms(const playout* p) {
    const int wanted = TICK_MS + static_cast<int>(std::ceil(p->jitter_ms));
    return std::clamp(wanted, PLAYOUT_MIN_DELAY_MS, PLAYOUT_MAX_DELAY_MS);
}

bool playout_sample(const playout* p, int64_t now_ms, vec3* position, quat* rotation) {
    if (p->count == 0) {
        return false;
    }
    const int64_t t = now_ms - playout_delay_ms(p);
    const playout_state& first = at(p, 0);
    const playout_state& last = at(p, p->count - 1);
    if (t <= first.stamp_ms || p->count == 1) {
        *position = p->count == 1 ? last.position : first.position;
        *rotation = p->count == 1 ? last.rotation : first.rotation;
        return true;
    }
    if (t >= last.stamp_ms) {
        // Nothing newer yet: hold the last state rather than guess where it went.
        *position = last.position;
        *rotation = last.rotation;
        return true;
    }
    for (int i = 1; i < p->count; ++i) {
        const playout_state& b = at(p, i);
        if (b.stamp_ms >= t) {
            const playout_state& a = at(p, i - 1);
            const float span = static_cast<float>(b.stamp_ms - a.stamp_ms);
            const float f = span > 0.0f ? static_cast<float>(t - a.stamp_ms) / span : 1.0f;
            *position = vec3_lerp(a.position, b.position, f);
            *rotation = blend(a.rotation, b.rotation, f);
            return true;
        }
    }
    *position = last.position;
    *rotation = last.rotation;
    return true;
}
