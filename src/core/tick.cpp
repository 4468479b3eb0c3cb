#include "core/tick.h"

#include <algorithm>
#include <chrono>

tick_clock tick_clock_start(int real_ms) {
    return tick_clock{
        .game_ms = 0, .accumulator_ms = 0, .last_real_ms = real_ms, .ticks = 0, .started = true};
}

int tick_clock_advance(tick_clock* clock, int real_ms) {
    if (!clock->started) {
        *clock = tick_clock_start(real_ms);
        return 0;
    }
    // The difference modulo 2^32, so that a millisecond count that wraps (after 24.8 days)
    // still gives the time between the two.
    const auto difference = static_cast<int32_t>(static_cast<uint32_t>(real_ms) -
                                                 static_cast<uint32_t>(clock->last_real_ms));
    const int elapsed = std::clamp(static_cast<int>(difference), 0, TICK_CATCH_UP_MS);
    clock->last_real_ms = real_ms;
    // Whatever is left over from before counts too, but never more than the catch-up bound:
    // a machine that stays slow does not pile up a debt it can never pay.
    clock->accumulator_ms = std::min(clock->accumulator_ms + elapsed, TICK_CATCH_UP_MS + TICK_MS);
    return clock->accumulator_ms / TICK_MS;
}

tick_time tick_clock_next(tick_clock* clock) {
    clock->accumulator_ms = std::max(clock->accumulator_ms - TICK_MS, 0);
    clock->game_ms += TICK_MS;
    ++clock->ticks;
    return tick_time{
        .now_ms = clock->game_ms, .dt_ms = static_cast<float>(TICK_MS), .number = clock->ticks};
}

float tick_clock_blend(const tick_clock* clock) {
    const float blend = static_cast<float>(clock->accumulator_ms) / static_cast<float>(TICK_MS);
    return std::clamp(blend, 0.0f, 1.0f);
}

int64_t tick_steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t tick_steady_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int tick_clock_ms_to_next(const tick_clock* clock) {
    return std::max(TICK_MS - clock->accumulator_ms, 1);
}
